/*
 * Puts many pixel conversions behind one function signature, so a set-up can install any of them
 * and callers need not know the sample types. The sampled converters are typed wrappers held in
 * tables indexed by pixel format, data type and alpha; each reads its lookup table from the
 * transform record, which must be filled first. The direct converters rescale samples through a
 * scratch buffer, run the record's kept Little CMS transform under its lock and rescale the
 * result, treating profile-side samples as floats.
 */
#include "color/KsColorConverters.h"

#include "core/KsCriticalSectionLocker.h"
#include "color/KsConverterScratch.h"
#include "color/KsFromInternalConverters.h"
#include "color/KsLut1x4.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"
#include "color/KsToInternalConverters.h"

#include <lcms2.h>

namespace {

// Restores the types the shared signature erases: S is the profile-side sample, A the alpha flag.
// The table pointer is dereferenced without a test, so lut1D must be set before this runs; the
// wrappers below depend on their own tables in the same way.
template <typename S, bool A>
void grayTo(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksGrayToInternal<S, A>(static_cast<const S*>(src), static_cast<KsPixel*>(dst), n, *d.lut1D);
}
template <typename S, bool A>
void colorTo(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksColorToInternal<S, A>(static_cast<const S*>(src), static_cast<KsPixel*>(dst), n, *d.clut3D);
}
template <typename S, bool A>
void cmykTo(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksCmykToInternal<S, A>(static_cast<const S*>(src), static_cast<KsPixel*>(dst), n, *d.clut4D);
}
template <typename S, bool A>
void grayFrom(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksInternalToGray<S, A>(static_cast<const KsPixel*>(src), static_cast<S*>(dst), n, *d.clut3Dto1);
}
template <typename S, bool A>
void colorFrom(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksInternalToColor<S, A>(static_cast<const KsPixel*>(src), static_cast<S*>(dst), n, *d.clut3D, nullptr);
}
template <typename S, bool A>
void cmykFrom(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksInternalToCmyk<S, A>(static_cast<const KsPixel*>(src), static_cast<S*>(dst), n, *d.clut3D);
}

void rgbToRgb(const KsColorTransformData& d, const void* src, void* dst, int32_t n)
{
    ksRgb8ToRgb8(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), n, *d.clut3D);
}

// Row: data type 0..2; column: without, with alpha.
using Family = KsColorConverter[3][2];

// The initialiser order must match the indexing in choose: rows uint8_t, uint16_t, float for data
// types 0, 1, 2, and without alpha before with alpha.
#define KS_FAMILY(name)                                                                          \
    {{name<uint8_t, false>, name<uint8_t, true>}, {name<uint16_t, false>, name<uint16_t, true>}, \
     {name<float, false>, name<float, true>}}

const Family kGrayTo = KS_FAMILY(grayTo);
const Family kColorTo = KS_FAMILY(colorTo);
const Family kCmykTo = KS_FAMILY(cmykTo);
const Family kGrayFrom = KS_FAMILY(grayFrom);
const Family kColorFrom = KS_FAMILY(colorFrom);
const Family kCmykFrom = KS_FAMILY(cmykFrom);

// The range test comes first because both numbers index arrays directly. Format 2, data type 1
// with alpha, for example, gives the uint16_t, true instance of the third family.
KsColorConverter choose(const Family* families[4], int pixelFormat, bool hasAlpha, int dataType)
{
    if (pixelFormat < 0 || pixelFormat > 3 || dataType < 0 || dataType > 2)
        return nullptr;
    return (*families[pixelFormat])[dataType][hasAlpha ? 1 : 0];
}

// Little CMS value = profile-side sample (0..256) x scale + offset.
struct SideScale
{
    int channels;
    float scale[4];
    float offset[4];
    float inverse[4];
};

// Each inverse is the reciprocal of its scale, so directFrom undoes what directTo applies. For
// Lab, a stored a* of 256 becomes 256 x 255 / 256 - 128 = 127, and going back (127 + 128) x 256 /
// 255 is 256 again.
SideScale sideScale(int pixelFormat)
{
    const float u = 1.0f / 256.0f;
    switch (pixelFormat) {
    case 0:
        return {1, {u}, {0}, {256.0f}};
    case 2:
        return {4, {100 * u, 100 * u, 100 * u, 100 * u}, {0, 0, 0, 0}, {2.56f, 2.56f, 2.56f, 2.56f}};
    case 3:
        return {3, {100 * u, 255 * u, 255 * u}, {0, -128, -128}, {2.56f, 256.0f / 255.0f, 256.0f / 255.0f}};
    default:
        return {3, {u, u, u}, {0, 0, 0}, {256.0f, 256.0f, 256.0f}};
    }
}

