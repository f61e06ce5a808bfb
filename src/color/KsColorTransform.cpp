/*
 * Sets up and runs conversions between internal pixels and a colour profile. A set-up resets the
 * record, checks the profiles and creates a Little CMS transform. The direct path keeps that
 * transform, while the others sample it into tables and free it. Most set-ups end by installing a
 * converter, which transform() then calls through run(); the display set-up raises a flag instead
 * and is used through transformViaTable(). Since reset() detaches first, what a set-up writes
 * stays out of records held by other handles. The closing functions derive an RGB to XYZ matrix
 * from primaries.
 */
#include "color/KsColorTransform.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "numerics/KsPointF.h"
#include "pixel/KsWhitePoint.h"
#include "color/KsColorConverters.h"
#include "color/KsFromInternalConverters.h"
#include "color/KsLut1x4.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"
#include "color/KsRGBPrimaries.h"
#include "color/KsTableSampling.h"

#include <cmath>
#include <lcms2.h>

namespace {

// The profile side is always described to Little CMS as float.
cmsUInt32Number profileFormat(int pixelFormat)
{
    switch (pixelFormat) {
    case KsColorTransform::Gray:
        return TYPE_GRAY_FLT;
    case KsColorTransform::RGB:
        return TYPE_RGB_FLT;
    case KsColorTransform::CMYK:
        return TYPE_CMYK_FLT;
    case KsColorTransform::Lab:
        return TYPE_Lab_FLT;
    // setPixelFormat() stores its argument unchecked, so a bad format shows up here, when a set-up
    // asks for the layout.
    default:
        throw KsEx("KsColorTransform::Invalid pixel format");
    }
}

// Owns a Little CMS transform for the length of a set-up.
struct TransformHolder
{
    explicit TransformHolder(cmsHTRANSFORM h) : handle(h) {}
    ~TransformHolder()
    {
        if (handle)
            cmsDeleteTransform(handle);
    }
    // A copy would delete the same handle a second time.
    TransformHolder(const TransformHolder&) = delete;
    TransformHolder& operator=(const TransformHolder&) = delete;
    cmsHTRANSFORM handle;
};

// 33 nodes per axis make 32 intervals and 33 x 33 x 33 = 35937 nodes. markGamut() walks the
// display table with this same count, so the two have to change together.
const int kTableNodes = 33;
const int kGrayEntries = 256;
const int kCmykNodes = 17;

float distance3(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

uint32_t ksLcmsIntent(int intent)
{
    switch (intent) {
    case 1:
        return INTENT_RELATIVE_COLORIMETRIC;
    case 2:
        return INTENT_ABSOLUTE_COLORIMETRIC;
    case 3:
        return INTENT_SATURATION;
    default:
        return INTENT_PERCEPTUAL;
    }
}

uint32_t ksTransformFlags(bool blackPointCompensation)
{
    // The cache of a Little CMS transform is state that changes during conversion. Without it, one
    // kept transform can serve several threads.
    uint32_t flags = cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC;
    if (blackPointCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    return flags;
}

KsColorTransform::KsColorTransform() : d(new KsColorTransformData) {}
KsColorTransform::KsColorTransform(const KsColorTransform& other) = default;
KsColorTransform& KsColorTransform::operator=(const KsColorTransform& other) = default;
KsColorTransform::~KsColorTransform() = default;

// Called before a setter or reset() writes, so other handles keep the old record. The copy
// includes the tables, which makes the first change to a shared handle costly once it is set up.
void KsColorTransform::detach()
{
    if (d->currentRefCount() > 1)
        d = new KsColorTransformData(*d);
}

// The setters store a value and rebuild nothing: tables and converter of an earlier set-up stay in
// place until the next init call or reset().
void KsColorTransform::setPixelFormat(int format) { detach(); d->pixelFormat = format; }
void KsColorTransform::setHasAlpha(bool alpha) { detach(); d->hasAlpha = alpha; }
void KsColorTransform::setDataType(int type) { detach(); d->dataType = type; }
void KsColorTransform::setLinear(bool linear) { detach(); d->linear = linear ? 1 : 0; }
void KsColorTransform::setProfile(const KsColorProfileRef& profile)
{
    detach();
    // With null replaced by the null profile, the set-ups can call d->profile->isValid() without a
    // pointer test.
    d->profile = profile ? profile : KsColorProfile::nullProfile();
}
void KsColorTransform::setIntent(int intent) { detach(); d->intent = intent; }
void KsColorTransform::setBlackPointCompensation(bool on) { detach(); d->blackPointCompensation = on; }

void KsColorTransform::reset()
{
    detach();
    d->reset();
}

// The display set-up installs no converter and is recognised by its flag; run() still throws for
// such a transform.
bool KsColorTransform::isValid() const { return d->converter != nullptr || d->displayTable; }

void KsColorTransform::initFromInternal()
{
    if (d->linear)
        initFromInternalDirect();
    else
        initFromInternalSampled();
}

void KsColorTransform::initToInternal()
{
    if (d->linear)
        initToInternalDirect();
    else
        initToInternalSampled();
}

void KsColorTransform::initFromInternalDirect() { initDirect(true); }
void KsColorTransform::initToInternalDirect() { initDirect(false); }
void KsColorTransform::initFromInternalSampled() { initSampled(true); }
void KsColorTransform::initToInternalSampled() { initSampled(false); }

static KsEx unableFor(const KsColorProfileRef& profile)
{
    return KsEx(KsColorTransform::tr("Unable to create color transform for profile [%1]").arg(profile->description()));
}

void KsColorTransform::initDirect(bool fromInternal)
{
    // Resetting before the checks means that a set-up which throws leaves the handle invalid
    // instead of still converting with its former settings.
    reset();
    cmsUInt32Number format = profileFormat(d->pixelFormat);
    // The extra channel makes Little CMS step over the alpha sample. It does not copy it, as
    // cmsFLAGS_COPY_ALPHA is not set, so alpha is left to the alpha converters chosen below.
    if (d->hasAlpha)
        format |= EXTRA_SH(1);
    if (!d->profile->isValid())
        throw unableFor(d->profile);
    const KsColorProfileRef internal = KsColorProfile::internalLinearRGB();
    const cmsUInt32Number intent = ksLcmsIntent(d->intent);
    const cmsUInt32Number flags = ksTransformFlags(d->blackPointCompensation);
    cmsHTRANSFORM handle =
        fromInternal ? cmsCreateTransform(internal->handle(), TYPE_RGBA_FLT, d->profile->handle(), format, intent, flags)
                     : cmsCreateTransform(d->profile->handle(), format, internal->handle(), TYPE_RGBA_FLT, intent, flags);
    if (!handle)
        throw unableFor(d->profile);
    // From here the shared pointer owns the handle. Detached copies of the record share it, and
    // the last one to go deletes it.
    d->keptTransform = std::shared_ptr<void>(handle, cmsDeleteTransform);
    const bool gray = d->pixelFormat == Gray;
    if (fromInternal)
        d->converter = !d->hasAlpha ? ksDirectFromInternal : gray ? ksDirectFromInternalGrayAlpha : ksDirectFromInternalAlpha;
    else
        d->converter = !d->hasAlpha ? ksDirectToInternal : gray ? ksDirectToInternalGrayAlpha : ksDirectToInternalAlpha;
}

void KsColorTransform::initSampled(bool fromInternal)
{
    reset();
    const cmsUInt32Number format = profileFormat(d->pixelFormat);
    if (!d->profile->isValid())
        throw unableFor(d->profile);
    // The axes of the sampled tables carry the square root of linear light, which the converters
    // compute before a lookup. A linear 64 on the 0..256 scale becomes 0.25 and then coordinate
    // 0.5, so half of the nodes serve the darkest quarter.
    const KsColorProfileRef internal = KsColorProfile::internalGamma2RGB();
    const cmsUInt32Number intent = ksLcmsIntent(d->intent);
    const cmsUInt32Number flags = ksTransformFlags(d->blackPointCompensation);
    TransformHolder transform(
        fromInternal ? cmsCreateTransform(internal->handle(), TYPE_RGB_FLT, d->profile->handle(), format, intent, flags)
                     : cmsCreateTransform(d->profile->handle(), format, internal->handle(), TYPE_RGB_FLT, intent, flags));
    if (!transform.handle)
        throw unableFor(d->profile);
    if (fromInternal) {
        sampleFromInternal(transform.handle);
        // Installed last, so a sampling step that throws leaves isValid() false.
        d->converter = ksSampledFromInternalConverter(d->pixelFormat, d->hasAlpha, d->dataType);
    } else {
        sampleToInternal(transform.handle);
        d->converter = ksSampledToInternalConverter(d->pixelFormat, d->hasAlpha, d->dataType);
    }
}

// Tables toward the internal space are indexed by the normalised profile
// samples; Lab coordinates reach Little CMS as L*, a*, b*.
void KsColorTransform::sampleToInternal(void* transform)
{
    switch (d->pixelFormat) {
    case Gray: {
        auto table = std::make_unique<KsLut1x4>(kGrayEntries);
        ksSampleTable1x3(transform, *table, 1.0f, 1.0f);
        d->lut1D = std::move(table);
        break;
    }
    case CMYK: {
        auto table = std::make_unique<KsLut4x4>(kCmykNodes);
        // Little CMS takes float CMYK as ink percentages, so coordinate 0.5 is evaluated as 50.
        ksSampleTable4x3(transform, *table, 100.0f, 1.0f);
        d->clut4D = std::move(table);
        break;
    }
    default: {
        auto table = std::make_unique<KsLut3x4>(kTableNodes);
        const KsChannelMap in = d->pixelFormat == Lab ? KsChannelMap::unitToLab() : KsChannelMap::uniform(1.0f);
        ksSampleTable3x3(transform, *table, in, KsChannelMap::uniform(1.0f));
        d->clut3D = std::move(table);
        break;
    }
    }
}

void KsColorTransform::sampleFromInternal(void* transform)
{
    if (d->pixelFormat == Gray) {
        auto table = std::make_unique<KsLut3x1>(kTableNodes);
        ksSampleTable3x1(transform, *table, 1.0f, 1.0f);
        d->clut3Dto1 = std::move(table);
        return;
    }
    auto table = std::make_unique<KsLut3x4>(kTableNodes);
    // The factor 0.01 turns ink percentages into table values: 75 is stored as 0.75. All four
    // values of a node are inks here, so none is free for a gamut flag.
    if (d->pixelFormat == CMYK)
        ksSampleTable3x4(transform, *table, 1.0f, 0.01f);
    else if (d->pixelFormat == Lab)
        ksSampleTable3x3(transform, *table, KsChannelMap::uniform(1.0f), KsChannelMap::labToUnit());
    else
        ksSampleTable3x3(transform, *table, 1.0f, 1.0f);
    d->clut3D = std::move(table);
}

void KsColorTransform::initDisplay(const KsColorProfileRef& proof)
{
    reset();
    const cmsUInt32Number format = profileFormat(d->pixelFormat);
    // The display table holds three colour values and the gamut flag.
    if (d->pixelFormat != RGB)
        throw KsEx("KsColorTransform::Invalid pixel format");
    if (!d->profile->isValid())
        throw unableFor(d->profile);
    const bool proofValid = proof && proof->isValid();
    const bool softProof = proofValid && proof->canProof(d->intent);
    if (proofValid && !softProof)
        KsMessageLog::warning(tr("Soft proofing not possible for profile [%1]").arg(proof->description()));
    cmsUInt32Number flags = ksTransformFlags(d->blackPointCompensation);
    if (softProof)
        flags |= cmsFLAGS_SOFTPROOFING;
    const KsColorProfileRef internal = KsColorProfile::internalGamma2RGB();
    // Without the soft-proofing flag Little CMS builds an ordinary transform and leaves the proof
    // profile out, so the handle can be passed in both cases.
    const cmsHPROFILE proofHandle = proofValid ? proof->handle() : nullptr;
    auto create = [&](cmsUInt32Number withFlags) {
        return cmsCreateProofingTransform(internal->handle(), TYPE_RGB_FLT, d->profile->handle(), format, proofHandle,
                                          ksLcmsIntent(d->intent), INTENT_ABSOLUTE_COLORIMETRIC, withFlags);
    };
    {
        TransformHolder transform(create(flags));
        if (!transform.handle)
            throw unableFor(d->profile);
        auto table = std::make_unique<KsLut3x4>(kTableNodes);
        ksSampleTable3x3(transform.handle, *table, 1.0f, 1.0f);
        d->clut3D = std::move(table);
    }
    // The table is usable from this point. What follows adds only the gamut flag, so a failure
    // there is logged and not thrown.
    d->displayTable = true;
    if (!softProof)
        return;
    TransformHolder gamut(create(flags | cmsFLAGS_GAMUTCHECK));
    if (!gamut.handle) {
        KsMessageLog::warning(tr("Failed to enable gamut check"));
        return;
    }
    cmsUInt16Number alarm[cmsMAXCHANNELS] = {128, 128, 96};
    cmsSetAlarmCodesTHR(cmsGetTransformContextID(gamut.handle), alarm);
    markGamut(gamut.handle);
}

// Little CMS writes -1 into every channel of an out-of-gamut float pixel;
// transforms that paint the alarm colour instead are recognised by it
// (within 0.01, and unlike the proofed colour).
void KsColorTransform::markGamut(void* gamutTransform)
{
    KsAlignedArray<float> results;
    ksEvaluateTableNodes(gamutTransform, kTableNodes, 3, KsChannelMap::uniform(1.0f), 3, results);
    const float alarm[3] = {128.0f / 255.0f, 128.0f / 255.0f, 96.0f / 255.0f};
    // g moves on by three floats per node with k running fastest, so the results have to lie in
    // the order of these loops.
    const float* g = results.data();
    for (int i = 0; i < kTableNodes; ++i)
        for (int j = 0; j < kTableNodes; ++j)
            for (int k = 0; k < kTableNodes; ++k, g += 3) {
                float m[4];
                const float* node = d->clut3D->node(i, j, k);
                for (int c = 0; c < 4; ++c)
                    m[c] = node[c];
                float clamped[3];
                // Float results can lie outside 0..1 and are clamped before the comparison with
                // the alarm colour. A NaN fails the first test and becomes 1.
                for (int c = 0; c < 3; ++c)
                    clamped[c] = g[c] < 1.0f ? (g[c] > 0.0f ? g[c] : 0.0f) : 1.0f;
                // All three channels must be far below zero, so a colour with a single negative
                // channel does not count as marked.
                const bool marked = g[0] <= -0.5f && g[1] <= -0.5f && g[2] <= -0.5f;
                const bool alarmed = distance3(clamped, alarm) < 0.01f && distance3(clamped, m) > 0.01f;
                // 0 means out of gamut, 1 in gamut. The converters test the interpolated flag
                // against 0.125, so a warning appears where nodes flagged 1 carry at most an
                // eighth of the weight.
                m[3] = marked || alarmed ? 0.0f : 1.0f;
                d->clut3D->setNode(i, j, k, m);
            }
}

void KsColorTransform::initRgbToRgb(const KsColorProfileRef& source, const KsColorProfileRef& destination)
{
    reset();
    auto failure = [&] {
        return KsEx(tr("Unable to create RGB-to-RGB transform [src=%1 and dst=%2]")
                        .arg(source ? source->description() : KsColorProfile::nullProfile()->description(),
                             destination ? destination->description() : KsColorProfile::nullProfile()->description()));
    };
    if (!source || !source->isValid() || !destination || !destination->isValid())
        throw failure();
    // Intent and black-point compensation come from the record; its own profile, pixel format,
    // alpha and data type play no part here.
    TransformHolder transform(cmsCreateTransform(source->handle(), TYPE_RGB_FLT, destination->handle(), TYPE_RGB_FLT,
                                                 ksLcmsIntent(d->intent), ksTransformFlags(d->blackPointCompensation)));
    if (!transform.handle)
        throw failure();
    auto table = std::make_unique<KsLut3x4>(kTableNodes);
    ksSampleTable3x3(transform.handle, *table, 1.0f, 1.0f);
    d->clut3D = std::move(table);
    d->converter = ksRgbToRgbConverter();
}

void KsColorTransform::run(const void* src, void* dst, int32_t count) const
{
    // The overloads of transform() drop their pointer types on the way here, so the caller has to
    // pass buffers that fit the direction, format and data type of the last set-up.
    if (!d->converter)
        throw KsEx("KsColorTransform: Forgot to initialize before transform!");
    d->converter(*d, src, dst, count);
}

void KsColorTransform::transform(const KsPixel* src, void* dst, int32_t count) const { run(src, dst, count); }
void KsColorTransform::transform(const void* src, KsPixel* dst, int32_t count) const { run(src, dst, count); }
void KsColorTransform::transform(const void* src, void* dst, int32_t count) const { run(src, dst, count); }

void KsColorTransform::transformViaTable(const KsPixel* src, KsPixel* dst, int32_t count, const KsPixel* warning) const
{
    // Other set-ups fill clut3D too, so the table alone does not prove that it was built for the
    // display.
    if (!d->displayTable || !d->clut3D)
        throw KsEx("KsColorTransform: transformViaTable needs the display set-up");
    ksInternalToDisplay(src, dst, count, *d->clut3D, warning);
}

namespace {

// Chromaticity to XYZ at Y = 1; p.y must not be zero. For x = 0.3127, y = 0.3290 this gives X =
// 0.9505 and Z = 0.3583 / 0.3290 = 1.0891.
void xyzOf(const KsPointF& p, double out[3])
{
    out[0] = p.x / p.y;
    out[1] = 1.0;
    out[2] = (1.0 - p.x - p.y) / p.y;
}

// Solves m s = w for a 3 x 3 matrix by Cramer's rule.
void solve3(const double m[9], const double w[3], double s[3])
{
    auto det = [](const double a[9]) {
        return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
               a[2] * (a[3] * a[7] - a[4] * a[6]);
    };
    // Three primaries on one line make this zero and the quotients infinite or NaN, so they have
    // to span a triangle.
    const double d = det(m);
    for (int c = 0; c < 3; ++c) {
        double a[9];
        // Column c of the row-major matrix is replaced by w: for c = 1, elements 1, 4 and 7 become
        // w[0], w[1] and w[2].
        for (int i = 0; i < 9; ++i)
            a[i] = i % 3 == c ? w[i / 3] : m[i];
        s[c] = det(a) / d;
    }
}

} // namespace

KsMatrix ksRgbToXyzD50Matrix(const KsRGBPrimaries& primaries)
{
    double r[3], g[3], b[3], w[3], m[9], s[3];
    xyzOf(primaries.red(), r);
    xyzOf(primaries.green(), g);
    xyzOf(primaries.blue(), b);
    xyzOf(primaries.white(), w);
    for (int i = 0; i < 3; ++i) {
        m[3 * i] = r[i];
        m[3 * i + 1] = g[i];
        m[3 * i + 2] = b[i];
    }
    solve3(m, w, s);
    KsMatrix scaled(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            scaled(i, j) = float(m[3 * i + j] * s[j]);
    const KsPixelXYZ white(float(w[0]), 1.0f, float(w[2]));
    // The right-hand factor acts first on a column vector: RGB to XYZ, then the change of white.
    return ksAdaptationMatrix(white, whitePointD50()) * scaled;
}
