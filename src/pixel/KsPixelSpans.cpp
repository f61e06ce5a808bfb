/*
 * Processes runs of pixels: copies and fills, conversion between float, integer, half and planar
 * layouts, compositing, clamping, filtering and edge padding. Many functions handle a leading part
 * of the run in SSE groups and let a scalar loop finish from where the groups ended. On the scalar
 * path vectorCount gives 0, and that same loop then does the whole run. Some functions first offer
 * the run to a row kernel, which returns how far it got. Float samples use 256 as full scale and
 * as opaque alpha, hence the recurring factors 1/256 and 255/256.
 */
#include "pixel/KsPixelSpans.h"

#include "core/KsHalfFloat.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsKernelDispatch.h"
#include "pixel/KsPixelConverters.h"
#include "pixel/KsRowKernels.h"

#include <QColor>

#include <algorithm>

#include <emmintrin.h>
#include <tmmintrin.h>

namespace {

bool vectorPath() { return ksKernelPath() != KsKernelPath::Scalar; }

// The part of count that a vector form of group size k handles.
int vectorCount(int count, int k) { return vectorPath() && count > 0 ? count - count % k : 0; }

// Lanes 0 to 3 are r, g, b and a, so lane 3 is alpha in all the code below. The unaligned forms
// accept runs at any address.
__m128 load(const KsPixel* p) { return _mm_loadu_ps(&p->r); }
void store(KsPixel* p, __m128 v) { _mm_storeu_ps(&p->r, v); }
void storeMaybeStreaming(KsPixel* p, __m128 v, bool streaming)
{
    // A streaming store faults on an address that is not a multiple of 16, so each pixel is
    // tested. Such stores are weakly ordered, and the caller has to end its loop with a fence.
    if (streaming && (reinterpret_cast<uintptr_t>(p) & 15) == 0)
        _mm_stream_ps(&p->r, v);
    else
        _mm_storeu_ps(&p->r, v);
}
__m128 alphaOf(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); }
// Replaces lane 3 of v by lane 3 of a.
__m128 withAlpha(__m128 v, __m128 a)
{
    const __m128 t = _mm_shuffle_ps(a, v, _MM_SHUFFLE(2, 2, 3, 3)); // a3 a3 v2 v2
    // Takes lanes 0 and 1 from v, then t2, which is v2, and t0, which is a3.
    return _mm_shuffle_ps(v, t, _MM_SHUFFLE(0, 2, 1, 0));
}

float clamp16(float v) { return ksMaxf(ksMinf(v * 256.0f, 65535.0f), 0.0f); }
// Clamping comes first, so adding 0.5 gives at most 65535.5, which truncates to 65535 and fits the
// type.
uint16_t round16(float v) { return uint16_t(ksTruncToInt(clamp16(v) + 0.5f)); }
uint32_t to8(float v) { return uint32_t(ksTruncToInt(ksMaxf(ksMinf(v * 0.99609375f + 0.5f, 255.0f), 0.0f))); }

// Four int32 lanes in 0..65535 to four uint16 in the low half.
__m128i packU16(__m128i q)
{
    // SSE2 packs 32-bit lanes only with signed saturation, so the range is shifted to
    // -32768..32767 for the pack and the top bit flipped back afterwards: 65535 becomes 32767, or
    // 0x7FFF, and then 0xFFFF.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i p = _mm_packs_epi32(_mm_sub_epi32(q, bias), _mm_sub_epi32(q, bias));
    return _mm_xor_si128(p, _mm_set1_epi16(short(0x8000)));
}
__m128i round16x4(__m128 v)
{
    const __m128 c = _mm_max_ps(_mm_min_ps(_mm_mul_ps(v, _mm_set1_ps(256.0f)), _mm_set1_ps(65535.0f)),
                                _mm_setzero_ps());
    // This conversion rounds by the current SSE rounding mode, so no 0.5 is added beforehand.
    return _mm_cvtps_epi32(c);
}

} // namespace

// ---- copies, reversal, fills ----

