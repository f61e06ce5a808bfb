#include "formats/parsers/KsEmbeddedPreview.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsImageUtils.h"
#include "color/KsImageColorUtils.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Larger streams are not taken for a preview.
const uint32_t kMaxPreviewBytes = 256u << 20;
// Directory streams up to this side count as thumbnails.
const int kThumbnailSide = 256;
// No record flagged as a thumbnail is larger than this a side.
const int kMaxThumbnailSide = 1024;

// Every 8 x 8 block of every component costs at least two bits in a
// sequential frame (a DC code and an end-of-block or AC code, neither
// shorter than one bit) and one bit in a progressive one (its DC code in
// the first scan). Each sampling byte holds a component's horizontal
// factor in its high and its vertical factor in its low four bits.
int64_t leastBytesOf(const QVector<int>& sampling, int width, int height, bool progressive)
{
    int hMax = 1, vMax = 1;
    for (int hv : sampling) {
        hMax = qMax(hMax, hv >> 4);
        vMax = qMax(vMax, hv & 15);
    }
    int64_t blocks = 0;
    for (int hv : sampling) {
        const int64_t w = (int64_t(width) * qMax(1, hv >> 4) + hMax - 1) / hMax;
        const int64_t h = (int64_t(height) * qMax(1, hv & 15) + vMax - 1) / vMax;
        blocks += ((w + 7) / 8) * ((h + 7) / 8);
    }
    return (blocks * (progressive ? 1 : 2) + 7) / 8;
}

// The frame size (and the fewest bytes that could hold it) of the JPEG
// stream in [start, end) of the stream, when its frame is one that the
// decoder reads (baseline, extended or progressive Huffman). Every segment
// is checked against end.
bool peekFrame(KsByteStream& s, int64_t start, int64_t end, KsEmbeddedJpeg& frame)
{
    if (end - start < 4)
        return false;
    s.setByteOrder(0);
    s.seek(start);
    if (s.getUInt8() != 0xFF || s.getUInt8() != 0xD8)
        return false;
    int64_t pos = start + 2;
    while (pos + 4 <= end) {
        s.seek(pos);
        if (s.getUInt8() != 0xFF)
            return false;
        int marker = s.getUInt8();
        while (marker == 0xFF && s.tell() < end)
            marker = s.getUInt8();
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos = s.tell();
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || s.tell() + 2 > end)
            return false;
        const int length = s.getUInt16();
        if (length < 2 || s.tell() + length - 2 > end)
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (marker > 0xC2 || length < 8)
                return false;
            s.getUInt8(); // precision
            frame.height = s.getUInt16();
            frame.width = s.getUInt16();
            const int components = s.getUInt8();
            if (frame.width <= 0 || frame.height <= 0 || components < 1 || 8 + 3 * components > length)
                return false;
            QVector<int> sampling;
            for (int i = 0; i < components; ++i) {
                s.getUInt8(); // identifier
                sampling.append(s.getUInt8());
                s.getUInt8(); // quantisation table
            }
            frame.leastBytes = leastBytesOf(sampling, frame.width, frame.height, marker == 0xC2);
            return true;
        }
        pos = s.tell() + length - 2;
    }
    return false;
}

// Where a directory record's JPEG stream lies: its JPEG interchange
// position, else its one strip when the record is JPEG-compressed and not
// raw sensor data.
bool streamOf(const KsMeta_tiff& r, int64_t& position, uint32_t& length)
{
    if (r.JPEGInterchangeFormat.isSet() && r.JPEGInterchangeFormatLength.isSet()
        && r.JPEGInterchangeFormatLength.value > 0) {
        position = r.JPEGInterchangeFormat.value;
        length = r.JPEGInterchangeFormatLength.value;
        return true;
    }
    const int compression = r.Compression.isSet() ? int(r.Compression.value) : 0;
    const int photometric = r.PhotometricInterpretation.isSet() ? int(r.PhotometricInterpretation.value) : -1;
    if ((compression != 6 && compression != 7) || photometric == 32803 || photometric == 34892)
        return false;
    if (!r.StripOffsets.isSet() || !r.StripByteCounts.isSet() || r.StripOffsets.value.size() != 1
        || r.StripByteCounts.value.size() != 1 || r.StripByteCounts.value[0] == 0)
        return false;
    position = r.StripOffsets.value[0];
    length = r.StripByteCounts.value[0];
    return true;
}

