/*
 * Checks how a colour transform is set up, copied, run and cached. Setters only record settings;
 * one of the init calls builds the converter or table from them, and the transform calls then use
 * what was built, so a setting changed afterwards has no effect until the next init. Copies share
 * one data block until one of them is changed, which the tests observe by comparing the addresses
 * that data() returns. The same comparison shows whether the cache handed out an existing
 * transform or made a new one. Numeric results are held against Little CMS or against values
 * worked out from the colour formulas.
 */
#include "ColorTestSupport.h"
#include "TransformTestSupport.h"
#include "core/KsAlignedArray.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "color/KsColorTransform.h"
#include "color/KsLut3x4.h"
#include "color/KsRGBPrimaries.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns the exception's message, or an empty string when nothing was thrown, so a non-empty
// result is enough to show that a call failed.
QString thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

const QString kForgot = QStringLiteral("KsColorTransform: Forgot to initialize before transform!");

// The init call comes last because it works from the settings recorded before it. The caller gets
// a transform that is ready to use and starts from internal pixels.
KsColorTransform fromInternal(const KsColorProfileRef& profile, int format, int type, bool alpha = false,
                              bool linear = false)
{
    KsColorTransform t;
    t.setPixelFormat(format);
    t.setDataType(type);
    t.setHasAlpha(alpha);
    t.setLinear(linear);
    t.setProfile(profile);
    t.initFromInternal();
    return t;
}

int countOf(const QString& text, const QString& part) { return text.count(part); }

} // namespace

TEST(KsColorTransform, UnsetAndFailedTransformsRefuseToConvert)
{
    KsColorTransform unset;
    EXPECT_FALSE(unset.isValid());
    KsPixel px[1] = {{1, 2, 3, 256}};
    // Left uninitialised: the refused calls below have to throw before they read from it.
    uint8_t bytes[8];
    EXPECT_EQ(thrown([&] { unset.transform(px, bytes, 1); }), kForgot);
    EXPECT_EQ(thrown([&] { unset.transform(bytes, px, 1); }), kForgot);
    // The argument types choose the overload: internal to device, device to internal, and device
    // to device. The casts are needed to reach the third.
    EXPECT_EQ(thrown([&] { unset.transform(static_cast<const void*>(bytes), static_cast<void*>(bytes), 1); }), kForgot);
    // The table path must refuse as well; its wording is not checked here.
    EXPECT_FALSE(thrown([&] { unset.transformViaTable(px, px, 1); }).isEmpty());

    // A failed re-set-up leaves no converter behind to read released tables.
    KsColorTransform t = fromInternal(KsColorProfile::sRGB(), KsColorTransform::RGB, KsColorTransform::UInt8);
    ASSERT_TRUE(t.isValid());
    // The pixel format still says RGB, three channels, while the gray profile has one, so the
    // transform cannot be created.
    t.setProfile(KsColorProfile::grayscaleGamma22());
    EXPECT_TRUE(thrown([&] { t.initFromInternal(); }).startsWith(QStringLiteral("Unable to create color transform for profile [")));
    EXPECT_FALSE(t.isValid());
    EXPECT_EQ(thrown([&] { t.transform(px, bytes, 1); }), kForgot);

    const QString invalid = QStringLiteral("KsColorTransform::Invalid pixel format");
    t.setProfile(KsColorProfile::sRGB());
    // 4 is not a pixel format these set-ups accept. The profile is put back to sRGB first, so that
    // the format is the only thing left to object to.
    t.setPixelFormat(4);
    EXPECT_EQ(thrown([&] { t.initFromInternal(); }), invalid);
    EXPECT_EQ(thrown([&] { t.initToInternal(); }), invalid);
    EXPECT_EQ(thrown([&] { t.initDisplay(KsColorProfile::nullProfile()); }), invalid);
    t.initRgbToRgb(KsColorProfile::sRGB(), KsColorProfile::adobeRGB());
    EXPECT_TRUE(t.isValid()) << "the RGB-to-RGB set-up does not look at the pixel format";

    // A data type without a converter gives no valid transform.
    t.setPixelFormat(KsColorTransform::RGB);
    t.setDataType(3);
    // An unknown data type does not make the set-up throw. It shows only in isValid() and when a
    // conversion is tried, so a caller who relies on exceptions from init would miss it.
    t.initFromInternal();
    EXPECT_FALSE(t.isValid());
    EXPECT_EQ(thrown([&] { t.transform(px, bytes, 1); }), kForgot);

    KsColorTransform rgb;
    // Lab has three channels like RGB but is another colour space, so a matching channel count is
    // not enough for this set-up.
    EXPECT_EQ(thrown([&] { rgb.initRgbToRgb(KsColorProfile::labD50(), KsColorProfile::sRGB()); }),
              QStringLiteral("Unable to create RGB-to-RGB transform [src=%1 and dst=%2]")
                  .arg(KsColorProfile::labD50()->description(), KsColorProfile::sRGB()->description()));
}