void ksCopyChunkyPixels(const KsPixel* src, KsPixel* dst, int count)
{
    int i = 0;
    // Each group is read whole before it is written, and the run goes upward. Where the runs
    // overlap, dst must not lie above src, or source pixels could be overwritten before they are
    // read.
    for (; i + 8 <= count; i += 8) {
        __m128 v[8];
        for (int k = 0; k < 8; ++k)
            v[k] = load(src + i + k);
        for (int k = 0; k < 8; ++k)
            store(dst + i + k, v[k]);
    }
    for (; i < count; ++i)
        store(dst + i, load(src + i));
}

void ksCopyPixelsReversed(const KsPixel* src, KsPixel* dst, int count, bool streaming)
{
    // With count 10, n is 8: source pixels 0 to 7 go to 9 down to 2, and the scalar loop puts 8
    // and 9 at 1 and 0. The runs must not overlap; ksReversePixels works in place.
    const int n = vectorCount(count, 8);
    for (int i = 0; i < n; i += 8)
        for (int k = 0; k < 8; ++k)
            storeMaybeStreaming(dst + count - 1 - i - k, load(src + i + k), streaming);
    // Orders the streamed pixels before any later store, so that code told the run is finished
    // does not see old contents.
    if (streaming && n > 0)
        _mm_sfence();
    for (int i = n; i < count; ++i)
        dst[count - 1 - i] = src[i];
}

void ksReversePixels(KsPixel* run, int count)
{
    // The middle pixel of an odd run stays where it is, and a count of 0 or less swaps nothing.
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        const KsPixel t = run[i];
        run[i] = run[j];
        run[j] = t;
    }
}

void ksFillPixels(KsPixel* dst, const KsPixel* pixel, int count)
{
    // The pixel is read once before the first store, so it may itself lie inside the run being
    // filled.
    const __m128 v = load(pixel);
    for (int i = 0; i < count; ++i)
        store(dst + i, v);
}

// Needs no code of its own, because ksFillPixels already stores without an alignment demand.
void ksFillPixelsUnaligned(KsPixel* dst, const KsPixel* pixel, int count) { ksFillPixels(dst, pixel, count); }

void ksFillRGBA16(KsRGBA16* dst, const KsRGBA16* pixel, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = *pixel;
}

// ---- integer pixels ----

void ksPixelsToRGBA16(const KsPixel* src, KsRGBA16* dst, int count)
{
    const int n = vectorCount(count, 2);
    for (int i = 0; i < n; i += 2) {
        const __m128i lo = round16x4(load(src + i)), hi = round16x4(load(src + i + 1));
        // The shift of packU16 again, here with a different pixel in each half: two pixels make
        // eight 16-bit lanes, which fill one store.
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i p = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(p, _mm_set1_epi16(short(0x8000))));
    }
    for (int i = n; i < count; ++i)
        dst[i] = KsRGBA16(round16(src[i].r), round16(src[i].g), round16(src[i].b), round16(src[i].a));
}

namespace {

__m128i grayLanes(__m128i q, int channel)
{
    // Copies the chosen channel to lanes 0 to 2 and keeps lane 3, so the grey pixel retains the
    // source's alpha; the default case shows alpha itself.
    switch (channel) {
    case 0:
        return _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 0, 0, 0));
    case 1:
        return _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 1, 1, 1));
    case 2:
        return _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 2, 2, 2));
    default:
        return _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

} // namespace

void ksPixelChannelToGrayRGBA16(int channel, const KsPixel* src, KsRGBA16* dst, int count)
{
    // An invalid channel leaves dst untouched. It also keeps the index below within the four
    // floats of a pixel.
    if (channel < 0 || channel > 3)
        return;
    const int n = vectorCount(count, 2);
    for (int i = 0; i < n; i += 2) {
        const __m128i lo = grayLanes(round16x4(load(src + i)), channel);
        const __m128i hi = grayLanes(round16x4(load(src + i + 1)), channel);
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i p = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(p, _mm_set1_epi16(short(0x8000))));
    }
    for (int i = n; i < count; ++i) {
        const uint16_t v = round16((&src[i].r)[channel]);
        dst[i] = KsRGBA16(v, v, v, round16(src[i].a));
    }
}