bool isThumbnailRecord(const KsMeta_tiff& r, const KsEmbeddedJpeg& j)
{
    if (r.IsThumbnail.isSet() && r.IsThumbnail.value)
        return true;
    return !j.makernote && qMax(j.width, j.height) <= kThumbnailSide;
}

void addFileStreams(KsMetadata& md, KsByteStream& s, QList<KsEmbeddedJpeg>& list)
{
    const int64_t size = s.size();
    for (const KsMeta_tiff* r : md.ifds()) {
        KsEmbeddedJpeg j;
        if (!streamOf(*r, j.position, j.length) || j.length > kMaxPreviewBytes || j.position > size
            || int64_t(j.length) > size - j.position)
            continue;
        if (!peekFrame(s, j.position, j.position + j.length, j))
            continue;
        j.name = r->DirectoryName.valueOr(QString());
        j.makernote = r->IsMakernotePreview.isSet() && r->IsMakernotePreview.value;
        j.thumbnail = isThumbnailRecord(*r, j);
        list.append(j);
    }
}

void addPhotoshopThumbnail(KsMetadata& md, QList<KsEmbeddedJpeg>& list)
{
    if (!md.photoshop.Thumbnail.isSet() || md.photoshop.Thumbnail.value.isEmpty())
        return;
    KsEmbeddedJpeg j;
    j.name = QStringLiteral("Photoshop");
    j.bytes = md.photoshop.Thumbnail.value;
    j.length = uint32_t(j.bytes.size());
    KsMemoryStream s(j.bytes.data(), j.length);
    if (!peekFrame(s, 0, j.length, j))
        return;
    j.thumbnail = true;
    list.append(j);
}

// A JPEG file that is not raw is its own large preview.
void addMainImage(KsMetadata& md, KsByteStream& s, QList<KsEmbeddedJpeg>& list)
{
    const int64_t size = s.size();
    if (md.isRaw() || size > int64_t(kMaxPreviewBytes))
        return;
    KsEmbeddedJpeg j;
    j.name = QStringLiteral("Main image");
    j.position = 0;
    j.length = uint32_t(size);
    j.mainImage = true;
    if (peekFrame(s, 0, size, j))
        list.append(j);
}

std::unique_ptr<KsByteStream> openFile(const QString& path)
{
    std::unique_ptr<KsByteStream> s(ksOpenReadStream(path, true));
    if (!s || s->isClosed())
        throw KsEx(QStringLiteral("Unable to open file %1").arg(path));
    return s;
}

QList<KsEmbeddedJpeg> collect(KsMetadata& md, KsByteStream& s, bool thumbnails)
{
    QList<KsEmbeddedJpeg> all;
    addFileStreams(md, s, all);
    addPhotoshopThumbnail(md, all);
    if (!thumbnails)
        addMainImage(md, s, all);
    QList<KsEmbeddedJpeg> list;
    for (const KsEmbeddedJpeg& j : all)
        if (j.thumbnail == thumbnails)
            list.append(j);
    auto area = [](const KsEmbeddedJpeg& j) { return int64_t(j.width) * j.height; };
    // Ties keep the order of the records: the container's before the
    // maker note's.
    std::stable_sort(list.begin(), list.end(), [&](const KsEmbeddedJpeg& a, const KsEmbeddedJpeg& b) {
        return thumbnails ? area(a) < area(b) : area(a) > area(b);
    });
    return list;
}

// The source columns (or rows) that output cell i of n averages.
int cellStart(int i, int n, int sourceSize) { return int(int64_t(i) * sourceSize / n); }

// Shrinks a 32-bit image to fit a square of the size by averaging the
// source pixels under each output pixel, on the calling thread: QImage's
// smooth scaling hands large images to Qt's global thread pool, which the
// previews decoded on the program's own work threads would oversubscribe.
QImage fitted(const QImage& image, int size)
{
    if (image.isNull() || size <= 0 || qMax(image.width(), image.height()) <= size)
        return image;
    const bool rgb32 = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    const QImage source = rgb32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    const double scale = double(size) / qMax(w, h);
    const int ow = qBound(1, int(std::lround(w * scale)), w), oh = qBound(1, int(std::lround(h * scale)), h);
    QImage result(ow, oh, QImage::Format_RGB32);
    std::vector<uint64_t> sums(size_t(ow) * 3);
    for (int oy = 0; oy < oh; ++oy) {
        const int y0 = cellStart(oy, oh, h), y1 = cellStart(oy + 1, oh, h);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int ox = 0; ox < ow; ++ox)
                for (int x = cellStart(ox, ow, w), x1 = cellStart(ox + 1, ow, w); x < x1; ++x) {
                    sums[size_t(ox) * 3] += uint64_t(qRed(row[x]));
                    sums[size_t(ox) * 3 + 1] += uint64_t(qGreen(row[x]));
                    sums[size_t(ox) * 3 + 2] += uint64_t(qBlue(row[x]));
                }
        }
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(oy));
        for (int ox = 0; ox < ow; ++ox) {
            const uint64_t n = uint64_t(cellStart(ox + 1, ow, w) - cellStart(ox, ow, w)) * uint64_t(y1 - y0);
            const uint64_t* s = &sums[size_t(ox) * 3];
            out[ox] = qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
        }
    }
    return result;
}

