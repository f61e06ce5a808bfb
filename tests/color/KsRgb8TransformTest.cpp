#include "color/KsColorTransform.h"
#include "color/KsRgb8Transform.h"

#include "ColorTestSupport.h"
#include "TransformTestSupport.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Every step-th byte value, the darkest few and the brightest.
std::vector<uint8_t> gridPixels(int step)
{
    std::vector<int> values = {1, 2, 3, 4, 254};
    for (int v = 0; v < 255; v += step)
        values.push_back(v);
    values.push_back(255);
    std::vector<uint8_t> rgb;
    for (int r : values)
        for (int g : values)
            for (int b : values)
                rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    return rgb;
}

// Little CMS in double precision, with the program's intent and flags,
// clamped to the byte range and scaled to 8-bit steps.
std::vector<double> exactOf(const KsColorProfileRef& from, const KsColorProfileRef& to, const std::vector<uint8_t>& rgb)
{
    cmsHTRANSFORM exact = cmsCreateTransform(from->handle(), TYPE_RGB_DBL, to->handle(), TYPE_RGB_DBL,
                                             ksLcmsIntent(0), ksTransformFlags(true));
    EXPECT_NE(exact, nullptr);
    std::vector<double> values(rgb.begin(), rgb.end());
    for (double& v : values)
        v /= 255.0;
    if (exact) {
        cmsDoTransform(exact, values.data(), values.data(), cmsUInt32Number(rgb.size() / 3));
        cmsDeleteTransform(exact);
    }
    for (double& v : values)
        v = std::clamp(v, 0.0, 1.0) * 255.0;
    return values;
}

std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& rgb)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i < rgb.size(); i += 3)
        words.push_back(uint32_t(i % 251) << 24 | uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return words;
}

} // namespace

// The matrix-and-curve pairs run on tables; every grid colour, in both
// pixel forms, stays within the tables' bound of Little CMS in double
// precision, and the top byte of a word passes unchanged.
TEST(KsRgb8Transform, TablesFollowLittleCmsInDoublePrecision)
{
    struct Pair
    {
        const char* name;
        KsColorProfileRef from;
        KsColorProfileRef to;
    };
    std::vector<Pair> pairs = {
        {"Adobe RGB to sRGB", KsColorProfile::adobeRGB(), KsColorProfile::sRGB()},
        {"sRGB to Adobe RGB", KsColorProfile::sRGB(), KsColorProfile::adobeRGB()},
        {"ProPhoto RGB to sRGB", KsColorProfile::proPhotoRGB(), KsColorProfile::sRGB()},
        {"Adobe RGB to WideGamut RGB", KsColorProfile::adobeRGB(), KsColorProfile::wideGamutRGB()},
        {"Adobe RGB to ColorMatch RGB", KsColorProfile::adobeRGB(), KsColorProfile::colorMatchRGB()},
    };
    // The ICC's own sRGB profile, where the sample folder has it.
    if (const KsColorProfileRef iccSrgb = fileProfile(samplePath(QStringLiteral("icc/sRGB2014.icc"))))
        pairs.push_back({"Adobe RGB to sRGB2014.icc", KsColorProfile::adobeRGB(), iccSrgb});
    const std::vector<uint8_t> rgb = gridPixels(5);
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const KsRgb8Transform transform(pair.from, pair.to);
        EXPECT_TRUE(transform.isTabulated());
        const std::vector<double> exact = exactOf(pair.from, pair.to, rgb);
        std::vector<uint8_t> packed(rgb.size());
        transform.transformRgb24(rgb.data(), packed.data(), int(rgb.size() / 3));
        const std::vector<uint32_t> source = wordsOf(rgb);
        std::vector<uint32_t> words = source;
        transform.transformRgb32(words.data(), words.data(), int(words.size()));
        double worst = 0.0;
        for (size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::fabs(packed[i] - exact[i]));
        EXPECT_LE(worst, 0.65);
        EXPECT_EQ(wordsOf(packed).size(), words.size());
        const std::vector<uint32_t> expectedWords = wordsOf(packed);
        size_t mismatches = 0;
        for (size_t i = 0; i < words.size(); ++i)
            mismatches += words[i] != ((source[i] & 0xFF000000u) | (expectedWords[i] & 0x00FFFFFFu));
        EXPECT_EQ(mismatches, 0u);
    }
}

