/*
 * Compresses a few rows into a small complete JPEG in memory, then cuts out the part that belongs
 * in the joined file. Construction creates the compressor, applies the settings and starts it;
 * markers may follow, then the rows, then one finish. Band height and restart interval come from
 * the same width, colour kind and quality, so bands made separately fit together.
 */
#include "formats/imageio/KsJpegBandEncoder.h"

#include "formats/metadata/KsOutputSettings.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kMaxBandRows = 128;
constexpr int kBlockRows = 8;
constexpr int kMaxRestartInterval = 65535;
constexpr int kMaxMarkerData = 65533;

bool halvesChroma(bool gray, int quality)
{
    return !gray && quality < 96;
}

// Blocks of one block row: 16 pixels wide with halved chroma, else 8.
int blocksPerRow(int width, bool gray, int quality)
{
    const int blockWidth = halvesChroma(gray, quality) ? 16 : 8;
    return (width + blockWidth - 1) / blockWidth;
}

int clampedQuality(const KsOutputSettings& o)
{
    return std::clamp(o.quality, 0, 100);
}

int densityUnit(int resolutionUnit)
{
    // JFIF unit 1 is dots per inch and 2 dots per centimetre; 0 leaves the densities as a mere
    // pixel aspect ratio.
    return resolutionUnit == 2 ? 1 : resolutionUnit == 3 ? 2 : 0;
}

int bigEndian16(const QByteArray& bytes, int at)
{
    return (uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]);
}

} // namespace

int KsJpegBandEncoder::bandRows(int width, bool gray, int quality)
{
    const int perRow = std::max(1, blocksPerRow(width, gray, std::clamp(quality, 0, 100)));
    // 6000 pixels with halved chroma are 375 blocks a row: 65535 / 375 = 174, capped at 16 block
    // rows, so 128 rows. 65000 pixels without halving are 8125 blocks: 8 block rows, so 64 rows.
    const int blockRows = std::clamp(kMaxRestartInterval / perRow, 1, kMaxBandRows / kBlockRows);
    return blockRows * kBlockRows;
}

KsJpegBandEncoder::KsJpegBandEncoder(const QString& path, const KsOutputSettings& output, bool gray, int rows,
                                     bool firstBand)
    : m_firstBand(firstBand)
{
    m_error.install(j_common_ptr(&m_cinfo), path);
    ksJpegCall(m_error, [this] {
        jpeg_create_compress(&m_cinfo);
        m_created = true;
        jpeg_mem_dest(&m_cinfo, &m_buffer, &m_size);
    });
    setUp(output, gray, rows);
}

KsJpegBandEncoder::~KsJpegBandEncoder()
{
    if (m_created)
        jpeg_destroy_compress(&m_cinfo);
    std::free(m_buffer);
}

// The file's settings: chroma halved horizontally below quality 96, the
// resolution as JFIF density (the Exif segment of full metadata takes the
// JFIF marker's place), one restart interval a band.
void KsJpegBandEncoder::setUp(const KsOutputSettings& o, bool gray, int rows)
{
    jpeg_compress_struct& ci = m_cinfo;
    ci.image_width = JDIMENSION(o.outputWidth);
    ci.image_height = JDIMENSION(rows);
    ci.input_components = gray ? 1 : 3;
    ci.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    const int quality = clampedQuality(o);
    ksJpegCall(m_error, [&] {
        // Chooses YCbCr with 2x2 luma sampling for RGB input and resets density, JFIF flag and
        // restart interval, so the input colour space must be set before it and those fields
        // after.
        jpeg_set_defaults(&ci);
        if (!gray) {
            ci.comp_info[0].h_samp_factor = halvesChroma(gray, quality) ? 2 : 1;
            // One vertical sample per component keeps a block row 8 pixel rows high, as kBlockRows
            // assumes.
            ci.comp_info[0].v_samp_factor = 1;
            for (int i = 1; i < 3; ++i)
                ci.comp_info[i].h_samp_factor = ci.comp_info[i].v_samp_factor = 1;
        }
        // TRUE limits the quantiser steps to 8 bits, which keeps the frame marker the baseline
        // 0xC0 that splice looks for.
        jpeg_set_quality(&ci, quality, TRUE);
    });
    const int band = bandRows(o.outputWidth, gray, quality);
    ci.restart_interval = unsigned(blocksPerRow(o.outputWidth, gray, quality) * (band / kBlockRows));
    ci.X_density = UINT16(std::clamp(o.xResolution, 1, 65535));
    ci.Y_density = UINT16(std::clamp(o.yResolution, 1, 65535));
    ci.density_unit = UINT8(densityUnit(o.resolutionUnit));
    ci.write_JFIF_header = m_firstBand && o.metadataFilter != 3 ? TRUE : FALSE;
    ci.write_Adobe_marker = FALSE;
    // The frame and scan headers are written with the first row, so markers added after this still
    // land ahead of them.
    ksJpegCall(m_error, [&] { jpeg_start_compress(&ci, TRUE); });
}