TEST(KsColorTransform, CopiesAreIndependentOnChange)
{
    KsColorTransform first = fromInternal(KsColorProfile::sRGB(), KsColorTransform::RGB, KsColorTransform::UInt8);
    alignas(16) KsPixel px[2] = {{200, 30, 10, 256}, {5, 90, 160, 256}};
    uint8_t before[6], after[6], other[6];
    first.transform(px, before, 2);
    KsColorTransform second = first;
    // Equal addresses show that copying duplicated nothing yet.
    EXPECT_EQ(&first.data(), &second.data());
    second.setProfile(KsColorProfile::proPhotoRGB());
    // The setter gave the second transform a data block of its own before changing it, so the
    // first keeps its profile, intent and converter.
    EXPECT_NE(&first.data(), &second.data());
    second.setIntent(1);
    second.initFromInternal();
    first.transform(px, after, 2);
    second.transform(px, other, 2);
    EXPECT_EQ(0, memcmp(before, after, 6));
    // The same internal colours need different RGB numbers in ProPhoto than in sRGB. Equal bytes
    // would mean that the new set-up had not taken effect.
    EXPECT_NE(0, memcmp(before, other, 6));
    EXPECT_EQ(first.profile(), KsColorProfile::sRGB());
    EXPECT_EQ(first.intent(), 0);
    // A setting changed without a new set-up converts as before.
    first.setProfile(KsColorProfile::adobeRGB());
    first.transform(px, after, 2);
    EXPECT_EQ(0, memcmp(before, after, 6));
}

// The direct path scales samples into Little CMS's ranges and back: a
// gamma-encoded matrix profile and a table-based CMYK profile agree with
// Little CMS's own float transform.
TEST(KsColorTransform, DirectPathScalesIntoLittleCmsRanges)
{
    struct Case
    {
        KsColorProfileRef profile;
        int format;
        int lcmsFormat;
        float scale; // profile-side 0..256 per Little CMS unit
    };
    // Little CMS takes float RGB as 0..1 and float inks as 0..100 per cent, hence 256 / 1 = 256
    // and 256 / 100 = 2.56. An ink of 50 per cent is 128 on the profile side.
    const Case cases[] = {{KsColorProfile::sRGB(), KsColorTransform::RGB, TYPE_RGB_FLT, 256.0f},
                          {syntheticCmykProfile(), KsColorTransform::CMYK, TYPE_CMYK_FLT, 2.56f}};
    // Alpha values of 300 and -2 lie outside 0..256, so any limiting of alpha on this path would
    // show.
    alignas(16) KsPixel px[3] = {{200, 30, 10, 300}, {64, 64, 64, 256}, {5, 90, 160, -2}};
    std::vector<float> rgb;
    for (const KsPixel& p : px)
        rgb.insert(rgb.end(), {p.r / 256, p.g / 256, p.b / 256});
    for (const Case& c : cases) {
        const int channels = c.format == KsColorTransform::CMYK ? 4 : 3;
        const std::vector<float> reference = internalToProfile(*c.profile, c.lcmsFormat, rgb, 3, 0);
        KsColorTransform t = fromInternal(c.profile, c.format, KsColorTransform::Float, true, true);
        std::vector<float> out(size_t(3 * (channels + 1)));
        t.transform(px, out.data(), 3);
        for (int i = 0; i < 3; ++i) {
            // The output has alpha and the reference has not, so their strides differ. For RGB,
            // pixel 2 starts at 2 * 4 = 8 in the output, with alpha at 11, but at 2 * 3 = 6 in the
            // reference.
            for (int k = 0; k < channels; ++k)
                EXPECT_NEAR(out[size_t(i * (channels + 1) + k)], reference[size_t(i * channels + k)] * c.scale, 1e-3f);
            EXPECT_EQ(out[size_t(i * (channels + 1) + channels)], px[i].a) << "alpha crosses unchanged";
        }
        // Back into the internal space, without alpha: alpha 256.
        KsColorTransform back;
        back.setPixelFormat(c.format);
        back.setDataType(KsColorTransform::Float);
        back.setLinear(true);
        back.setProfile(c.profile);
        back.initToInternal();
        std::vector<float> samples;
        // The samples are repacked without alpha, because the way back is set up without it and
        // expects the channels close together.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < channels; ++k)
                samples.push_back(out[size_t(i * (channels + 1) + k)]);
        alignas(16) KsPixel again[3];
        back.transform(samples.data(), again, 3);
        // Grey lies inside the sRGB gamut and so returns to its start value. For CMYK only alpha
        // is checked after the round trip.
        if (c.format == KsColorTransform::RGB) {
            EXPECT_NEAR(again[1].r, 64.0f, 0.05f);
            EXPECT_NEAR(again[1].g, 64.0f, 0.05f);
            EXPECT_NEAR(again[1].b, 64.0f, 0.05f);
        }
        for (const KsPixel& p : again)
            EXPECT_EQ(p.a, 256.0f);
    }
}

