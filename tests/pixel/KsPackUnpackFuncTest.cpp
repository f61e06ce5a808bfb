/*
 * Checks the objects that turn stored pixels of a given format into tightly packed samples and
 * back. A format record is filled in, makePackUnpackFunc picks the matching object, and its pack
 * and unpack then run over a number of pixels. Small hand-written pixels fix the sample order,
 * byte order and scale, and a sweep over the format combinations checks that unpack followed by
 * pack restores the bytes. Formats outside the supported set must be refused with a particular
 * message.
 */
#include "core/KsEx.h"
#include "pixel/KsPackUnpackFunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The defaults describe a plain format without alpha or extra samples, so a test names just what
// differs.
KsPixelFormat format(int model, int type, int reversed = 0, int bigEndian = 0, int alpha = 0, int leading = 0,
                     int trailing = 0, float scale = 256.0f)
{
    KsPixelFormat f;
    f.setColorModel(model);
    f.setSampleType(type);
    f.setReversed(reversed);
    f.setBigEndian(bigEndian);
    f.setAlphaMode(alpha);
    f.setLeadingSamples(leading);
    f.setTrailingSamples(trailing);
    f.setScale(scale);
    return f;
}

std::unique_ptr<KsPackUnpackFunc> make(const KsPixelFormat& f)
{
    // The factory returns a raw pointer; wrapping it here frees the object when the test is done
    // with it.
    return std::unique_ptr<KsPackUnpackFunc>(makePackUnpackFunc(f));
}

std::string expectThrow(const KsPixelFormat& f)
{
    // Returns the message as text, so a format that is wrongly accepted shows up as "no exception"
    // in the failed comparison.
    try {
        make(f);
    } catch (const KsEx& e) {
        return e.message().toStdString();
    }
    return "no exception";
}

} // namespace

TEST(KsPixelFormat, RecordRules)
{
    KsPixelFormat f;
    EXPECT_EQ(f.colorModel(), 3);
    EXPECT_EQ(f.sampleType(), 1);
    EXPECT_EQ(f.scale(), 256.0f);
    EXPECT_EQ(f.samplesPerPixel(), 3);
    // Four colour samples, one alpha and one leading sample make 6.
    f = format(KsPixelFormat::CMYK, 2, 0, 0, 2, 1);
    EXPECT_EQ(f.samplesPerPixel(), 6);
    EXPECT_EQ(f.bytesPerSample(), 4);
    // The record stores an unknown sample type without complaint and reports a size of 0; the
    // refusal comes from the factory.
    f.setSampleType(7);
    EXPECT_EQ(f.bytesPerSample(), 0);
    // A scale of zero reads back as 1.
    f.setScale(0.0f);
    EXPECT_EQ(f.scale(), 1.0f);
}

TEST(KsPackUnpackFunc, FieldsOfTheFormat)
{
    struct Case { KsPixelFormat f; int first, stride, alphaOffset; };
    // Offsets count samples, not bytes, and alphaOffset is relative to firstChannel: -1 is alpha
    // just before the colours, 0 means none. In the fifth case 2 leading samples and alpha put the
    // colours at 3, and 2 + 1 + 4 + 1 gives the stride of 8.
    const Case cases[] = {
        {format(3, 1), 0, 3, 0},
        {format(3, 0, 1, 0, 2), 0, 4, 3},
        {format(3, 0, 0, 0, 1), 1, 4, -1},
        {format(3, 1, 0, 0, 0, 0, 1), 0, 4, 0},
        {format(516, 1, 0, 0, 1, 2, 1), 3, 8, -1},
        {format(257, 2, 0, 0, 2), 0, 2, 1},
    };
    for (const Case& c : cases) {
        auto p = make(c.f);
        EXPECT_EQ(p->firstChannel, c.first);
        EXPECT_EQ(p->pixelStride, c.stride);
        EXPECT_EQ(p->alphaOffset, c.alphaOffset);
    }
}

TEST(KsPackUnpackFunc, StoredLayouts)
{
    // 8-bit BGRA and ARGB both pack to RGBA.
    const uint8_t bgra[] = {3, 2, 1, 9, 30, 20, 10, 90};
    const uint8_t argb[] = {9, 1, 2, 3, 90, 10, 20, 30};
    const uint8_t rgba[] = {1, 2, 3, 9, 10, 20, 30, 90};
    uint8_t out[8];
    // Reversal swaps the colours but leaves alpha behind them: 3, 2, 1, 9 becomes 1, 2, 3, 9.
    make(format(3, 0, 1, 0, 2))->pack(bgra, out, 2);
    EXPECT_EQ(0, std::memcmp(out, rgba, 8));
    // A leading alpha moves to the end of the packed pixel.
    make(format(3, 0, 0, 0, 1))->pack(argb, out, 2);
    EXPECT_EQ(0, std::memcmp(out, rgba, 8));

    // 16-bit big-endian grey.
    const uint8_t be16[] = {0x12, 0x34};
    uint16_t grey = 0;
    make(format(257, 1, 0, 1))->pack(be16, &grey, 1);
    EXPECT_EQ(grey, 0x1234);

    // Float with scale 1, native and big-endian.
    const float one = 1.0f;
    float packed = 0.0f;
    auto native = make(format(257, 2, 0, 0, 0, 0, 0, 1.0f));
    // Packed white is 256 whatever the stored scale, so a stored 1.0 at scale 1 is multiplied by
    // 256, and unpack divides it out again.
    native->pack(&one, &packed, 1);
    EXPECT_EQ(packed, 256.0f);
    float stored = 0.0f;
    native->unpack(&packed, &stored, 1);
    EXPECT_EQ(stored, 1.0f);

    // The bytes of 0.5 with the highest first; after scaling, 128 is expected. Unpacking has to
    // restore the scale and the byte order.
    const uint8_t halfBE[] = {0x3F, 0x00, 0x00, 0x00};
    auto big = make(format(257, 2, 0, 1, 0, 0, 0, 1.0f));
    big->pack(halfBE, &packed, 1);
    EXPECT_EQ(packed, 128.0f);
    uint8_t back[4] = {};
    big->unpack(&packed, back, 1);
    EXPECT_EQ(0, std::memcmp(back, halfBE, 4));

    // A count of zero or less touches nothing.
    uint8_t untouched[4] = {7, 7, 7, 7};
    // The count is signed: -3 must end the work at once and not turn into a huge unsigned number.
    make(format(3, 0))->pack(bgra, untouched, 0);
    make(format(3, 0))->unpack(rgba, untouched, -3);
    EXPECT_EQ(untouched[0], 7);
}