void doTransform(const KsColorTransformData& d, const void* in, void* out, int32_t count)
{
    // Threads sharing a record take turns here; the scaling loops in the callers run outside the
    // lock.
    KsCriticalSectionLocker hold(d.lock);
    cmsDoTransform(d.keptTransform.get(), in, out, cmsUInt32Number(count));
}

// Alpha is read from src again after the transform has written dst, so with alpha the two buffers
// must not overlap. The kept transform must take four floats a pixel and write pixels of the
// stride computed below, alpha slot included.
void directFrom(const KsColorTransformData& d, const void* src, void* dst, int32_t count, bool alpha)
{
    if (count <= 0)
        return;
    const KsPixel* in = static_cast<const KsPixel*>(src);
    float* scratch = ksConverterScratch(size_t(count) * 4);
    for (int32_t i = 0; i < count; ++i) {
        scratch[4 * i] = in[i].r * 0.00390625f;
        scratch[4 * i + 1] = in[i].g * 0.00390625f;
        scratch[4 * i + 2] = in[i].b * 0.00390625f;
        scratch[4 * i + 3] = in[i].a;
    }
    doTransform(d, scratch, dst, count);
    const SideScale side = sideScale(d.pixelFormat);
    const int stride = side.channels + (alpha ? 1 : 0);
    float* out = static_cast<float*>(dst);
    for (int32_t i = 0; i < count; ++i, out += stride) {
        for (int k = 0; k < side.channels; ++k)
            out[k] = (out[k] - side.offset[k]) * side.inverse[k];
        if (alpha)
            out[side.channels] = in[i].a;
    }
}

void directTo(const KsColorTransformData& d, const void* src, void* dst, int32_t count, bool alpha)
{
    if (count <= 0)
        return;
    const SideScale side = sideScale(d.pixelFormat);
    const int stride = side.channels + (alpha ? 1 : 0);
    const float* in = static_cast<const float*>(src);
    float* scratch = ksConverterScratch(size_t(count) * size_t(stride));
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < stride; ++k) {
            // Alpha goes into the scratch unscaled only to keep its layout equal to the source;
            // the pixel's alpha is taken from the source at the end.
            const float v = in[i * stride + k];
            scratch[i * stride + k] = k < side.channels ? v * side.scale[k] + side.offset[k] : v;
        }
    KsPixel* out = static_cast<KsPixel*>(dst);
    doTransform(d, scratch, out, count);
    for (int32_t i = 0; i < count; ++i) {
        out[i].r *= 256.0f;
        out[i].g *= 256.0f;
        out[i].b *= 256.0f;
        out[i].a = alpha ? in[i * stride + side.channels] : 256.0f;
    }
}

} // namespace

KsColorConverter ksSampledToInternalConverter(int pixelFormat, bool hasAlpha, int dataType)
{
    // Lab, format 3, shares the three-channel family with RGB; both read clut3D, so only the
    // table's contents differ.
    const Family* families[4] = {&kGrayTo, &kColorTo, &kCmykTo, &kColorTo};
    return choose(families, pixelFormat, hasAlpha, dataType);
}

KsColorConverter ksSampledFromInternalConverter(int pixelFormat, bool hasAlpha, int dataType)
{
    const Family* families[4] = {&kGrayFrom, &kColorFrom, &kCmykFrom, &kColorFrom};
    return choose(families, pixelFormat, hasAlpha, dataType);
}

KsColorConverter ksRgbToRgbConverter() { return rgbToRgb; }

void ksDirectFromInternal(const KsColorTransformData& d, const void* src, void* dst, int32_t count)
{
    directFrom(d, src, dst, count, false);
}
void ksDirectFromInternalAlpha(const KsColorTransformData& d, const void* src, void* dst, int32_t count)
{
    directFrom(d, src, dst, count, true);
}
// Runs the same code as the plain alpha form: the channel count comes from the record's pixel
// format, where 0 gives one gray sample plus alpha.
void ksDirectFromInternalGrayAlpha(const KsColorTransformData& d, const void* src, void* dst, int32_t count)
{
    directFrom(d, src, dst, count, true);
}
void ksDirectToInternal(const KsColorTransformData& d, const void* src, void* dst, int32_t count)
{
    directTo(d, src, dst, count, false);
}
void ksDirectToInternalAlpha(const KsColorTransformData& d, const void* src, void* dst, int32_t count)
{
    directTo(d, src, dst, count, true);
}
void ksDirectToInternalGrayAlpha(const KsColorTransformData& d, const void* src, void* dst, int32_t count)
{
    directTo(d, src, dst, count, true);
}