// Lab samples map their range onto L* 0..100 and a*, b* -128..127 on the
// sampled and the direct path.
TEST(KsColorTransform, LabSamplesMapOntoLabRanges)
{
    alignas(16) KsPixel white[1] = {{256, 256, 256, 256}};
    for (bool linear : {false, true}) {
        KsColorTransform t = fromInternal(KsColorProfile::labD50(), KsColorTransform::Lab, KsColorTransform::Float,
                                          false, linear);
        float lab[3];
        t.transform(white, lab, 1);
        EXPECT_NEAR(lab[0], 256.0f, 0.3f) << linear;
        // The range -128..127 is 255 wide and a* = 0 lies 128 above its lower end, so neutral is
        // 128 * 256 / 255 = 128.5 and not 128.
        EXPECT_NEAR(lab[1], 128.0f * 256.0f / 255.0f, 0.3f) << linear;
        EXPECT_NEAR(lab[2], 128.0f * 256.0f / 255.0f, 0.3f) << linear;
    }
    // No data type is set, yet bytes are passed in below, so this part depends on 8-bit samples
    // being the default.
    KsColorTransform in;
    in.setPixelFormat(KsColorTransform::Lab);
    in.setProfile(KsColorProfile::labD50());
    in.initToInternal();
    const uint8_t grey[3] = {128, 128, 128}; // L* 50.2, a* = b* = 0
    alignas(16) KsPixel out[1];
    in.transform(grey, out, 1);
    EXPECT_NEAR(out[0].r, out[0].g, 0.5f);
    EXPECT_NEAR(out[0].g, out[0].b, 0.5f);
    // Luminance follows from L* as ((L* + 16) / 116) cubed: (66.2 / 116) cubed is about 0.186. The
    // internal space is linear, so a grey of that luminance has about 47.7 of 256 in each channel.
    EXPECT_NEAR(out[0].g, 256.0f * 0.1862f, 1.0f) << "L* 50 is 18.6 per cent luminance";
}

TEST(KsColorTransform, DisplayTableMarksOutOfGamutColours)
{
    KsColorTransform display;
    display.setHasAlpha(true);
    display.setDataType(KsColorTransform::Float);
    display.setProfile(KsColorProfile::proPhotoRGB());
    // The log is emptied first, so the check at the end sees only what the set-ups in this test
    // report.
    KsMessageLog::clear();
    display.initDisplay(KsColorProfile::nullProfile());
    EXPECT_TRUE(display.isValid());
    alignas(16) KsPixel px[2] = {{0, 256, 0, 256}, {64, 64, 64, 300}};
    alignas(16) KsPixel out[2];
    // A display set-up fills a table but provides no pixel converter, so only transformViaTable()
    // works afterwards, even though isValid() is true.
    EXPECT_EQ(thrown([&] { display.transform(px, static_cast<void*>(out), 2); }), kForgot);
    const KsPixel warning{1, 2, 3, 4};
    display.transformViaTable(px, out, 2, &warning);
    EXPECT_NE(out[0].r, 1.0f) << "without proofing every node is in gamut";
    // Alpha went in as 300 and comes out as 256: the table path writes opaque alpha instead of
    // carrying it across as the direct path does.
    EXPECT_EQ(out[1].a, 256.0f);
    // The fourth component of a node is its gamut mark, with 1 for inside. With 1 at each node,
    // interpolation cannot yield a lower mark, and so the warning colour is not used.
    for (int e = 0; e < display.data().clut3D->array().size(); ++e)
        ASSERT_EQ(display.data().clut3D->array().at(e)->v[3], 1.0f);

    display.initDisplay(KsColorProfile::sRGB());
    display.transformViaTable(px, out, 2, &warning);
    EXPECT_EQ(out[0].r, 1.0f) << "ProPhoto green lies outside sRGB";
    // The warning pixel replaces the result as a whole, alpha included, so 4 appears here and not
    // 256.
    EXPECT_EQ(out[0].a, 4.0f);
    EXPECT_NE(out[1].r, 1.0f) << "grey lies inside";
    display.transformViaTable(px, out, 2);
    EXPECT_NE(out[0].r, 1.0f) << "no warning colour, no painting";
    EXPECT_FALSE(KsMessageLog::instance()->text().contains(QStringLiteral("gamut check")));
}

