/*
 * Checks colour conversion during JPEG decoding against a transform made directly with Little CMS.
 * One encoded image is decoded twice, without and with a target profile; the reference converts
 * the plain result, so JPEG loss is the same on both sides. The stand-alone QImage conversion must
 * then match the decoder pixel for pixel.
 */
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"
#include "color/KsImageColorUtils.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdlib>

namespace {

QImage colours()
{
    QImage image(48, 32, QImage::Format_RGB32);
    // The ranges stay inside a byte: red 0 to 235, green 0 to 248, blue 255 down to 114.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 8, 255 - x * 3));
    return image;
}

QImage decode(KsMemoryStream& encoded, const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    // A new stream for each decode starts at the first byte, whatever an earlier decode consumed.
    KsMemoryStream stream(encoded.data(), uint32_t(encoded.size()));
    return ksJpegToQImage(stream, from, to, 0, 0, 0);
}

TEST(KsImageColorUtilsTest, ProfilesConvertJpegRowsAsLittleCmsDoes)
{
    KsMemoryStream encoded;
    ksQImageToJpeg(colours(), KsColorProfile::nullProfile(), encoded, KsColorProfile::adobeRGB());
    const QImage plain = decode(encoded, KsColorProfile::sRGB(), KsColorProfile::nullProfile());
    const QImage converted = decode(encoded, KsColorProfile::sRGB(), KsColorProfile::adobeRGB());

    cmsHTRANSFORM reference = cmsCreateTransform(KsColorProfile::sRGB()->handle(), TYPE_BGRA_8,
                                                 KsColorProfile::adobeRGB()->handle(), TYPE_BGRA_8,
                                                 INTENT_PERCEPTUAL, 0);
    ASSERT_NE(reference, nullptr);
    // The copy supplies size and format, and the fourth byte too: with flags 0 the transform
    // leaves the extra channel of its output untouched.
    QImage expected = plain.copy();
    for (int y = 0; y < expected.height(); ++y)
        cmsDoTransform(reference, plain.constScanLine(y), expected.scanLine(y), cmsUInt32Number(plain.width()));
    cmsDeleteTransform(reference);

    int worst = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb a = converted.pixel(x, y), b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    // The cached transform works through sampled tables: a few levels
    // off Little CMS's own 8-bit path, far less than a wrong direction.
    EXPECT_LE(worst, 6);
    // Rules out a conversion that does nothing and still lands within the tolerance.
    EXPECT_NE(converted, plain);

    // The QImage form gives the same pixels as the decoder's rows.
    QImage transformed;
    ksTransformQImage(plain, KsColorProfile::sRGB(), KsColorProfile::adobeRGB(), transformed);
    EXPECT_EQ(transformed, converted);
}

} // namespace