void ksPlaneToGrayRGBA16(const float* src, KsRGBA16* dst, int count)
{
    const int n = vectorCount(count, 4);
    for (int i = 0; i < n; i += 4) {
        const __m128i q = packU16(round16x4(_mm_loadu_ps(src + i)));
        // For samples v0 to v3, qq holds v0 v0 v1 v1 and so on, and qa holds v0 65535 v1 65535.
        // Interleaving them as 32-bit pairs gives v0 v0 v0 65535, then v1 v1 v1 65535: grey pixels
        // with opaque alpha.
        const __m128i qq = _mm_unpacklo_epi16(q, q);
        const __m128i qa = _mm_unpacklo_epi16(q, _mm_set1_epi16(-1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi32(qq, qa));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 2), _mm_unpackhi_epi32(qq, qa));
    }
    for (int i = n; i < count; ++i) {
        const uint16_t v = round16(src[i]);
        dst[i] = KsRGBA16(v, v, v, 65535);
    }
}

namespace {

__m128i argbLanes(__m128 v)
{
    // Reorders to b, g, r, a, the byte order in which a little-endian machine stores a 0xAARRGGBB
    // word.
    const __m128 bgra = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128 t = _mm_add_ps(_mm_mul_ps(bgra, _mm_set1_ps(0.99609375f)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(t, _mm_set1_ps(255.0f)), _mm_setzero_ps()));
}

} // namespace

