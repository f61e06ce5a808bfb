/*
 * Builds colour profiles for tests, from tables and curves made in memory or from files, and runs
 * Little CMS float transforms through them. For the table profiles, a pair of sRGB and Lab
 * transforms travels as sampler cargo into clutPipeline, which fills a 16-bit lookup table node by
 * node. The tables become tags of a placeholder profile, which is saved to bytes and loaded back
 * as a KsColorProfile while its handle is still open. The conversion helpers at the end build a
 * transform for one call and delete it again.
 */
#include "TransformTestSupport.h"

#include "ColorTestSupport.h"
#include "color/KsColorTransform.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Cargo for the table samplers. The function that fills it also deletes the transforms, and both
// handles the samplers use must live until clutPipeline has returned.
struct Transforms
{
    cmsHTRANSFORM cmykToLab;
    cmsHTRANSFORM labToRgb;
    cmsHTRANSFORM rgbToLab;
};

// Ink model: each colour ink dims its own channel and black dims all three. With cyan at 0.5 and
// black at 0.5, red becomes 0.5 * 0.5 = 0.25. Ink values of 0 and 65535 stand for none and full
// cover.
int cmykToLabSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Transforms* t = static_cast<const Transforms*>(cargo);
    const float k = in[3] / 65535.0f;
    float rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = (1.0f - in[c] / 65535.0f) * (1.0f - k);
    cmsCIELab lab;
    cmsDoTransform(t->rgbToLab, rgb, &lab, 1);
    // A lut16 table holds Lab in the version 2 encoding, where L* 100 is 0xFF00 and not 0xFFFF.
    // The version 4 encoding here would shift every colour slightly.
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

// Inverse of cmykToLabSampler with as much black as possible. RGB (0.5, 0.25, 0.25) gives k = 0.5,
// cyan 0 and magenta and yellow (1 - 0.25 - 0.5) / 0.5 = 0.5, which the forward model turns back
// into the same RGB.
int labToCmykSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Transforms* t = static_cast<const Transforms*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    float rgb[3];
    cmsDoTransform(t->labToRgb, &lab, rgb, 1);
    // Many Lab nodes lie outside the sRGB gamut and give components below 0 or above 1. The clamp
    // keeps k and the inks within 0..1, so the casts to 16 bits cannot overflow.
    for (float& v : rgb)
        v = std::min(1.0f, std::max(0.0f, v));
    const float k = 1.0f - std::max({rgb[0], rgb[1], rgb[2]});
    // Pure black has k = 1, where the division would be 0 / 0, so the colour inks are set to 0
    // there. Adding 0.5 rounds to the nearest step.
    for (int c = 0; c < 3; ++c)
        out[c] = cmsUInt16Number(65535.0f * (k < 1.0f ? (1.0f - rgb[c] - k) / (1.0f - k) : 0.0f) + 0.5f);
    out[3] = cmsUInt16Number(65535.0f * k + 0.5f);
    return 1;
}

int rgbToLabSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Transforms* t = static_cast<const Transforms*>(cargo);
    const float rgb[3] = {in[0] / 65535.0f, in[1] / 65535.0f, in[2] / 65535.0f};
    cmsCIELab lab;
    cmsDoTransform(t->rgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

int labToRgbSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Transforms* t = static_cast<const Transforms*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    float rgb[3];
    cmsDoTransform(t->labToRgb, &lab, rgb, 1);
    // Clamped for the same reason as in labToCmykSampler: a node outside the gamut must not wrap
    // around in 16 bits.
    for (int c = 0; c < 3; ++c)
        out[c] = cmsUInt16Number(65535.0f * std::min(1.0f, std::max(0.0f, rgb[c])) + 0.5f);
    return 1;
}

// The profile's bytes as Little CMS saves them, loaded as a program profile.
KsColorProfileRef savedProfile(cmsHPROFILE handle)
{
    // The first call has no buffer and only reports the size; the second fills a buffer of that
    // size. The handle stays open and is still the caller's to close.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(handle, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(handle, bytes.data(), &size);
    KsColorProfileRef profile(new KsColorProfile);
    profile->loadFromMemory(bytes.constData(), unsigned(bytes.size()));
    return profile;
}

void describe(cmsHPROFILE handle, const char* description)
{
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(handle, cmsSigProfileDescriptionTag, text);
    // cmsWriteTag keeps its own copy of the text, so it can be freed at once.
    cmsMLUfree(text);
}