TEST(KsColorTransformCache, SharesEvictsAndFallsBackOnce)
{
    const KsColorProfileRef srgb = KsColorProfile::sRGB(), adobe = KsColorProfile::adobeRGB();
    // Holding this copy keeps its data block alive after the cache drops the entry. A block made
    // later therefore cannot land at the same address, which the comparison after the evictions
    // depends on.
    const KsColorTransform ab = KsColorTransform::rgbToRgbCached(srgb, adobe);
    EXPECT_EQ(&ab.data(), &KsColorTransform::rgbToRgbCached(srgb, adobe).data());
    // Direction is part of the key: source and destination exchanged give another entry.
    EXPECT_NE(&ab.data(), &KsColorTransform::rgbToRgbCached(adobe, srgb).data());

    // Twenty new pairs push the first one out; asked again it is made anew.
    // Each reloaded copy of sRGB has a GUID of its own, so a pair of its own.
    const QByteArray bytes = iccBytesOf(*srgb);
    std::vector<KsColorProfileRef> fresh;
    for (int i = 0; i < 20; ++i) {
        KsColorProfileRef p(new KsColorProfile);
        p->loadFromMemory(bytes.constData(), unsigned(bytes.size()));
        fresh.push_back(p);
        // The result is dropped on purpose; the call is made to put one more entry into the cache.
        KsColorTransform::rgbToRgbCached(p, adobe);
    }
    EXPECT_EQ(&KsColorTransform::rgbToRgbCached(fresh.back(), adobe).data(),
              &KsColorTransform::rgbToRgbCached(fresh.back(), adobe).data());
    EXPECT_NE(&ab.data(), &KsColorTransform::rgbToRgbCached(srgb, adobe).data());

    // An unusable profile gives the Adobe RGB fallback, logged once.
    const QString logged = QStringLiteral("using Adobe RGB instead");
    KsMessageLog::clear();
    const KsColorProfileRef lab = KsColorProfile::labD50();
    // The fallback is remembered under the pair that was asked for. The second request finds it
    // there, shares its data and does not repeat the failing set-up or the log entry.
    const KsColorTransform bad1 = KsColorTransform::rgbToRgbCached(lab, srgb);
    const KsColorTransform bad2 = KsColorTransform::rgbToRgbCached(lab, srgb);
    EXPECT_TRUE(bad1.isValid());
    EXPECT_EQ(&bad1.data(), &bad2.data());
    // A one-channel profile cannot be the target of an RGB transform, so this request falls back
    // too, and profile() then names Adobe RGB and not the profile requested.
    const KsColorTransform grayTarget1 = KsColorTransform::toProfileCached(KsColorProfile::grayscaleGamma22());
    const KsColorTransform grayTarget2 = KsColorTransform::toProfileCached(KsColorProfile::grayscaleGamma22());
    EXPECT_EQ(grayTarget1.profile(), adobe);
    EXPECT_EQ(&grayTarget1.data(), &grayTarget2.data());
    // Four requests were made for two unusable cases, each case twice, and each case is logged
    // once: 2.
    EXPECT_EQ(countOf(KsMessageLog::instance()->text(), logged), 2);

    const KsColorTransform toSrgb = KsColorTransform::toProfileCached(srgb);
    EXPECT_EQ(toSrgb.profile(), srgb);
    EXPECT_EQ(toSrgb.dataType(), KsColorTransform::UInt8);
    alignas(16) KsPixel px[1] = {{256, 256, 256, 256}};
    uint8_t out[3];
    toSrgb.transform(px, out, 1);
    // Full scale is 256 on the internal side but 255 in a byte, so white must be scaled and not
    // wrap round to 0.
    EXPECT_EQ(out[0], 255);
    const uint8_t in[3] = {10, 128, 250};
    uint8_t same[3];
    KsColorTransform::rgbToRgbCached(srgb, srgb).transform(static_cast<const void*>(in), static_cast<void*>(same), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(same[k], in[k], 1);
}

TEST(KsColorTransform, RgbToXyzD50MatrixOfSRGB)
{
    KsRGBPrimaries srgb;
    srgb.setSRGB();
    const KsMatrix m = ksRgbToXyzD50Matrix(srgb);
    // Rows are X, Y and Z, columns are red, green and blue. Index 5 is row 1, column 2: the share
    // of blue in Y, 0.0606.
    const float expected[9] = {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                               0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m(i / 3, i % 3), expected[i], 2e-3f) << i;
    // The middle row adds up to 0.2225 + 0.7169 + 0.0606 = 1. This tolerance is much tighter than
    // the one above because the sum is fixed by scaling to white and does not depend on how the
    // primaries are rounded.
    EXPECT_NEAR(m(1, 0) + m(1, 1) + m(1, 2), 1.0f, 1e-5f) << "white maps to Y = 1";
}