void ksPixelsToArgb32(const KsPixel* src, uint32_t* dst, int count)
{
    const int n = vectorCount(count, 4);
    for (int i = 0; i < n; i += 4) {
        // The lanes are already within 0..255, so neither the signed pack to 16 bits nor the
        // unsigned pack to 8 bits saturates.
        const __m128i p01 = _mm_packs_epi32(argbLanes(load(src + i)), argbLanes(load(src + i + 1)));
        const __m128i p23 = _mm_packs_epi32(argbLanes(load(src + i + 2)), argbLanes(load(src + i + 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(p01, p23));
    }
    for (int i = n; i < count; ++i)
        dst[i] = to8(src[i].a) << 24 | to8(src[i].r) << 16 | to8(src[i].g) << 8 | to8(src[i].b);
}

namespace {

// to8 of every half code's value.
struct HalfTo8Table
{
    uint8_t value[65536];
    HalfTo8Table()
    {
        // The counter is wider than 16 bits because a uint16_t would wrap after 65535 and the loop
        // would never end.
        for (uint32_t code = 0; code < 65536; ++code)
            value[code] = uint8_t(to8(px_convert16To32Carefully(uint16_t(code))));
    }
};

const uint8_t* halfTo8()
{
    // Built on the first call and kept, at 64 KiB, so a lookup replaces the decoding, scaling and
    // clamping of each sample.
    static const HalfTo8Table table;
    return table.value;
}

} // namespace

void ksHalfPixelsToRgb32(const uint16_t* src, uint32_t* dst, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    int i = t && count > 0 ? t->halfPixelsToRgb32(src, dst, count) : 0;
    // Leaving here spares building the table when the kernel has converted the whole run.
    if (i >= count)
        return;
    const uint8_t* to8Of = halfTo8();
    for (; i < count; ++i) {
        const uint16_t* p = src + 4 * i;
        // The fourth half of each pixel is skipped, and the result is opaque whatever alpha the
        // source has.
        dst[i] = 0xff000000u | uint32_t(to8Of[p[0]]) << 16 | uint32_t(to8Of[p[1]]) << 8 | to8Of[p[2]];
    }
}

namespace {

bool onBoundary(const void* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0; }

} // namespace

void ksHalfPixelsToPlanes(const uint16_t* src, float* const* planes, int planeCount, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    int i = 0;
    // The kernel does its own decoding, so it runs only while ksBuiltinHalfDecoder() holds;
    // otherwise every sample goes through the decoder slot.
    if (t && t->halfPixelsToPlanes && count > 0 && ksBuiltinHalfDecoder())
        i = t->halfPixelsToPlanes(src, planes, planeCount, count);
    // The rest a short run at a time through the decoder slot.
    constexpr int kRun = 256;
    // A fixed buffer on the stack avoids an allocation for any run length: 600 remaining pixels go
    // as 256, 256 and 88.
    KsPixel run[kRun];
    while (i < count) {
        const int n = std::min(kRun, count - i);
        ksPixelConverters.px_convert16To32(src + 4 * size_t(i), &run[0].r, 4 * n);
        // Any count other than 4 is treated as three planes, so planes[3] is not touched and alpha
        // is dropped.
        if (planeCount == 4)
            ksPixelsToPlanes4(run, planes[0] + i, planes[1] + i, planes[2] + i, planes[3] + i, n);
        else
            ksPixelsToPlanes3(run, planes[0] + i, planes[1] + i, planes[2] + i, n);
        i += n;
    }
}

void ksFloatsToHalfPixels(const float* src, uint16_t* dst, int count, bool streaming)
{
    const int samples = count > 0 ? 4 * count : 0;
    const KsRowKernelTable* t = ksActiveRowKernels();
    // Streaming is an option that needs all of these conditions, the 16-byte boundary of dst among
    // them; when one fails, the encoder slot takes the whole run.
    if (!streaming || !t || !t->floatsToHalfStreaming || !onBoundary(dst, 16) || samples == 0
        || !ksBuiltinHalfEncoder()) {
        ksPixelConverters.px_convert32To16(src, dst, samples);
        return;
    }
    // The kernel's result counts samples, not pixels, so it offsets both pointers directly and the
    // encoder continues from there.
    const int i = t->floatsToHalfStreaming(src, dst, samples);
    ksPixelConverters.px_convert32To16(src + i, dst + i, samples - i);
}

namespace {

// Four pixels per byte shuffle; every processor of the AVX2 path has it.
// A 16-byte load reads four bytes beyond the twelve it uses, so the loop
// stops while at least six pixels remain.
__attribute__((target("ssse3"))) int rgb24ToArgb32Shuffled(const uint8_t* src, uint32_t* dst, int count)
{
    // Each r, g, b triple is turned round to b, g, r, and an index of -1 yields a zero byte, into
    // which the OR below puts the opaque alpha.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    // Six pixels are 18 bytes and cover the 16-byte load; five would be 15 and the load would pass
    // the end of the source.
    for (; i + 6 <= count; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_shuffle_epi8(bytes, order), opaque));
    }
    return i;
}

// The reverse: a 16-byte store writes four bytes beyond the twelve it
// fills, which the next store or the remaining pixels overwrite, so the
// loop also stops while at least six pixels remain.
__attribute__((target("ssse3"))) int argb32ToRgb24Shuffled(const uint32_t* src, uint8_t* dst, int count)
{
    // The words lie in memory as b, g, r, a, so indices 2, 1, 0 give r, g, b. Alpha is dropped,
    // and the four -1 entries zero the surplus bytes.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(words, order));
    }
    return i;
}

} // namespace

void ksRgb24ToArgb32(const uint8_t* src, uint32_t* dst, int count)
{
    // The byte shuffle is an SSSE3 instruction, so it is tied to the AVX2 path and not to
    // vectorPath().
    int i = ksKernelPath() == KsKernelPath::Avx2 ? rgb24ToArgb32Shuffled(src, dst, count) : 0;
    // For 10 pixels the shuffle takes 0 to 3 and 4 to 7, and this loop does the last two.
    for (src += 3 * i; i < count; ++i, src += 3)
        dst[i] = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
}

void ksArgb32ToRgb24(const uint32_t* src, uint8_t* dst, int count)
{
    int i = ksKernelPath() == KsKernelPath::Avx2 ? argb32ToRgb24Shuffled(src, dst, count) : 0;
    for (dst += 3 * i; i < count; ++i, dst += 3) {
        dst[0] = uint8_t(src[i] >> 16);
        dst[1] = uint8_t(src[i] >> 8);
        dst[2] = uint8_t(src[i]);
    }
}