// Where tables cannot follow Little CMS (a profile of lookup tables, or a
// black point that compensation moves), the pixels are exactly Little
// CMS's own 8-bit result.
TEST(KsRgb8Transform, OtherPairsRunThroughLittleCms)
{
    const KsColorProfileRef adobe = KsColorProfile::adobeRGB();
    const KsColorProfileRef lut = syntheticRgbTableProfile();
    std::vector<KsColorProfileRef> displays = {lut, blackScaledRgbProfile()};
    // The ICC's own profiles of these kinds, where the sample folder has them.
    for (const char* sample : {"icc/sRGB_v4_ICC_preference.icc", "icc/sRGB_IEC61966-2-1_black_scaled.icc"})
        if (const KsColorProfileRef profile = fileProfile(samplePath(QLatin1String(sample))))
            displays.push_back(profile);
    const std::vector<uint8_t> rgb = gridPixels(15);
    for (const KsColorProfileRef& display : displays) {
        ASSERT_TRUE(display->isValid());
        SCOPED_TRACE(display->description().toStdString());
        const KsRgb8Transform transform(adobe, display);
        std::vector<uint8_t> got(rgb.size());
        transform.transformRgb24(rgb.data(), got.data(), int(rgb.size() / 3));
        if (transform.isTabulated()) {
            const std::vector<double> exact = exactOf(adobe, display, rgb);
            double worst = 0.0;
            for (size_t i = 0; i < rgb.size(); ++i)
                worst = std::max(worst, std::fabs(got[i] - exact[i]));
            EXPECT_LE(worst, KsRgb8Transform::kMaxTableError);
            continue;
        }
        cmsHTRANSFORM own = cmsCreateTransform(adobe->handle(), TYPE_RGB_8, display->handle(), TYPE_RGB_8,
                                               ksLcmsIntent(0), ksTransformFlags(true));
        ASSERT_NE(own, nullptr);
        std::vector<uint8_t> expected(rgb.size());
        cmsDoTransform(own, rgb.data(), expected.data(), cmsUInt32Number(rgb.size() / 3));
        cmsDeleteTransform(own);
        EXPECT_TRUE(got == expected);
    }
    // A profile of tables is never tabulated.
    EXPECT_FALSE(KsRgb8Transform(adobe, lut).isTabulated());
}

TEST(KsRgb8Transform, CachedPerPair)
{
    const KsColorProfileRef adobe = KsColorProfile::adobeRGB();
    const KsColorProfileRef srgb = KsColorProfile::sRGB();
    const auto first = KsRgb8Transform::cached(adobe, srgb);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KsRgb8Transform::cached(adobe, srgb), first);
    EXPECT_NE(KsRgb8Transform::cached(srgb, adobe), first);
    EXPECT_EQ(KsRgb8Transform::cached(adobe, adobe), nullptr);
    EXPECT_EQ(KsRgb8Transform::cached(adobe, KsColorProfileRef()), nullptr);
    EXPECT_EQ(KsRgb8Transform::cached(KsColorProfile::nullProfile(), srgb), nullptr);
    // Lab is no RGB space: Little CMS cannot make 8-bit RGB of it.
    EXPECT_EQ(KsRgb8Transform::cached(adobe, KsColorProfile::labD50()), nullptr);
}

// Every fifth 24-bit colour (so every red and green pair, and every blue
// with each) gives the same bytes through the packed form and the word
// form, in place and out of place, whatever the lengths of the pieces a
// buffer is converted in; the top byte of a word passes unchanged.
TEST(KsRgb8Transform, ColoursAgreeInBothFormsAndAnyPieces)
{
    const KsRgb8Transform transform(KsColorProfile::adobeRGB(), KsColorProfile::sRGB());
    ASSERT_TRUE(transform.isTabulated());
    constexpr int kColours = (1 << 24) / 5 + 1;
    std::vector<uint8_t> rgb(size_t(3) * kColours);
    std::vector<uint32_t> words(kColours);
    for (int i = 0; i < kColours; ++i) {
        const uint32_t c = uint32_t(i) * 5u;
        rgb[size_t(3) * i] = uint8_t(c >> 16);
        rgb[size_t(3) * i + 1] = uint8_t(c >> 8);
        rgb[size_t(3) * i + 2] = uint8_t(c);
        words[size_t(i)] = uint32_t(i % 256) << 24 | c;
    }
    std::vector<uint8_t> packed(rgb.size());
    transform.transformRgb24(rgb.data(), packed.data(), kColours);
    // In place, in pieces of 1, 2, 3, ... 37 pixels and again.
    std::vector<uint32_t> inPlace = words;
    for (int at = 0, n = 1; at < kColours; at += n, n = n % 37 + 1)
        transform.transformRgb32(inPlace.data() + at, inPlace.data() + at, std::min(n, kColours - at));
    transform.transformRgb24(rgb.data(), rgb.data(), kColours);
    EXPECT_TRUE(rgb == packed);
    size_t mismatches = 0;
    for (int i = 0; i < kColours; ++i) {
        const uint32_t expected = (words[size_t(i)] & 0xFF000000u) | uint32_t(packed[size_t(3) * i]) << 16
                                  | uint32_t(packed[size_t(3) * i + 1]) << 8 | packed[size_t(3) * i + 2];
        mismatches += inPlace[size_t(i)] != expected;
    }
    EXPECT_EQ(mismatches, 0u);
}