// Returns a pipeline of one table, which the caller frees. The sampler runs inside this call, once
// for each of points^inputs nodes, so the transforms in t are not needed by the result.
cmsPipeline* clutPipeline(int points, int inputs, int outputs, cmsSAMPLER16 sampler, Transforms& t)
{
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, cmsUInt32Number(inputs), cmsUInt32Number(outputs));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(points), cmsUInt32Number(inputs),
                                            cmsUInt32Number(outputs), nullptr);
    cmsStageSampleCLut16bit(clut, sampler, &t, 0);
    // The pipeline takes over the stage here, so freeing the pipeline frees the table too.
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    return pipeline;
}

} // namespace

KsColorProfileRef syntheticCmykProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The initialisers follow the field order: Lab to RGB comes before RGB to Lab. Relative
    // colorimetric puts sRGB white at L* 100, so no ink at all comes out as the white of the PCS.
    Transforms t{nullptr, cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0),
                 cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(cmyk, 2.1);
    cmsSetDeviceClass(cmyk, cmsSigOutputClass);
    cmsSetColorSpace(cmyk, cmsSigCmykData);
    cmsSetPCS(cmyk, cmsSigLabData);
    // The grid is coarser for four inks because the node count grows with the power of the inputs:
    // 9^4 = 6561 nodes against 17^3 = 4913. A grid of 17 for CMYK would need 83521.
    cmsPipeline* aToB = clutPipeline(9, 4, 3, cmykToLabSampler, t);
    cmsPipeline* bToA = clutPipeline(17, 3, 4, labToCmykSampler, t);
    // One table serves the perceptual, relative colorimetric and saturation tags, so these intents
    // give the same colours. Each write stores a copy, which leaves the pipeline to be freed
    // below.
    for (cmsTagSignature sig : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag})
        cmsWriteTag(cmyk, sig, aToB);
    for (cmsTagSignature sig : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag})
        cmsWriteTag(cmyk, sig, bToA);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Test CMYK");
    cmsWriteTag(cmyk, cmsSigProfileDescriptionTag, text);
    cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(cmyk, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(cmyk, bytes.data(), &size);
    cmsMLUfree(text);
    cmsPipelineFree(aToB);
    cmsPipelineFree(bToA);
    cmsCloseProfile(cmyk);
    cmsDeleteTransform(t.labToRgb);
    cmsDeleteTransform(t.rgbToLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    KsColorProfileRef profile(new KsColorProfile);
    profile->loadFromMemory(bytes.constData(), unsigned(bytes.size()));
    return profile;
}

KsColorProfileRef syntheticRgbTableProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    Transforms t{nullptr, cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0),
                 cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE table = cmsCreateProfilePlaceholder(nullptr);
    // Version 2: its tables are lut16 tags, which take a lone table
    // (version 4's lutAtoB tags want curves around it).
    cmsSetProfileVersion(table, 2.1);
    cmsSetDeviceClass(table, cmsSigDisplayClass);
    cmsSetColorSpace(table, cmsSigRgbData);
    cmsSetPCS(table, cmsSigLabData);
    cmsPipeline* aToB = clutPipeline(17, 3, 3, rgbToLabSampler, t);
    cmsPipeline* bToA = clutPipeline(17, 3, 3, labToRgbSampler, t);
    // There is no saturation tag; Little CMS falls back to the 0 tag for a missing intent, which
    // holds the same table.
    for (cmsTagSignature sig : {cmsSigAToB0Tag, cmsSigAToB1Tag})
        cmsWriteTag(table, sig, aToB);
    for (cmsTagSignature sig : {cmsSigBToA0Tag, cmsSigBToA1Tag})
        cmsWriteTag(table, sig, bToA);
    describe(table, "Test RGB tables");
    cmsWriteTag(table, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // Must come before cmsCloseProfile, as it saves from the open handle.
    KsColorProfileRef profile = savedProfile(table);
    cmsPipelineFree(aToB);
    cmsPipelineFree(bToA);
    cmsCloseProfile(table);
    cmsDeleteTransform(t.labToRgb);
    cmsDeleteTransform(t.rgbToLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return profile;
}

KsColorProfileRef blackScaledRgbProfile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // The sRGB curve scaled by 0.98 and lifted by 0.02, as the parametric
    // curve of type 5: Y = (a X + b)^g + e from X = d, c X + f below; the
    // scale goes inside the power as 0.98^(1/g).
    const double lift = 0.02, inside = std::pow(0.98, 1.0 / 2.4);
    // Check at the ends: X = 1 gives a + b = inside, and inside^2.4 + 0.02 = 0.98 + 0.02 = 1, so
    // white stays. X = 0 takes the linear part and gives 0.02. Both parts need the lift, or the
    // curve would jump at 0.04045.
    const double parameters[7] = {2.4, inside / 1.055, inside * 0.055 / 1.055, 0.98 / 12.92, 0.04045, lift, lift};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 5, parameters);
    // The three channels share one curve, so it is freed only once.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE handle = cmsCreateRGBProfile(&white, &primaries, curves);
    describe(handle, "Test RGB with black at 2%");
    KsColorProfileRef profile = savedProfile(handle);
    cmsCloseProfile(handle);
    cmsFreeToneCurve(curve);
    return profile;
}