void ksFlattenToRgb8(const KsPixel* src, uint8_t* dst, int count, const float background[3])
{
    for (int i = 0; i < count; ++i, dst += 3) {
        // Colours are not premultiplied, and the background uses the same 0 to 256 scale. A value
        // of 256 at alpha 128 over 0 mixes to 128, and 128 * 255/256 + 0.5 = 128.
        const float a = src[i].a * 0.00390625f;
        const float* v = &src[i].r;
        for (int c = 0; c < 3; ++c) {
            const float t = (a * v[c] + (1.0f - a) * background[c]) * 0.99609375f + 0.5f;
            dst[c] = uint8_t(ksTruncToInt(ksMaxf(ksMinf(t, 255.0f), 0.0f)));
        }
    }
}

void ksFlattenRgba8(const uint8_t* src, uint8_t* dst, int count, const QColor& background)
{
    const int bg[3] = {background.red(), background.green(), background.blue()};
    for (int i = 0; i < count; ++i, src += 4, dst += 3) {
        const int a = src[3];
        // Adding 127 rounds the division to nearest. Alpha 255 returns the source exactly and
        // alpha 0 the background; 255 at alpha 128 over 0 gives 32767 / 255 = 128.
        for (int c = 0; c < 3; ++c)
            dst[c] = uint8_t((src[c] * a + bg[c] * (255 - a) + 127) / 255);
    }
}

// ---- planes and runs ----

void ksPixelsToPlanes4(const KsPixel* src, float* p0, float* p1, float* p2, float* p3, int count)
{
    const int n = vectorCount(count, 4);
    for (int i = 0; i < n; i += 4) {
        __m128 r0 = load(src + i), r1 = load(src + i + 1), r2 = load(src + i + 2), r3 = load(src + i + 3);
        // Four pixels form the rows of a 4 x 4 matrix; after the transposition each row holds four
        // samples of one channel.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(p0 + i, r0);
        _mm_storeu_ps(p1 + i, r1);
        _mm_storeu_ps(p2 + i, r2);
        _mm_storeu_ps(p3 + i, r3);
    }
    for (int i = n; i < count; ++i) {
        p0[i] = src[i].r;
        p1[i] = src[i].g;
        p2[i] = src[i].b;
        p3[i] = src[i].a;
    }
}

void ksPixelsToPlanes3(const KsPixel* src, float* p0, float* p1, float* p2, int count)
{
    const int n = vectorCount(count, 4);
    for (int i = 0; i < n; i += 4) {
        __m128 r0 = load(src + i), r1 = load(src + i + 1), r2 = load(src + i + 2), r3 = load(src + i + 3);
        // The fourth row, alpha, is computed by the transposition but not stored.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(p0 + i, r0);
        _mm_storeu_ps(p1 + i, r1);
        _mm_storeu_ps(p2 + i, r2);
    }
    for (int i = n; i < count; ++i) {
        p0[i] = src[i].r;
        p1[i] = src[i].g;
        p2[i] = src[i].b;
    }
}

namespace {

void planesToPixels4(__m128 r0, __m128 r1, __m128 r2, __m128 r3, KsPixel* dst)
{
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    store(dst, r0);
    store(dst + 1, r1);
    store(dst + 2, r2);
    store(dst + 3, r3);
}

// The row kernels' wider step first where the set has one, then four
// pixels a step; the fourth float either way that of the scalar form.
int planesToPixelsVector(const float* p0, const float* p1, const float* p2, const float* p3, KsPixel* dst, int count)
{
    const KsRowKernelTable* t = ksActiveRowKernels();
    if (!t || !t->planesToPixels || count <= 0)
        return 0;
    const float* const planes[4] = {p0, p1, p2, p3};
    // A null p3 stands for three planes, and the kernel then reads just the first three pointers.
    return t->planesToPixels(planes, p3 ? 4 : 3, &dst->r, count);
}

} // namespace