// A frame that its stream is too short to hold, or a thumbnail of a size
// no thumbnail has, is a forged or damaged header: decoding it would take
// time and memory in proportion to the claim, not to the data.
void checkClaimedFrame(const KsEmbeddedJpeg& j)
{
    if (int64_t(j.length) < j.leastBytes)
        throw KsEx(QStringLiteral("a frame of %1 x %2 pixels cannot be held in %3 bytes")
                       .arg(j.width)
                       .arg(j.height)
                       .arg(j.length));
    if (j.thumbnail && qMax(j.width, j.height) > kMaxThumbnailSide)
        throw KsEx(QStringLiteral("a thumbnail of %1 x %2 pixels is larger than any thumbnail")
                       .arg(j.width)
                       .arg(j.height));
}

QImage decode(KsMetadata& md, KsByteStream& file, const KsEmbeddedJpeg& j, int size,
              const KsColorProfileRef& profile)
{
    checkClaimedFrame(j);
    QByteArray bytes = j.bytes;
    if (j.position >= 0) {
        bytes.resize(int(j.length));
        file.seek(j.position);
        file.read(bytes.data(), j.length);
    }
    KsMemoryStream s(bytes.data(), uint32_t(bytes.size()));
    const KsColorProfileRef from =
        j.mainImage ? md.colorProfile(KsColorProfile::sRGB()) : md.previewColorProfile();
    return fitted(ksJpegToQImage(s, from, profile, qMax(size, 0), 0, 0), size);
}

QImage loadFirst(KsMetadata& md, const QString& path, int size, const KsColorProfileRef& profile, bool thumbnails)
{
    const std::unique_ptr<KsByteStream> file = openFile(path);
    QString failure;
    for (const KsEmbeddedJpeg& j : collect(md, *file, thumbnails)) {
        try {
            const QImage image = decode(md, *file, j, size, profile);
            if (!image.isNull())
                return image;
        } catch (const KsEx& e) {
            if (failure.isEmpty())
                failure = QStringLiteral("%1: %2").arg(j.name, e.message());
        }
    }
    if (!failure.isEmpty())
        throw KsEx(QStringLiteral("Unable to read the embedded preview of %1 (%2)").arg(path, failure));
    return QImage();
}

} // namespace

QList<KsEmbeddedJpeg> ksEmbeddedJpegs(KsMetadata& md, const QString& path, bool thumbnails)
{
    const std::unique_ptr<KsByteStream> file = openFile(path);
    return collect(md, *file, thumbnails);
}

QImage loadLargePreview(KsMetadata& md, const QString& path, int size, const KsColorProfileRef& profile)
{
    return loadFirst(md, path, size, profile, false);
}

QImage loadThumbnail(KsMetadata& md, const QString& path, int size, const KsColorProfileRef& profile)
{
    return loadFirst(md, path, size, profile, true);
}

QImage loadEmbeddedPreview(KsMetadata& md, const QString& path, int size, const KsColorProfileRef& profile)
{
    const bool largeFirst = size > 160;
    auto load = [&](bool large) {
        return large ? loadLargePreview(md, path, size, profile) : loadThumbnail(md, path, size, profile);
    };
    // A failure of the first kind is thrown only when the second gives
    // nothing either.
    try {
        const QImage image = load(largeFirst);
        if (!image.isNull())
            return image;
    } catch (const KsEx&) {
        const QImage image = load(!largeFirst);
        if (image.isNull())
            throw;
        return image;
    }
    return load(!largeFirst);
}

QImage ksOrientByMetadata(const QImage& image, const KsMetadata& md)
{
    const int v = md.tiff.Orientation.isSet() ? int(md.tiff.Orientation.value) : 1;
    if (v < 2 || v > 8)
        return image;
    return ksOrientQImage(image, int(orientationFromTiff(unsigned(v))));
}
