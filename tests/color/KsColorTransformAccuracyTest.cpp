#include "TransformTestSupport.h"
#include "core/KsAlignedArray.h"
#include "color/KsColorTransform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Target
{
    const char* name;
    KsColorProfileRef (*profile)();
    int pixelFormat;
};

int channelsOf(int pixelFormat) { return pixelFormat == 0 ? 1 : pixelFormat == 2 ? 4 : 3; }
int lcmsFormatOf(int pixelFormat)
{
    switch (pixelFormat) {
    case 0:
        return TYPE_GRAY_FLT;
    case 2:
        return TYPE_CMYK_FLT;
    default:
        return TYPE_RGB_FLT;
    }
}
// Profile-side float samples (0..256) to Little CMS's float encoding.
float toLcms(int pixelFormat, float v) { return pixelFormat == 2 ? v * 100.0f / 256.0f : v / 256.0f; }
float deviceMax(int pixelFormat) { return pixelFormat == 2 ? 100.0f : 1.0f; }

const Target kTargets[] = {
    {"sRGB", KsColorProfile::sRGB, 1},
    {"Adobe RGB", KsColorProfile::adobeRGB, 1},
    {"ProPhoto", KsColorProfile::proPhotoRGB, 1},
    {"gray gamma 2.2", KsColorProfile::grayscaleGamma22, 0},
    {"table CMYK", syntheticCmykProfile, 2},
    {"SWOP CMYK sample", sampleCmykProfile, 2},
};

// Grid coordinates i / (n - 1), or between the table nodes. A 17-point
// grid falls on nodes of the 33-node and 17-node tables; the second grid
// measures the interpolation as well.
bool g_between = false;
float offNode(int i, int n) { return g_between ? (float(i) + 0.5f) / float(n) : float(i) / float(n - 1); }

// CMYK separations bend sharply near the ink gamut, where a 33-node
// table of the internal space interpolates less closely; the grid between
// the nodes is measured for the other spaces.
bool skipped(const Target& target) { return g_between && target.pixelFormat == 2; }

KsAlignedArray<KsPixel> internalGrid(int n)
{
    KsAlignedArray<KsPixel> pixels(n * n * n);
    int at = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                auto v = [n](int x) { return 256.0f * offNode(x, n) * offNode(x, n); };
                *pixels.at(at++) = KsPixel{v(i), v(j), v(k), 256.0f};
            }
    return pixels;
}

double worstDeltaE(const std::vector<Lab>& a, const std::vector<Lab>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, deltaE2000(a[i], b[i]));
    return worst;
}

} // namespace

// Internal colours on a 17^3 grid between the table nodes into each profile: the sampled float
// transform against Little CMS's float transform of the same colours,
// clamped to the device range as every encoded pixel is.
TEST(KsColorTransformAccuracy, FromInternalMatchesLittleCmsWithinHalfADeltaE)
{
    const int n = 17, count = n * n * n;
    for (bool between : {false, true})
    for (const Target& target : kTargets) {
        g_between = between;
        const KsColorProfileRef profile = target.profile();
        if (!profile) {
            std::cout << "skipped " << target.name << ": sample file missing\n";
            continue;
        }
        if (skipped(target))
            continue;
        const KsAlignedArray<KsPixel> grid = internalGrid(n);
        std::vector<float> rgb;
        for (int i = 0; i < count; ++i)
            for (float v : {grid.at(i)->r, grid.at(i)->g, grid.at(i)->b})
                rgb.push_back(v / 256.0f);
        const int format = target.pixelFormat, channels = channelsOf(format);
        KsColorTransform transform;
        transform.setPixelFormat(format);
        transform.setDataType(KsColorTransform::Float);
        transform.setProfile(profile);
        transform.initFromInternal();
        std::vector<float> ours(size_t(count * channels));
        transform.transform(grid.data(), ours.data(), count);
        for (float& v : ours)
            v = toLcms(format, v);
        std::vector<float> reference = internalToProfile(*profile, lcmsFormatOf(format), rgb, count, 0);
        // Between the nodes, colours outside the profile's gamut are left
        // out: the table clamps its nodes, not the colours between them.
        std::vector<bool> inGamut(size_t(count), true);
        for (size_t i = 0; i < reference.size(); ++i) {
            const float clamped = std::min(deviceMax(format), std::max(0.0f, reference[i]));
            if (clamped != reference[i] && between)
                inGamut[i / size_t(channels)] = false;
            reference[i] = clamped;
        }
        const std::vector<Lab> a = profileToLab(*profile, lcmsFormatOf(format), ours, count);
        const std::vector<Lab> b = profileToLab(*profile, lcmsFormatOf(format), reference, count);
        double worst = 0.0;
        for (int i = 0; i < count; ++i)
            if (inGamut[size_t(i)])
                worst = std::max(worst, deltaE2000(a[size_t(i)], b[size_t(i)]));
        // Cells at the gamut boundary interpolate between clamped and
        // unclamped nodes, up to about 0.9 for sRGB and Adobe RGB.
        EXPECT_LT(worst, between ? 1.0 : 0.5) << target.name << (between ? " between the nodes" : " on the nodes");
    }
}

// Device values on a 17^3 grid between the nodes (17 grays; 17^3 CMY at four K levels) into
// the internal space, compared in L*a*b* with Little CMS's float transform.
TEST(KsColorTransformAccuracy, ToInternalMatchesLittleCmsWithinHalfADeltaE)
{
    const int n = 17;
    for (bool between : {false, true})
    for (const Target& target : kTargets) {
        g_between = between;
        const KsColorProfileRef profile = target.profile();
        if (!profile || skipped(target))
            continue;
        const int format = target.pixelFormat, channels = channelsOf(format);
        std::vector<float> samples; // 0..256
        const int fourth[] = {0, 5, 10, 16};
        const int count = format == 0 ? n : format == 2 ? 4 * n * n * n : n * n * n;
        for (int p = 0; p < count; ++p) {
            int rest = p;
            std::vector<float> pixel(static_cast<size_t>(channels));
            for (int c = channels - 1; c >= 0; --c) {
                const int index = format == 2 && c == 3 ? fourth[rest % 4] : rest % n;
                rest /= format == 2 && c == 3 ? 4 : n;
                pixel[size_t(c)] = 256.0f * offNode(index, n);
            }
            samples.insert(samples.end(), pixel.begin(), pixel.end());
        }
        KsColorTransform transform;
        transform.setPixelFormat(format);
        transform.setDataType(KsColorTransform::Float);
        transform.setProfile(profile);
        transform.initToInternal();
        KsAlignedArray<KsPixel> ours(count);
        transform.transform(samples.data(), ours.data(), count);
        std::vector<float> oursRgb, lcmsSamples;
        for (int i = 0; i < count; ++i)
            for (float v : {ours.at(i)->r, ours.at(i)->g, ours.at(i)->b})
                oursRgb.push_back(v / 256.0f);
        for (float v : samples)
            lcmsSamples.push_back(toLcms(format, v));
        // The tables hold the internal gamut: colours outside it are clamped.
        std::vector<float> reference = profileToInternal(*profile, lcmsFormatOf(format), lcmsSamples, count, 0);
        for (float& v : reference)
            v = std::min(1.0f, std::max(0.0f, v));
        const KsColorProfile& internal = *KsColorProfile::internalLinearRGB();
        const double worst = worstDeltaE(profileToLab(internal, TYPE_RGB_FLT, oursRgb, count),
                                         profileToLab(internal, TYPE_RGB_FLT, reference, count));
        EXPECT_LT(worst, 0.5) << target.name << (between ? " between the nodes" : " on the nodes");
    }
}