void ksPlanes4ToPixels(const float* p0, const float* p1, const float* p2, const float* p3, KsPixel* dst,
                       int count)
{
    const int n = vectorCount(count, 4);
    // The kernel must return a multiple of four, as n is one; from any other start the four-pixel
    // steps would run past n.
    for (int i = planesToPixelsVector(p0, p1, p2, p3, dst, n); i < n; i += 4)
        planesToPixels4(_mm_loadu_ps(p0 + i), _mm_loadu_ps(p1 + i), _mm_loadu_ps(p2 + i), _mm_loadu_ps(p3 + i),
                        dst + i);
    for (int i = n; i < count; ++i)
        dst[i] = KsPixel(p0[i], p1[i], p2[i], p3[i]);
}

void ksPlanes3ToPixels(const float* p0, const float* p1, const float* p2, KsPixel* dst, int count)
{
    const int n = vectorCount(count, 4);
    for (int i = planesToPixelsVector(p0, p1, p2, nullptr, dst, n); i < n; i += 4)
        planesToPixels4(_mm_loadu_ps(p0 + i), _mm_loadu_ps(p1 + i), _mm_loadu_ps(p2 + i), _mm_set1_ps(256.0f),
                        dst + i);
    for (int i = n; i < count; ++i)
        dst[i] = KsPixel(p0[i], p1[i], p2[i], 256.0f);
}

void ksMeanOfPlanes(const float* a, const float* b, const float* c, float* dst, int count)
{
    const int n = vectorCount(count, 4);
    // Multiplies by a rounded third where the scalar loop divides by 3, so the two can differ in
    // the last bit.
    const __m128 third = _mm_set1_ps(0.33333334f);
    for (int i = 0; i < n; i += 4) {
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), _mm_loadu_ps(c + i));
        _mm_storeu_ps(dst + i, _mm_mul_ps(s, third));
    }
    for (int i = n; i < count; ++i)
        dst[i] = (a[i] + b[i] + c[i]) / 3.0f;
}

void ksMaxOfPlanes(const float* a, const float* b, const float* c, float* dst, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = ksMaxf(ksMaxf(a[i], b[i]), c[i]);
}

// ---- compositing and arithmetic ----

void ksFlattenPixels(const KsPixel* src, KsPixel* dst, int count, const KsPixel& background)
{
    // A group size of 1 gives the vector form every pixel or none, so the scalar loop works only
    // on the scalar path.
    const int n = vectorCount(count, 1);
    const __m128 bg = load(&background), one = _mm_set1_ps(1.0f), opaque = _mm_set1_ps(256.0f);
    for (int i = 0; i < n; ++i) {
        const __m128 v = load(src + i);
        const __m128 a = _mm_mul_ps(alphaOf(v), _mm_set1_ps(0.00390625f));
        const __m128 mix = _mm_add_ps(_mm_mul_ps(a, v), _mm_mul_ps(_mm_sub_ps(one, a), bg));
        // The mix also ran over lane 3, where its result has no use, and is replaced there by 256.
        store(dst + i, withAlpha(mix, opaque));
    }
    for (int i = n; i < count; ++i) {
        const float a = src[i].a * 0.00390625f;
        dst[i] = KsPixel(a * src[i].r + (1.0f - a) * background.r, a * src[i].g + (1.0f - a) * background.g,
                         a * src[i].b + (1.0f - a) * background.b, 256.0f);
    }
}

void ksCompositeOver(const KsPixel* src, KsPixel* dst, float opacity, int count)
{
    const int n = vectorCount(count, 1);
    const __m128 x = _mm_set1_ps(opacity), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(0.00390625f);
    for (int i = 0; i < n; ++i) {
        const __m128 s = load(src + i);
        // The source colours are taken as already multiplied by their alpha, so they are scaled by
        // the opacity alone. Alpha 128 at opacity 1 gives k = 0.5, and over an opaque pixel alpha
        // becomes 0.5 * 256 + 128 = 256.
        const __m128 k = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(x, alphaOf(s)), scale));
        store(dst + i, _mm_add_ps(_mm_mul_ps(k, load(dst + i)), _mm_mul_ps(x, s)));
    }
    for (int i = n; i < count; ++i) {
        const float k = 1.0f - opacity * src[i].a * 0.00390625f;
        const float* s = &src[i].r;
        float* d = &dst[i].r;
        for (int c = 0; c < 4; ++c)
            d[c] = k * d[c] + opacity * s[c];
    }
}

