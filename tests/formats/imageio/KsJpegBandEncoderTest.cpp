/*
 * Checks that a JPEG coded in separate bands and joined by restart markers equals one coded in a
 * single pass. A synthetic image goes through both ways, and the same decoder turns both files
 * back into pixels for a byte comparison. JPEG loses detail, so the reference is the single-pass
 * result and not the source image. The band height has its own test, since a band must fit in one
 * restart interval.
 */
#include "formats/imageio/KsJpegBandEncoder.h"
#include "formats/metadata/KsOutputSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

// Rows are 8-bit, interleaved and unpadded, so row y starts at y * width * channels.
struct Pixels
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* row(int y) const { return bytes.data() + size_t(y) * size_t(width) * size_t(channels); }
};

// Edges, gradients and noise, so that every block codes differently.
Pixels pattern(int width, int height, int channels)
{
    Pixels p{width, height, channels, std::vector<uint8_t>(size_t(width) * size_t(height) * size_t(channels))};
    // The fixed seed makes the same image in each run.
    uint32_t seed = 12345;
    for (size_t i = 0; i < p.bytes.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = int(i / size_t(channels)) % width, y = int(i / size_t(channels)) / width;
        // A checkerboard of 9 x 5 cells adds 0 or 120, the ramp up to 99 and the noise up to 29,
        // so the sum reaches at most 248. Neither 9 nor 5 divides the 8-pixel block, so edges fall
        // at changing places inside the blocks.
        const int base = ((x / 9 + y / 5) % 2) * 120 + (x * 3 + y) % 100;
        p.bytes[i] = uint8_t(std::min(255, base + int((seed >> 16) % 30)));
    }
    return p;
}

// The whole image through one compressor, as the writer did before bands.
QByteArray oneCompressor(const Pixels& p, int quality)
{
    jpeg_compress_struct ci;
    jpeg_error_mgr err;
    // Set before the compressor is created, because creating it can already report an error.
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one and may replace it as it grows, so pointer and
    // size are read after jpeg_finish_compress. Destroying the compressor does not release it; the
    // free below does.
    jpeg_mem_dest(&ci, &buffer, &size);
    ci.image_width = JDIMENSION(p.width);
    ci.image_height = JDIMENSION(p.height);
    ci.input_components = p.channels;
    ci.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&ci);
    if (p.channels == 3) {
        // Must match the band encoder or the pixels would differ: chroma is halved across below
        // quality 96 and full from there on. It follows jpeg_set_defaults, which would overwrite
        // it.
        ci.comp_info[0].h_samp_factor = quality < 96 ? 2 : 1;
        ci.comp_info[0].v_samp_factor = 1;
        for (int i = 1; i < 3; ++i)
            ci.comp_info[i].h_samp_factor = ci.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&ci, quality, TRUE);
    jpeg_start_compress(&ci, TRUE);
    for (int y = 0; y < p.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(p.row(y));
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    const QByteArray out(reinterpret_cast<const char*>(buffer), int(size));
    std::free(buffer);
    return out;
}

// The bands coded one by one and joined as the writer joins them.
QByteArray joinedBands(const Pixels& p, int quality)
{
    KsOutputSettings o;
    o.outputWidth = p.width;
    o.outputHeight = p.height;
    o.quality = quality;
    o.metadataFilter = 2;
    const bool gray = p.channels == 1;
    const int band = KsJpegBandEncoder::bandRows(p.width, gray, quality);
    QByteArray file;
    // 333 rows in bands of 128 give 128, 128 and 77.
    for (int top = 0, index = 0; top < p.height; top += band, ++index) {
        const int rows = std::min(band, p.height - top);
        KsJpegBandEncoder encoder(QStringLiteral("bands.jpg"), o, gray, rows, index == 0);
        for (int y = 0; y < rows; ++y)
            encoder.writeRow(p.row(top + y));
        // Restart markers count from D0 to D7 and start over: band 1 is preceded by D0, band 8 by
        // D7 and band 9 by D0 again.
        if (index > 0)
            file.append(char(0xFF)).append(char(0xD0 + (index - 1) % 8));
        // Given the height of the whole image and not of the band, since the joined file must
        // declare the full size.
        file.append(encoder.finish(p.height));
    }
    // The end-of-image marker is added once, after the last band.
    return file.append(char(0xFF)).append(char(0xD9));
}

Pixels decode(const QByteArray& jpeg)
{
    jpeg_decompress_struct ci;
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    // The decoder reads straight from the array, which has to stay alive until decoding has
    // finished.
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&ci, TRUE);
    jpeg_start_decompress(&ci);
    Pixels p{int(ci.output_width), int(ci.output_height), ci.output_components, {}};
    p.bytes.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = p.bytes.data() + size_t(ci.output_scanline) * size_t(p.width) * size_t(p.channels);
        jpeg_read_scanlines(&ci, &row, 1);
    }
    // A corrupt join shows as a warning (bad restart marker, data ended
    // early), not as an error.
    EXPECT_EQ(err.num_warnings, 0);
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return p;
}

} // namespace

TEST(KsJpegBandEncoder, BandsAreWholeBlockRowsWithinOneRestartInterval)
{
    struct Case
    {
        int width;
        bool gray;
        int quality;
        int rows;
    };
    // A restart interval holds at most 65535 units. At quality 95 a unit is 16 pixels wide: 65500
    // pixels make 4094 units, and 16 block rows make 65504, so 128 rows fit. Full chroma or gray
    // doubles the units, leaving 8 block rows or 64. At width 40000 and quality 99, 5000 units
    // allow 13 block rows, so 104.
    const Case cases[] = {
        {6000, false, 95, 128}, {1, false, 95, 128},     {65500, false, 95, 128},
        {65500, false, 96, 64}, {65500, true, 50, 64},   {40000, false, 99, 104},
        {6000, false, 150, 128}, {65500, false, -5, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KsJpegBandEncoder::bandRows(c.width, c.gray, c.quality), c.rows) << c.width << " " << c.quality;
}

// Joined bands decode, without a warning, to exactly the pixels of one
// compressor over the whole image: several bands with a short last one,
// halved and full chroma, grey, a single short band, and more than eight
// bands so that the restart numbers wrap.
TEST(KsJpegBandEncoder, JoinedBandsDecodeToTheSinglePassPixels)
{
    struct Case
    {
        int width, height, channels, quality;
    };
    // With bands of 128 rows, 129 rows leave a last band of a single row, and 1300 rows make
    // eleven bands, whose ten markers run past D7.
    const Case cases[] = {{1000, 333, 3, 95}, {517, 300, 3, 97}, {301, 129, 1, 80}, {40, 7, 3, 90}, {64, 1300, 3, 92}};
    for (const Case& c : cases) {
        const Pixels source = pattern(c.width, c.height, c.channels);
        const Pixels single = decode(oneCompressor(source, c.quality));
        const Pixels joined = decode(joinedBands(source, c.quality));
        ASSERT_EQ(joined.width, c.width);
        ASSERT_EQ(joined.height, c.height);
        ASSERT_EQ(joined.channels, c.channels);
        EXPECT_TRUE(joined.bytes == single.bytes) << c.width << " x " << c.height << " q" << c.quality;
    }
}