void KsJpegBandEncoder::writeMarker(int code, const QByteArray& data)
{
    if (data.size() > kMaxMarkerData)
        throw KsEx(KsJPEGWriter::tr("Marker of %1 bytes too long for JPEG file '%2'").arg(data.size()).arg(m_error.path));
    const auto* bytes = reinterpret_cast<const JOCTET*>(data.constData());
    const unsigned length = unsigned(data.size());
    ksJpegCall(m_error, [&] { jpeg_write_marker(&m_cinfo, code, bytes, length); });
}

void KsJpegBandEncoder::writeRow(const uint8_t* row)
{
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    ksJpegCall(m_error, [&] { jpeg_write_scanlines(&m_cinfo, rows, 1); });
}

QByteArray KsJpegBandEncoder::finish(int height)
{
    // Fails when fewer rows were written than the constructor was told; m_buffer and m_size hold
    // the final result only after it.
    ksJpegCall(m_error, [this] { jpeg_finish_compress(&m_cinfo); });
    // Borrows m_buffer without copying; splice returns copies of parts of it, which may outlive
    // the encoder.
    const QByteArray jpeg = QByteArray::fromRawData(reinterpret_cast<const char*>(m_buffer), int(m_size));
    return splice(jpeg, height);
}

// Walks the markers from the start of the image to the start of the scan.
// The first band keeps them, with the frame's height replaced; the others
// give only the data after the scan header. The end-of-image marker goes.
QByteArray KsJpegBandEncoder::splice(const QByteArray& jpeg, int height) const
{
    const auto broken = [this] {
        return KsEx(KsJPEGWriter::tr("Error in JPEG file '%1': unexpected compressor output").arg(m_error.path));
    };
    const int size = jpeg.size();
    if (size < 4 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8 || uint8_t(jpeg[size - 2]) != 0xFF
        || uint8_t(jpeg[size - 1]) != 0xD9)
        throw broken();
    int frame = -1;
    for (int at = 2;;) {
        if (at + 4 > size || uint8_t(jpeg[at]) != 0xFF)
            throw broken();
        const int marker = uint8_t(jpeg[at + 1]);
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // ends at 20.
        const int next = at + 2 + bigEndian16(jpeg, at + 2);
        if (next > size - 2)
            throw broken();
        if (marker == 0xC0)
            frame = at;
        if (marker == 0xDA) {
            if (!m_firstBand)
                return jpeg.mid(next, size - 2 - next);
            if (frame < 0)
                throw broken();
            QByteArray head = jpeg.left(size - 2);
            // The height follows the marker (2 bytes), length (2) and precision (1), high byte
            // first: 4000 is stored as 0x0F, 0xA0.
            head[frame + 5] = char(height >> 8);
            head[frame + 6] = char(height & 0xFF);
            return head;
        }
        at = next;
    }
}