void ksBlendMasked(const KsPixel* a, const KsPixel* b, const float* mask, KsPixel* dst, int count, bool streaming)
{
    const int n = vectorCount(count, 1);
    const __m128 one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-8f);
    for (int i = 0; i < n; ++i) {
        const __m128 va = load(a + i), vb = load(b + i), m = _mm_set1_ps(mask[i]);
        // The colours are not premultiplied, so each side is weighted by its alpha as well as by
        // the mask; a transparent pixel adds no colour. A mask of 0.25 over two opaque pixels
        // gives weights 64 and 192, and their sum 256 is the new alpha.
        const __m128 wa = _mm_mul_ps(m, alphaOf(va)), wb = _mm_mul_ps(_mm_sub_ps(one, m), alphaOf(vb));
        const __m128 w = _mm_add_ps(wa, wb);
        const __m128 mix = _mm_add_ps(_mm_mul_ps(wa, va), _mm_mul_ps(wb, vb));
        // The lower bound prevents a division by zero where both weights are 0; the result there
        // is colour 0 with alpha 0.
        storeMaybeStreaming(dst + i, withAlpha(_mm_mul_ps(mix, ksFastReciprocal4(_mm_max_ps(w, tiny))), w),
                            streaming);
    }
    if (streaming && n > 0)
        _mm_sfence();
    for (int i = n; i < count; ++i) {
        const float wa = mask[i] * a[i].a, wb = (1.0f - mask[i]) * b[i].a, w = wa + wb;
        const float r = ksFastReciprocal(ksMaxf(w, 1e-8f));
        dst[i] = KsPixel((wa * a[i].r + wb * b[i].r) * r, (wa * a[i].g + wb * b[i].g) * r,
                         (wa * a[i].b + wb * b[i].b) * r, w);
    }
}

void ksBlendOpacity(const KsPixel* src, KsPixel* dst, float opacity, int count)
{
    for (int i = 0; i < count; ++i) {
        const float ws = opacity * src[i].a;
        // The destination keeps the share of its alpha that the source does not cover. Two opaque
        // pixels at opacity 0.5 give ws = 128 and wd = 128, an even mix with alpha 256. Unlike
        // ksCompositeOver, this takes colours not multiplied by alpha and divides the weights out
        // again.
        const float wd = (1.0f - ws * 0.00390625f) * dst[i].a;
        const float alpha = ws + wd;
        const float r = ksFastReciprocal(ksMaxf(alpha, 1e-8f));
        dst[i] = KsPixel((ws * src[i].r + wd * dst[i].r) * r, (ws * src[i].g + wd * dst[i].g) * r,
                         (ws * src[i].b + wd * dst[i].b) * r, alpha);
    }
}

bool ksAllOpaque(const KsPixel* run, int count)
{
    // The negated test makes a NaN alpha count as not opaque; an empty run counts as opaque.
    for (int i = 0; i < count; ++i)
        if (!(run[i].a >= 256.0f))
            return false;
    return true;
}

void ksScaleAlpha(KsPixel* run, float factor, int count)
{
    for (int i = 0; i < count; ++i)
        run[i].a *= factor;
}

void ksSetAlpha(KsPixel* run, float value, int count)
{
    for (int i = 0; i < count; ++i)
        run[i].a = value;
}

void ksTransformPixels(const KsPixel* src, KsPixel* dst, int count, const KsMatrix& matrix)
{
    for (int i = 0; i < count; ++i) {
        // Working on a copy keeps the source's alpha and lets src and dst be the same run.
        KsPixel p = src[i];
        matrix.map3(&p.r, &p.r);
        dst[i] = p;
    }
}

void ksScalePixels(const KsPixel* src, const float gains[3], KsPixel* dst, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = KsPixel(src[i].r * gains[0], src[i].g * gains[1], src[i].b * gains[2], src[i].a);
}

void ksClampPixelsMax(const KsPixel* src, const float limits[3], KsPixel* dst, int count)
{
    // Bounds the colours from above only; negative values and alpha pass through.
    for (int i = 0; i < count; ++i)
        dst[i] = KsPixel(ksMinf(src[i].r, limits[0]), ksMinf(src[i].g, limits[1]), ksMinf(src[i].b, limits[2]),
                         src[i].a);
}