// Joins the APP2 "ICC_PROFILE" segments of a JPEG in their sequence order.
KsColorProfileRef sampleCmykProfile()
{
    const QString path = samplePath(QStringLiteral("jpeg/Multiple_ICC_segments_CMYK.jpg"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray jpeg = file.readAll();
    // Keyed by sequence number, so segments stored out of order are still joined in the right
    // order.
    std::map<int, QByteArray> parts;
    // Skips the two-byte start-of-image marker, which has no length field.
    int at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        // The length counts its own two bytes but not the marker. A length of 16 means 14 bytes of
        // body and the next segment 18 bytes on.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // After start of scan comes compressed image data, which can't be walked by segment
        // lengths.
        if (marker == 0xDA)
            break;
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        // The explicit 12 keeps the closing zero byte in the compared name. Byte 12 is the
        // sequence number and byte 13 the segment count, so profile data starts at 14.
        if (marker == 0xE2 && body.startsWith(QByteArray("ICC_PROFILE\0", 12)))
            parts[uchar(body[12])] = body.mid(14);
        at += 2 + length;
    }
    QByteArray icc;
    for (const auto& part : parts)
        icc += part.second;
    if (icc.isEmpty())
        return nullptr;
    KsColorProfileRef profile(new KsColorProfile);
    profile->loadFromMemory(icc.constData(), unsigned(icc.size()));
    return profile;
}

KsColorProfileRef fileProfile(const QString& path)
{
    if (!QFile::exists(path))
        return nullptr;
    KsColorProfileRef profile(new KsColorProfile);
    profile->loadFromFile(path);
    return profile;
}

// The format must be a float one, and values must hold count pixels of it. Unlike the two
// conversions with internal RGB, this uses a fixed intent and no flags.
std::vector<Lab> profileToLab(const KsColorProfile& profile, int lcmsFormat, const std::vector<float>& values, int count)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(profile.handle(), cmsUInt32Number(lcmsFormat), lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    // Lab has the layout of three doubles that TYPE_Lab_DBL writes, so the transform fills the
    // vector directly.
    std::vector<Lab> out(static_cast<size_t>(count));
    cmsDoTransform(t, values.data(), out.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    return out;
}

std::vector<float> internalToProfile(const KsColorProfile& profile, int lcmsFormat, const std::vector<float>& rgb,
                                     int count, int intent)
{
    // Extra channels take up room in each pixel too: a format with 3 colours and 1 extra needs 4
    // floats per pixel, or 40 for 10 pixels.
    const int channels = T_CHANNELS(cmsUInt32Number(lcmsFormat)) + T_EXTRA(cmsUInt32Number(lcmsFormat));
    std::vector<float> out(size_t(count) * size_t(channels));
    cmsHTRANSFORM t = cmsCreateTransform(KsColorProfile::internalLinearRGB()->handle(), TYPE_RGB_FLT, profile.handle(),
                                         cmsUInt32Number(lcmsFormat), ksLcmsIntent(intent), ksTransformFlags(true));
    cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    return out;
}

double deltaE2000(const Lab& a, const Lab& b)
{
    const cmsCIELab x{a[0], a[1], a[2]}, y{b[0], b[1], b[2]};
    // The three weights of 1 leave the lightness, chroma and hue terms unscaled.
    return cmsCIE2000DeltaE(&x, &y, 1.0, 1.0, 1.0);
}

std::vector<float> profileToInternal(const KsColorProfile& profile, int lcmsFormat, const std::vector<float>& values,
                                     int count, int intent)
{
    // The output is plain RGB, three floats per pixel, whatever channels the input format has.
    std::vector<float> out(size_t(count) * 3);
    cmsHTRANSFORM t = cmsCreateTransform(profile.handle(), cmsUInt32Number(lcmsFormat),
                                         KsColorProfile::internalLinearRGB()->handle(), TYPE_RGB_FLT,
                                         ksLcmsIntent(intent), ksTransformFlags(true));
    cmsDoTransform(t, values.data(), out.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    return out;
}