// Every class: unpack a generated packed run into stored pixels whose
// other samples hold a marker, check the markers survive, pack back and
// compare. Odd widths catch any unrolled step that overruns.
TEST(KsPackUnpackFunc, RoundTripsEveryFormatClass)
{
    const int models[] = {3, 257, 516, 771};
    for (int model : models)
        for (int type = 0; type <= 2; ++type)
            for (int reversed = 0; reversed <= 1; ++reversed)
                for (int bigEndian = 0; bigEndian <= 1; ++bigEndian)
                    for (int alpha = 0; alpha <= 2; ++alpha)
                        for (int extra = 0; extra <= 1; ++extra) {
                            // One leading and two trailing samples: the unequal counts reveal a
                            // mix-up of the two ends.
                            const KsPixelFormat f = format(model, type, reversed, bigEndian, alpha, extra, 2 * extra,
                                                           type == 2 ? 65535.0f : 256.0f);
                            SCOPED_TRACE(testing::Message() << "model " << model << " type " << type << " rev "
                                                            << reversed << " be " << bigEndian << " alpha " << alpha
                                                            << " extra " << extra);
                            auto p = make(f);
                            const int bps = f.bytesPerSample();
                            // Leading and trailing samples have no place in the packed run, while
                            // alpha does.
                            const int packedSamples = f.colorChannels() + (alpha ? 1 : 0);
                            for (int width : {1, 5, 7, 13}) {
                                std::vector<uint8_t> packed(size_t(width) * packedSamples * bps);
                                // 37 is odd, so the byte pattern repeats only after 256 bytes and
                                // a misplaced sample is noticed.
                                for (size_t i = 0; i < packed.size(); ++i)
                                    packed[i] = uint8_t(i * 37 + 11);
                                // Arbitrary bytes could form NaNs or numbers that change when
                                // scaled there and back, which would spoil the byte comparison.
                                // The replacements run from 0 to 256.
                                if (type == 2) {
                                    // Whole floats that scale exactly.
                                    float* v = reinterpret_cast<float*>(packed.data());
                                    for (int i = 0; i < width * packedSamples; ++i)
                                        v[i] = float((i * 7) % 257);
                                }
                                // unpack has to leave the marker in the samples it does not own,
                                // so the buffer is filled beforehand.
                                std::vector<uint8_t> stored(size_t(width) * f.samplesPerPixel() * bps, 0xA5);
                                p->unpack(packed.data(), stored.data(), width);
                                std::vector<uint8_t> again(packed.size(), 0);
                                p->pack(stored.data(), again.data(), width);
                                ASSERT_EQ(packed, again);
                                // The extra samples keep their marker.
                                const int spp = f.samplesPerPixel();
                                // For 3 colours of 16 bits with alpha and extras, a pixel has 1 +
                                // 1 + 3 + 2 = 7 samples. Bytes 0 and 1 and bytes 10 to 13 must
                                // still hold the marker; without extras both loops below are
                                // empty.
                                for (int x = 0; x < width; ++x) {
                                    const uint8_t* px = stored.data() + size_t(x) * spp * bps;
                                    for (int b = 0; b < extra * bps; ++b)
                                        ASSERT_EQ(px[b], 0xA5);
                                    for (int b = (spp - 2 * extra) * bps; b < spp * bps; ++b)
                                        ASSERT_EQ(px[b], 0xA5);
                                }
                            }
                        }
}

TEST(KsPackUnpackFunc, RefusesUnknownFormats)
{
    EXPECT_EQ(expectThrow(format(2, 1)), "makePackUnpackFunc: Invalid pixel format");
    EXPECT_EQ(expectThrow(format(3, 3)), "makePackUnpackFunc: Unsupported pixel format");
    // The model is tested first.
    EXPECT_EQ(expectThrow(format(2, 3)), "makePackUnpackFunc: Invalid pixel format");
    // Alpha modes run from 0 to 2, and both sides of that range are refused.
    EXPECT_EQ(expectThrow(format(3, 1, 0, 0, 3)), "makePackUnpackFunc: Unsupported alpha mode");
    EXPECT_EQ(expectThrow(format(3, 1, 0, 0, -1)), "makePackUnpackFunc: Unsupported alpha mode");
    // A negative sample count is reported as an invalid format, not as an unsupported one.
    EXPECT_EQ(expectThrow(format(3, 1, 0, 0, 0, -1)), "makePackUnpackFunc: Invalid pixel format");
}