void ksClampPixelsNonNegative(const KsPixel* src, KsPixel* dst, int count)
{
    // Alpha is bounded here too, unlike in ksClampPixelsMax.
    for (int i = 0; i < count; ++i)
        dst[i] = KsPixel(ksMaxf(src[i].r, 0.0f), ksMaxf(src[i].g, 0.0f), ksMaxf(src[i].b, 0.0f),
                         ksMaxf(src[i].a, 0.0f));
}

void ksConvolvePixels(const KsPixel* src, KsPixel* dst, int count, const float* weights, int radius)
{
    // Reads from src[-radius] to src[count - 1 + radius], so the caller must provide that margin
    // on both sides, for example with ksReflectPad. There are 2 * radius + 1 weights with the
    // centre at weights[radius]. The runs must not overlap, since later sums still need the
    // earlier source pixels.
    for (int i = 0; i < count; ++i) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = -radius; k <= radius; ++k) {
            const float* s = &src[i + k].r;
            const float w = weights[radius + k];
            for (int c = 0; c < 4; ++c)
                sum[c] += w * s[c];
        }
        dst[i] = KsPixel(sum[0], sum[1], sum[2], sum[3]);
    }
}

void ksAveragePixels2x2(const KsPixel* a, const KsPixel* b, KsPixel* dst, int count, bool streaming)
{
    // dst receives count / 2 pixels, plus one when count is odd.
    const int pairs = count > 0 ? count / 2 : 0;
    const int n = vectorPath() ? pairs : 0;
    const __m128 quarter = _mm_set1_ps(0.25f);
    for (int j = 0; j < n; ++j) {
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(load(a + 2 * j), load(a + 2 * j + 1)), load(b + 2 * j)),
                                    load(b + 2 * j + 1));
        storeMaybeStreaming(dst + j, _mm_mul_ps(quarter, s), streaming);
    }
    if (n > 0)
        _mm_sfence();
    for (int j = n; j < pairs; ++j) {
        const float *a0 = &a[2 * j].r, *a1 = &a[2 * j + 1].r, *b0 = &b[2 * j].r, *b1 = &b[2 * j + 1].r;
        float* d = &dst[j].r;
        for (int c = 0; c < 4; ++c)
            d[c] = 0.25f * (a0[c] + a1[c] + b0[c] + b1[c]);
    }
    // The last column has no right neighbour and counts twice. With count 5 the pairs fill dst[0]
    // and dst[1], and dst[2] is the mean of a[4] and b[4].
    if (count > 0 && count % 2 == 1) {
        const float *al = &a[count - 1].r, *bl = &b[count - 1].r;
        float* d = &dst[pairs].r;
        for (int c = 0; c < 4; ++c)
            d[c] = 0.25f * (al[c] + al[c] + bl[c] + bl[c]);
    }
}

namespace {

// Index into first..last reflected with the edge repeated, period 2n.
int reflectIndex(int x, int first, int last)
{
    const int n = last - first + 1;
    // The remainder takes the sign of the dividend in C++, so positions left of first come out
    // negative and need a period added. For first 2 and last 4, x = 1 gives -1, then 5, and maps
    // to 2 + 6 - 1 - 5 = 2; x = 5 gives 3 and maps to 4.
    int t = (x - first) % (2 * n);
    if (t < 0)
        t += 2 * n;
    return t < n ? first + t : first + 2 * n - 1 - t;
}

} // namespace

void ksReflectPad(KsPixel* row, int first, int last, int end)
{
    // An empty range has nothing to reflect, and last = first - 1 would make the period 0 and the
    // remainder undefined.
    if (last < first)
        return;
    // Reads only from first..last, which neither loop writes, so the order of filling does not
    // matter and a margin wider than the range keeps reflecting.
    for (int x = first - 1; x >= 0; --x)
        row[x] = row[reflectIndex(x, first, last)];
    for (int x = last + 1; x < end; ++x)
        row[x] = row[reflectIndex(x, first, last)];
}
