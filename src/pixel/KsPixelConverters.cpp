/*
 * Converts between half-float and float samples, and keeps the table of routines through which
 * callers reach these conversions. The built-in row routines let the active vector kernels do the
 * leading part of a row and finish the rest with the scalar codec, so both must give equal values.
 * The resolve functions overwrite single table entries with routines found by name, through one
 * shared lookup form. They write the global table without a lock, so they must run before other
 * threads convert anything.
 */
#include "pixel/KsPixelConverters.h"

#include "core/KsHalfFloat.h"
#include "core/KsLibrary.h"
#include "pixel/KsKernelDispatch.h"
#include "pixel/KsRowKernels.h"

#include <algorithm>
#include <dlfcn.h>

namespace {

float bitsToFloat(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

uint32_t floatToBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Scalar twins of the vector codec in KsRowKernelBodies.h, step for step.
float decodeHalf(uint16_t h)
{
    const uint32_t e = (h >> 10) & 0x1Fu;
    const int32_t m = h & 0x3FF;
    // The sign is applied to the integer, so code 0x8000 gives +0 and not -0.
    if (e == 0)
        return static_cast<float>((h & 0x8000) ? -m : m) * 5.9604644775390625e-8f;
    // Adding 112 changes the exponent bias from 15 to 127. Code 0x3C00 has e = 15, which becomes
    // 127 and decodes as 1.0; e = 31 gets no special treatment and becomes 143, the binade from
    // 65536.
    return bitsToFloat((uint32_t(h & 0x8000) << 16) | ((e + 112) << 23) | (uint32_t(m) << 13));
}

uint16_t encodeHalf(float x)
{
    const uint32_t b = floatToBits(x);
    // Every NaN is taken as infinity: adding the rounding unit to a NaN
    // whose payload fills the mantissa would carry into the sign bit.
    const uint32_t a0 = std::min(b & 0x7FFFFFFFu, 0x7F800000u);
    const uint32_t sign = (b >> 16) & 0x8000u;
    uint32_t h;
    if (a0 < 0x38800000u) {
        // Below 2^-14: a subnormal code, in units of 2^-24, rounded half
        // away from zero (1024 carries into the first normal code).
        const float y = bitsToFloat(a0) * 16777216.0f;
        const int t = ksTruncToInt(y);
        // An input of 2^-25 gives y = 0.5 and t = 0, and the half rounds up to code 1.
        h = uint32_t(t) + ((0.5f <= y - static_cast<float>(t)) ? 1u : 0u);
    } else {
        // Adding half a unit of the last kept mantissa bit rounds half away
        // from zero; magnitudes from 131008 up, infinities and NaNs
        // saturate (a NaN fails the comparison).
        const float rounded = ksMinf(bitsToFloat(a0 + 0x1000u), bitsToFloat(0x47FFFFFFu));
        // Dropping 13 bits leaves 10 mantissa bits, and the subtraction restores bias 15. For 1.0
        // the shifted value 0x1FC00 less 0x1C000 is 0x3C00; the upper bound 0x47FFFFFF gives
        // 0x7FFF, the largest code.
        h = (floatToBits(rounded) >> 13) - (112u << 10);
    }
    // h is at most 0x7FFF, so the sign bit is still free.
    return static_cast<uint16_t>(h | sign);
}

void builtin16To32(const uint16_t* src, float* dst, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    // The kernel returns how many samples it has done, and the loop goes on from there: for 10
    // samples and a return of 8 it decodes samples 8 and 9. Without a kernel table it starts at 0;
    // a count of 0 or less reaches neither path.
    for (int i = t && count > 0 ? t->halfToFloats(src, dst, count) : 0; i < count; ++i)
        dst[i] = decodeHalf(src[i]);
}

void builtin32To16(const float* src, uint16_t* dst, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    for (int i = t && count > 0 ? t->floatsToHalf(src, dst, count) : 0; i < count; ++i)
        dst[i] = encodeHalf(src[i]);
}

// A destination pixel has four floats for either plane count. With three planes the fourth float
// gets the constant alpha, decoded once before the loop; with four planes it comes from the last
// plane and the scalar loop ignores alpha.
void planarToChunky(const uint16_t* const* planes, int planeCount, uint16_t alpha, float* dst, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    const float alphaValue = decodeHalf(alpha);
    for (int i = t && count > 0 ? t->half4PlanarToChunky(planes, planeCount, alpha, dst, count) : 0; i < count;
         ++i) {
        for (int k = 0; k < planeCount; ++k)
            dst[4 * i + k] = decodeHalf(planes[k][i]);
        if (planeCount == 3)
            dst[4 * i + 3] = alphaValue;
    }
}

void chunkyToPlanar(const float* src, uint16_t* const* planes, int planeCount, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    // The source advances by four floats per pixel even for three planes, so the fourth float is
    // then skipped.
    for (int i = t && count > 0 ? t->chunkyToHalf4Planar(src, planes, planeCount, count) : 0; i < count; ++i)
        for (int k = 0; k < planeCount; ++k)
            planes[k][i] = encodeHalf(src[4 * i + k]);
}

void builtin16x4PlanarTo32x4Chunky(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, const uint16_t* p3,
                                   float* dst, int count)
{
    const uint16_t* planes[4] = {p0, p1, p2, p3};
    planarToChunky(planes, 4, 0, dst, count);
}

void builtin16x3PlanarTo32x4Chunky(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, uint16_t alpha,
                                   float* dst, int count)
{
    const uint16_t* planes[3] = {p0, p1, p2};
    planarToChunky(planes, 3, alpha, dst, count);
}

void builtin32x4ChunkyTo16x4Planar(const float* src, uint16_t* p0, uint16_t* p1, uint16_t* p2, uint16_t* p3,
                                   int count)
{
    uint16_t* planes[4] = {p0, p1, p2, p3};
    chunkyToPlanar(src, planes, 4, count);
}

void builtin32x4ChunkyTo16x3Planar(const float* src, uint16_t* p0, uint16_t* p1, uint16_t* p2, int count)
{
    uint16_t* planes[3] = {p0, p1, p2};
    chunkyToPlanar(src, planes, 3, count);
}

// The initialisers are positional and must follow the field order of KsPixelConverterSlots.
constexpr KsPixelConverterSlots kBuiltins = {
    builtin16To32,
    builtin32To16,
    px_convert16To32Carefully,
    px_convert32To16Carefully,
    builtin16x4PlanarTo32x4Chunky,
    builtin16x3PlanarTo32x4Chunky,
    builtin32x4ChunkyTo16x4Planar,
    builtin32x4ChunkyTo16x3Planar,
};

// F is deduced from the slot, so the address takes on the slot's signature without a check.
template <class F>
void resolveSlot(const KsSymbolLookup& lookup, const char* name, const QByteArray& suffix, F& slot)
{
    if (void* p = lookup(name, suffix.constData()))
        slot = reinterpret_cast<F>(p);
}

} // namespace

// A constexpr initialiser makes this constant initialisation, so the slots are filled before
// dynamic initialisers elsewhere can call through them.
KsPixelConverterSlots ksPixelConverters = kBuiltins;

void ksResetPixelConverters() { ksPixelConverters = kBuiltins; }

// This compares addresses, so a replacement routine counts as not built in even if its values are
// the same.
bool ksBuiltinHalfDecoder() { return ksPixelConverters.px_convert16To32 == builtin16To32; }

bool ksBuiltinHalfEncoder() { return ksPixelConverters.px_convert32To16 == builtin32To16; }

void ksResolvePixelConverters(const KsSymbolLookup& lookup, const QString& suffix)
{
    // Converted once and held here, because the lookups receive a pointer into its data.
    const QByteArray s = suffix.toLatin1();
    KsPixelConverterSlots& c = ksPixelConverters;
    resolveSlot(lookup, "px_convert16To32", s, c.px_convert16To32);
    resolveSlot(lookup, "px_convert32To16", s, c.px_convert32To16);
    resolveSlot(lookup, "px_convert16To32Carefully", s, c.px_convert16To32Carefully);
    resolveSlot(lookup, "px_convert32To16Carefully", s, c.px_convert32To16Carefully);
    resolveSlot(lookup, "px_convert16x4PlanarTo32x4Chunky", s, c.px_convert16x4PlanarTo32x4Chunky);
    resolveSlot(lookup, "px_convert16x3PlanarTo32x4Chunky", s, c.px_convert16x3PlanarTo32x4Chunky);
    resolveSlot(lookup, "px_convert32x4ChunkyTo16x4Planar", s, c.px_convert32x4ChunkyTo16x4Planar);
    resolveSlot(lookup, "px_convert32x4ChunkyTo16x3Planar", s, c.px_convert32x4ChunkyTo16x3Planar);
}

void ksResolvePixelConverters(void* moduleHandle, const QString& suffix)
{
    // With glibc a null handle means RTLD_DEFAULT, and dlsym would search the whole process
    // instead of one module.
    if (!moduleHandle)
        return;
    ksResolvePixelConverters(
        [moduleHandle](const char* name, const char* sfx) {
            // The joined name is a temporary that lives until dlsym returns.
            return dlsym(moduleHandle, (QByteArray(name) + sfx).constData());
        },
        suffix);
}

void ksResolvePixelConverters(const KsLibrary& module, const QString& suffix)
{
    ksResolvePixelConverters(
        [&module](const char* name, const char* sfx) -> void* {
            // The generic function pointer only carries the address; resolveSlot casts it to the
            // slot's real type before it is called.
            void (*routine)() = nullptr;
            return module.resolve(name, sfx, routine) ? reinterpret_cast<void*>(routine) : nullptr;
        },
        suffix);
}
