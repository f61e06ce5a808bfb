/*
 * Tests the description of a file's raw data, as ksFindTiffRawData fills it, against the file size
 * and against itself, and throws KsEx with a readable message at the first contradiction.
 * ksCheckTiffRawData drives the steps in order: where the listed pieces start, then for a DNG the
 * directory's own numbers, then overlaps among the pieces and with other images. Nothing here
 * reads the file or changes the data; a normal return means that the checks passed.
 */
#include "formats/parsers/KsTiffRawCheck.h"

#include "core/KsEx.h"
#include "formats/parsers/KsTiffRawData.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace
{
// Byte counts as people read them: "3,905,328".
QString bytesText(int64_t n) { return QLocale(QLocale::English).toString(qlonglong(n)); }

QString kindOf(const KsTiffRawData& data) { return data.tiled ? QStringLiteral("tile") : QStringLiteral("strip"); }

// "strip", or "strip 3 of 4" when there are several.
QString pieceName(const KsTiffRawData& data, size_t index)
{
    // Indexes count from 0 and names from 1. The total is data.pieces, which can be larger than
    // pieceList, because the list stops at 4096 pieces while the count goes on.
    if (data.pieces <= 1)
        return kindOf(data);
    return QStringLiteral("%1 %2 of %3").arg(kindOf(data)).arg(index + 1).arg(data.pieces);
}

QString damaged(const QString& path, const QString& what)
{
    return QStringLiteral("%1 is damaged: %2").arg(path, what);
}

// No piece of the raw data starts inside the data of another image that
// agrees with itself (another directory may list the very same bytes), or
// inside another of the raw data's pieces that lies inside the file.
void checkOverlaps(const KsTiffRawData& data, const KsTiffRawView& view, const QString& path)
{
    // The nested loops stay bounded because ksFindTiffRawData keeps at most 4096 pieces and 4096
    // foreign ranges.
    for (size_t i = 0; i < data.pieceList.size(); ++i) {
        const KsTiffRawData::Piece& piece = data.pieceList[i];
        // Both comparisons are strict. A foreign range from 1000 to 1500 refuses a piece at 1200,
        // but not one at 1000, which may be the same bytes listed twice, nor one at 1500, as the
        // end is exclusive.
        for (const KsTiffRawData::Foreign& other : data.foreign)
            if (other.start < piece.offset && piece.offset < other.end)
                throw KsEx(damaged(path, QStringLiteral("the raw data's %1 at offset %2 lies over the image data of "
                                                        "the directory at offset %3")
                                             .arg(pieceName(data, i), bytesText(piece.offset),
                                                  bytesText(other.directory))));
        for (size_t j = 0; j < data.pieceList.size(); ++j) {
            const KsTiffRawData::Piece& other = data.pieceList[j];
            // A piece that runs past the end of the file does not count as a container: its length
            // is doubtful and could make sound pieces behind it look misplaced.
            const bool inside = other.offset < piece.offset && piece.offset < other.offset + other.bytes
                                && other.offset + other.bytes <= view.fileSize;
            if (j != i && inside)
                throw KsEx(damaged(path, QStringLiteral("the raw data's %1 at offset %2 lies over its %3")
                                             .arg(pieceName(data, i), bytesText(piece.offset), pieceName(data, j))));
        }
    }
}

void checkPlaces(const KsTiffRawData& data, const KsTiffRawView& view, const QString& path)
{
    for (size_t i = 0; i < data.pieceList.size(); ++i) {
        const KsTiffRawData::Piece& piece = data.pieceList[i];
        const QString name = pieceName(data, i);
        // Offsets count from 0, so a start equal to the file size is already past the last byte.
        if (piece.offset >= view.fileSize)
            // A file cut before its data and a forged place look alike.
            throw KsEx(QStringLiteral("%1 is cut short or damaged: the raw data's %2 starts at offset %3, past the "
                                      "end of the file (%4 bytes)")
                           .arg(path, name, bytesText(piece.offset), bytesText(view.fileSize)));
        // A piece that runs past the end is told of by the checks of its
        // size; here only its start counts then.
        int64_t end = piece.offset + std::max<int64_t>(piece.bytes, 1);
        // Shrinking the piece to its first byte keeps a doubtful length from reaching directories
        // behind it. In a file of 10,000 bytes, a piece at 9,000 with 5,000 bytes is tested as
        // 9,000 to 9,001, so a directory at 9,500 is not reported.
        if (end > view.fileSize)
            end = piece.offset + 1;
        // Ranges are half-open, so a piece may touch a directory: one at offset 8 does not collide
        // with the header range of 0 to 8.
        for (const auto& range : data.structure) {
            if (piece.offset >= range.second || end <= range.first)
                continue;
            // Start 0 identifies the header, because the walk in ksFindTiffRawData skips directory
            // offsets below 8.
            const QString where = range.first == 0
                                      ? QStringLiteral("the file's header")
                                      : QStringLiteral("the directory at offset %1").arg(bytesText(range.first));
            throw KsEx(damaged(path, QStringLiteral("the raw data's %1 at offset %2 lies over %3")
                                         .arg(name, bytesText(piece.offset), where)));
        }
    }
}

// The bytes that uncompressed data of the directory's size takes, each row
// of a strip or tile starting on a byte; in floating point, as forged sizes
// overflow any integer.
double uncompressedBytes(const KsTiffRawData& data)
{
    // Rounding up happens per row, not once for the image: 4001 photosites of 14 bits are 56,014
    // bits, or 7001.75 bytes, so each row takes 7002.
    const double bits = double(data.bitsPerSample) * data.samplesPerPixel;
    // Tiles at the right and bottom edges count at full size, so the sum goes by expectedPieces
    // and not by the image's width and height.
    if (data.tiled)
        return std::ceil(data.tileWidth * bits / 8.0) * data.tileLength * double(data.expectedPieces);
    return std::ceil(data.width * bits / 8.0) * data.height;
}

void checkUncompressed(const KsTiffRawData& data, const QString& path)
{
    const double needed = uncompressedBytes(data);
    // Rows are byte-aligned; a writer may pad each piece by a little.
    const double slack = 16.0 * double(std::max<int64_t>(data.pieces, 1));
    // Only an excess of listed bytes is refused here; too few pass. Four strips may exceed the
    // computed size by 64 bytes in total. A depth outside 1 to 32 bits fails with the same
    // message, whatever the byte count.
    if (double(data.listedBytes) <= needed + slack && data.bitsPerSample > 0 && data.bitsPerSample <= 32)
        return;
    const QString holds = data.pieces > 1 ? QStringLiteral("%1s hold").arg(kindOf(data))
                                          : QStringLiteral("%1 holds").arg(kindOf(data));
    throw KsEx(QStringLiteral("%1 declares %2 x %3 photosites at %4 bits, but its %5 %6 bytes")
                   .arg(path)
                   .arg(data.width)
                   .arg(data.height)
                   .arg(data.bitsPerSample * data.samplesPerPixel)
                   .arg(holds, bytesText(data.listedBytes)));
}

// Lossless JPEG pieces: each begins with a frame that holds the samples of
// its tile or strip at the declared depth.
void checkJpegFrames(const KsTiffRawData& data, const QString& path)
{
    for (size_t i = 0; i < data.pieceList.size(); ++i) {
        const KsTiffRawData::Piece& piece = data.pieceList[i];
        const QString name = pieceName(data, i);
        if (!piece.jpegStart)
            throw KsEx(damaged(path, QStringLiteral("the raw data's %1 at offset %2 holds no JPEG data")
                                         .arg(name, bytesText(piece.offset))));
        // Zero means that readJpegFrame met the start marker but no usable frame header, so there
        // is nothing to compare.
        if (piece.frameSamples == 0)
            continue;
        int64_t columns = data.width, rows = data.rowsPerStrip;
        if (data.tiled) {
            columns = data.tileWidth;
            rows = data.tileLength;
        } else {
            // The last strip holds just the rows that remain: with 1000 rows in strips of 300, the
            // strip at index 3 has 1000 - 900 = 100 rows. Tiles are compared at full size.
            rows = std::min<int64_t>(rows, int64_t(data.height) - int64_t(i) * data.rowsPerStrip);
        }
        // The product is compared, not the single dimensions, because a frame may fold columns
        // into components: 128 columns with 2 components hold the samples of a tile 256 wide.
        // Doubles keep forged sizes from overflowing.
        const double samples = double(columns) * double(rows) * data.samplesPerPixel;
        if (double(piece.frameSamples) != samples || piece.framePrecision != data.bitsPerSample)
            throw KsEx(QStringLiteral("%1 declares %2 x %3 photosites at %4 bits a %5, but its %6 holds JPEG data "
                                      "of %7 samples at %8 bits")
                           .arg(path)
                           .arg(columns)
                           .arg(rows)
                           .arg(data.bitsPerSample)
                           .arg(kindOf(data), name)
                           .arg(piece.frameSamples)
                           .arg(piece.framePrecision));
    }
}

void checkCrop(const KsTiffRawData& data, const QString& path)
{
    // Without an active area the whole image serves as the bounds of the crop.
    double top = 0, left = 0, bottom = data.height, right = data.width;
    if (data.hasActiveArea) {
        // The four values are stored as top, left, bottom, right; bottom and right are exclusive,
        // so they may equal the height and width.
        top = data.activeArea[0];
        left = data.activeArea[1];
        bottom = data.activeArea[2];
        right = data.activeArea[3];
        if (!(top < bottom && left < right && bottom <= data.height && right <= data.width))
            throw KsEx(QStringLiteral("%1 declares an active area from row %2, column %3 to row %4, column %5, "
                                      "outside its %6 x %7 photosites")
                           .arg(path)
                           .arg(top)
                           .arg(left)
                           .arg(bottom)
                           .arg(right)
                           .arg(data.width)
                           .arg(data.height));
    }
    if (!data.hasCrop)
        return;
    const double x = data.cropOrigin[0], y = data.cropOrigin[1], w = data.cropSize[0], h = data.cropSize[1];
    // The crop origin counts from the active area's corner, not the image's. An area from row 16,
    // column 32 to row 4016, column 6032 leaves 6000 x 4000; a crop 5984 wide at x = 8 ends at
    // 5992 and fits. The 1e-6 absorbs rounding of fractional values.
    const double across = right - left, down = bottom - top;
    if (x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= across + 1e-6 && y + h <= down + 1e-6)
        return;
    throw KsEx(QStringLiteral("%1 declares a crop of %2 x %3 at (%4, %5), outside its %6 x %7 active photosites")
                   .arg(path)
                   .arg(w)
                   .arg(h)
                   .arg(x)
                   .arg(y)
                   .arg(across)
                   .arg(down));
}

void checkDng(const KsTiffRawData& data, const QString& path)
{
    // Bit 0 of the subfile type marks a reduced-resolution image; the other bits are ignored.
    if (data.subfileType & 1)
        throw KsEx(damaged(path, QStringLiteral("the directory taken for its raw image describes a reduced-resolution "
                                                "preview of %1 x %2 pixels")
                                     .arg(data.width)
                                     .arg(data.height)));
    if (data.photometric == 32803 && data.samplesPerPixel != 1)
        throw KsEx(QStringLiteral("%1 declares %2 samples a photosite for its colour filter array, which has one")
                       .arg(path)
                       .arg(data.samplesPerPixel));
    // This must come before the compression checks, which multiply these sizes and subtract whole
    // strips from the height.
    if (data.width <= 0 || data.height <= 0 || (data.tiled && (data.tileWidth <= 0 || data.tileLength <= 0))
        || (!data.tiled && data.rowsPerStrip <= 0))
        throw KsEx(QStringLiteral("%1 declares a raw image of %2 x %3 photosites in %4s of %5 x %6")
                       .arg(path)
                       .arg(data.width)
                       .arg(data.height)
                       .arg(kindOf(data))
                       .arg(data.tiled ? data.tileWidth : data.width)
                       .arg(data.tiled ? data.tileLength : data.rowsPerStrip));
    // Other compressions get no check of their data size and go straight to the crop.
    if (data.compression == 1)
        checkUncompressed(data, path);
    else if (data.compression == 7)
        checkJpegFrames(data, path);
    checkCrop(data, path);
}
} // namespace

QString ksVc5UnsupportedText() { return QStringLiteral("GoPro GPR files (VC-5) are not supported"); }

void ksCheckTiffRawData(const KsTiffRawData& data, const KsTiffRawView& view, const QString& path)
{
    // Tested first, so that such a file is reported as unsupported rather than as damaged by one
    // of the later checks.
    if (data.compression == 9 && data.photometric == 32803)
        throw KsEx(ksVc5UnsupportedText());
    // Runs before the other checks, so a start past the end of the file is reported as such and
    // not as a wrong size or an overlap.
    checkPlaces(data, view, path);
    if (view.dng)
        checkDng(data, path);
    checkOverlaps(data, view, path);
}
