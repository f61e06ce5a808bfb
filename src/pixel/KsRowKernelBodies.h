/*
 * Processes rows of floats, integers and half-float codes one register at a time and puts the
 * resulting functions into a kernel table. A unit calls fillGenericRowKernels with its register
 * type V, which instantiates the kernels and stores their addresses. Most kernels hand a small
 * lambda to forEachVector, directly or through map1 and map2, and the caller resumes the row at
 * the returned index; cbrtFloats alone finishes the row itself. No state is shared between calls.
 * The unnamed namespace gives each including unit its own copies, so code built for one
 * instruction set cannot be merged with another unit's at link time.
 */
#pragma once

// Vector bodies of the row kernels, written once over the register
// wrappers of KsVec.h and instantiated by the SSE2 and the AVX2 unit.
// Each body covers the longest prefix of whole vectors and returns its
// length; the scalar forms in KsRowKernels.cpp finish the row with the
// same single-precision operations in the same order, so a row gives the
// same values whatever its length and whichever unit runs.

#include "numerics/KsFastLogExp.h"
#include "pixel/KsRowKernelTable.h"
#include "pixel/KsVec.h"

#include <algorithm>

namespace {

// Keeps the reciprocal square root finite at zero. The estimate at 1e-37 is about 3.2e18, so
// multiplying it by a zero input gives 0, where infinity times zero would give NaN.
constexpr float kSqrtFloor = 1e-37f;
// Traced through encodeHalf: 0x47FFFFFF >> 13 is 0x23FFF, and taking off 112 << 10 (0x1C000)
// leaves 0x7FFF, so no larger code can spill into the sign bit.
constexpr uint32_t kHalfMaxBits = 0x47FFFFFF; // 131071.99, encodes as 0x7FFF
constexpr int32_t kHalfNormalBits = 0x38800000; // 2^-14, the first normal half

// Runs f(i) for every whole vector of the row; returns the elements done.
template <class V, class F>
int forEachVector(int n, F f)
{
    int i = 0;
    // The test is on the end of the vector, so nothing past n is touched: with n = 10 and width 4
    // the calls are f(0) and f(4) and the result is 8. A row shorter than one vector returns 0.
    for (; i + V::width <= n; i += V::width)
        f(i);
    return i;
}

// Square root as y times a refined 1 / sqrt(y), with negative inputs taken as 0. The last line is
// one Newton step, 0.5 e (3 - y e^2), with y multiplied in early. Inputs between 0 and kSqrtFloor
// use the floor's estimate and come out low: 1e-38 gives about 4.6e-20 instead of 1e-19.
template <class V>
V fastSqrt(V x)
{
    const V y = V::max(V::set1(0.0f), x);
    const V e = V::rsqrt(V::max(y, V::set1(kSqrtFloor)));
    return ((y * V::set1(0.5f)) * e) * (V::set1(3.0f) - (y * e) * e);
}

// The same clamping as fastSqrt but no Newton step, so the result carries the whole relative error
// of the estimate.
template <class V>
V fastSqrtEstimate(V x)
{
    const V y = V::max(V::set1(0.0f), x);
    return V::rsqrt(V::max(y, V::set1(kSqrtFloor))) * y;
}

template <class V>
V fastReciprocal(V x)
{
    const V r = V::rcp(x);
    return (r + r) - (r * x) * r;
}

// ksFastCbrt4's iteration, operation for operation: a reciprocal square
// root and its refinement for the start, then two Halley steps, the last
// with a refined reciprocal.
template <class V>
V fastCbrt(V v)
{
    const V two = V::set1(2.0f);
    // Zero and negative inputs are raised to 1e-37, so their result is about 4.6e-13 and not 0.
    const V x = V::max(v, V::set1(1e-37f));
    const V r = V::rsqrt(x);
    // With r near x^(-1/2), the two terms are near x^(1/2) and x^(1/4). The cube root lies between
    // them, and their mean is the start: for x = 8 that is (2.83 + 1.68) / 2, about 2.26.
    V y = V::set1(0.5f) * (V::rcp(r) + V::rsqrt(r));
    const V twoX = two * x;
    V y3 = (y * y) * y;
    V den = two * y3 + x;
    // Halley's step y (2x + y^3) / (2y^3 + x), whose factor is 1 once y^3 equals x. For x = 8 it
    // takes 2.26 to about 2.002. The raw reciprocal estimate is enough here, since the second step
    // corrects its error.
    y = (y * (twoX + y3)) * V::rcp(den);
    y3 = (y * y) * y;
    den = two * y3 + x;
    V e = V::rcp(den);
    // No later step corrects the final quotient, so its reciprocal gets a Newton step of its own.
    e = two * e - (e * den) * e;
    return (y * (twoX + y3)) * e;
}

// Half-float codes (in 32-bit lanes) to floats. Exponent field 31 is an
// ordinary binade; field 0 holds the subnormals m * 2^-24, and both zero
// codes give +0.
template <class V>
V decodeHalf(typename V::Int h)
{
    const auto e = V::iand(V::template isrl<10>(h), V::iset1(0x1F));
    const auto m = V::iand(h, V::iset1(0x3FF));
    const auto s = V::template isll<16>(V::iand(h, V::iset1(0x8000)));
    // Adding 112 changes the exponent bias from 15 to 127, and the shift by 13 aligns the 10-bit
    // mantissa with the 23-bit one. Code 0x3C00 has e = 15, which gives 127 << 23, or 1.0; code
    // 0x7FFF gives 131008.
    const auto normal = V::ior(V::ior(s, V::template isll<23>(V::iadd(e, V::iset1(112)))),
                               V::template isll<13>(m));
    // All ones when bit 15 of the code is set, else zero; (m ^ neg) - neg then negates m in two's
    // complement. The sign is applied to the integer because an integer zero has none, which is
    // how code 0x8000 becomes +0.
    const auto neg = V::template isra<31>(V::template isll<16>(h));
    const auto signedM = V::isub(V::ixor(m, neg), neg);
    const V sub = V::toFloat(signedM) * V::set1(5.9604644775390625e-8f);
    return V::fromInt(V::iselect(V::icmpeq(e, V::iset1(0)), V::asInt(sub), normal));
}

// Floats to half-float codes (in 32-bit lanes), rounding half away from
// zero; magnitudes from 131008 up, infinities and NaNs saturate to 0x7FFF
// with the sign; magnitudes below 2^-14 become subnormal codes.
template <class V>
typename V::Int encodeHalf(V x)
{
    const auto b = V::asInt(x);
    // Every NaN is taken as infinity, as in the scalar encoder (the vector
    // min gives its second operand when the first is a NaN).
    const auto a0 = V::asInt(V::min(V::fromInt(V::iand(b, V::iset1(0x7FFFFFFF))), V::bits(0x7F800000)));
    // Taken from the untouched bits, so a negative value too small for a subnormal code still
    // encodes as 0x8000.
    const auto sign = V::iand(V::template isrl<16>(b), V::iset1(0x8000));
    // 0x1000 is half of the 13 bits about to be dropped, and a carry runs on into the exponent as
    // it should: 1 + 2^-11 (0x3F801000) becomes 0x3F802000 and then code 0x3C01. Infinity plus
    // 0x1000 is a NaN pattern, so the limit must stay the second operand of min, the one returned
    // for a NaN.
    const V rounded = V::min(V::fromInt(V::iadd(a0, V::iset1(0x1000))), V::bits(kHalfMaxBits));
    const auto normal = V::isub(V::template isrl<13>(V::asInt(rounded)), V::iset1(112 << 10));
    // Scaling by 2^24 makes the integer part the subnormal code. Lanes too large for this give
    // meaningless integers here, which the select below discards.
    const V y = V::fromInt(a0) * V::set1(16777216.0f);
    const auto t = V::truncToInt(y);
    const V up = V::le(V::set1(0.5f), y - V::toFloat(t));
    // A true comparison is all ones, which is -1 as an integer, so subtracting it adds one. A
    // value of 1023.5 rounds to 1024, which is 0x400, the first normal code, so the two ranges
    // join without a gap.
    const auto sub = V::isub(t, V::asInt(up));
    // The signed integer compare orders the magnitudes correctly because a0 has its sign bit
    // cleared.
    const auto h = V::iselect(V::icmplt(a0, V::iset1(kHalfNormalBits)), sub, normal);
    return V::ior(h, sign);
}

template <class V>
int copyWords(const uint32_t* src, uint32_t* dst, int n)
{
    constexpr int w = V::width;
    int i = 0;
    // Moves four vectors a round, with the four loads ahead of the stores; the loop after it runs
    // at most three times. With width 4 and n = 23, one round covers 16 words, one single vector
    // reaches 20, and 20 is returned.
    for (; i + 4 * w <= n; i += 4 * w) {
        const V a = V::load(src + i), b = V::load(src + i + w);
        const V c = V::load(src + i + 2 * w), d = V::load(src + i + 3 * w);
        a.store(dst + i);
        b.store(dst + i + w);
        c.store(dst + i + 2 * w);
        d.store(dst + i + 3 * w);
    }
    for (; i + w <= n; i += w)
        V::load(src + i).store(dst + i);
    return i;
}

template <class V>
int fillWords(uint32_t* dst, uint32_t value, int n)
{
    const V v = V::bits(value);
    return forEachVector<V>(n, [&](int i) { v.store(dst + i); });
}

template <class V>
int unpack8ToFloats(const uint8_t* src, float* dst, int n, float factor)
{
    const V f = V::set1(factor);
    return forEachVector<V>(n, [&](int i) { (V::fromU8(src + i) * f).store(dst + i); });
}

template <class V>
int unpack16ToFloats(const uint16_t* src, float* dst, int n, float factor)
{
    const V f = V::set1(factor);
    return forEachVector<V>(n, [&](int i) { (V::fromU16(src + i) * f).store(dst + i); });
}

template <class V>
int packFloatsTo16(const float* src, uint16_t* dst, int n, float factor)
{
    const V f = V::set1(factor), zero = V::set1(0.0f), top = V::set1(65535.0f);
    return forEachVector<V>(n, [&](int i) {
        // The limits go on before the conversion because only the low 16 bits of a lane are
        // stored, and a larger integer would lose its upper bits. The conversion truncates:
        // 32767.5 is stored as 32767.
        const V v = V::min(V::max(V::load(src + i) * f, zero), top);
        V::storeLowU16(dst + i, V::truncToInt(v));
    });
}

// Element-wise kernels over one, two or three input rows.
template <class V, class Op>
int map1(const float* src, float* dst, int n, Op op)
{
    // A vector is loaded in full before its result is stored, so dst may be the source row itself;
    // a dst shifted a few elements ahead of src would overwrite input not yet read.
    return forEachVector<V>(n, [&](int i) { op(V::load(src + i)).store(dst + i); });
}

template <class V, class Op>
int map2(const float* a, const float* b, float* dst, int n, Op op)
{
    return forEachVector<V>(n, [&](int i) { op(V::load(a + i), V::load(b + i)).store(dst + i); });
}

template <class V>
int averageFloats(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V x, V y) { return (y + x) * V::set1(0.5f); });
}
template <class V>
int addFloats(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V x, V y) { return y + x; });
}
template <class V>
int add3Floats(const float* a, const float* b, const float* c, float* dst, int n)
{
    return forEachVector<V>(n, [&](int i) {
        ((V::load(a + i) + V::load(b + i)) + V::load(c + i)).store(dst + i);
    });
}
template <class V>
int subtractFloats(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V x, V y) { return x - y; });
}
template <class V>
int multiplyFloats(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V x, V y) { return x * y; });
}
// dst is an input too: the products are added to what it holds, so it needs valid values before
// the first call.
template <class V>
int multiplyAddFloats(const float* a, const float* b, float* dst, int n)
{
    return forEachVector<V>(n, [&](int i) {
        (V::load(a + i) * V::load(b + i) + V::load(dst + i)).store(dst + i);
    });
}
template <class V>
int scaleFloats(const float* src, float x, float* dst, int n)
{
    const V f = V::set1(x);
    return map1<V>(src, dst, n, [&](V s) { return s * f; });
}
template <class V>
int offsetFloats(const float* src, float x, float* dst, int n)
{
    const V f = V::set1(x);
    return map1<V>(src, dst, n, [&](V s) { return s + f; });
}
template <class V>
int scaleOffsetFloats(const float* src, float scale, float offset, float* dst, int n)
{
    const V f = V::set1(scale), o = V::set1(offset);
    return map1<V>(src, dst, n, [&](V s) { return s * f + o; });
}
template <class V>
int lerpFloats(const float* a, const float* b, float x, float* dst, int n)
{
    const V f = V::set1(x), g = V::set1(1.0f - x);
    return map2<V>(a, b, dst, n, [&](V p, V q) { return p * f + q * g; });
}
template <class V>
int weightedSum3Floats(const float* a, const float* b, const float* c, float* dst, int n, const float* w)
{
    const V w0 = V::set1(w[0]), w1 = V::set1(w[1]), w2 = V::set1(w[2]);
    return forEachVector<V>(n, [&](int i) {
        ((w0 * V::load(a + i) + w1 * V::load(b + i)) + w2 * V::load(c + i)).store(dst + i);
    });
}
template <class V>
int weightedSum4Floats(const float* a, const float* b, const float* c, const float* d, float* dst, int n,
                       const float* w)
{
    const V w0 = V::set1(w[0]), w1 = V::set1(w[1]), w2 = V::set1(w[2]), w3 = V::set1(w[3]);
    return forEachVector<V>(n, [&](int i) {
        (((w0 * V::load(a + i) + w1 * V::load(b + i)) + w2 * V::load(c + i)) + w3 * V::load(d + i))
            .store(dst + i);
    });
}
template <class V>
int maxFloats(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V x, V y) { return V::max(x, y); });
}
template <class V>
int minFloats(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V x, V y) { return V::min(x, y); });
}
// The upper limit is applied last, so if lo exceeds hi the result is hi.
template <class V>
int clampFloats(const float* src, float lo, float hi, float* dst, int n)
{
    const V l = V::set1(lo), h = V::set1(hi);
    return map1<V>(src, dst, n, [&](V s) { return V::min(h, V::max(l, s)); });
}
// Takes a where a >= x, equality included, and b elsewhere; a is both the tested value and a
// candidate.
template <class V>
int selectFloats(const float* a, const float* b, float x, float* dst, int n)
{
    const V t = V::set1(x);
    return map2<V>(a, b, dst, n, [&](V p, V q) { return V::select(V::le(t, p), p, q); });
}
// Gives 1 below x and 0 from x up. The comparison mask is ANDed with the bits of 1.0, which leaves
// either 1.0 or +0.
template <class V>
int thresholdFloats(const float* src, float x, float* dst, int n)
{
    const V t = V::set1(x), one = V::set1(1.0f);
    return map1<V>(src, dst, n, [&](V s) { return V::lt(s, t) & one; });
}
template <class V>
int absFloats(const float* src, float* dst, int n)
{
    const V mask = V::bits(0x7FFFFFFF);
    return map1<V>(src, dst, n, [&](V s) { return s & mask; });
}
template <class V>
int squareFloats(const float* src, float* dst, int n)
{
    return map1<V>(src, dst, n, [](V s) { return s * s; });
}
template <class V>
int cubeFloats(const float* src, float* dst, int n)
{
    return map1<V>(src, dst, n, [](V s) { return (s * s) * s; });
}
template <class V>
int sqrtFloats(const float* src, float* dst, int n, float factor)
{
    const V f = V::set1(factor);
    return map1<V>(src, dst, n, [&](V s) { return fastSqrt(s) * f; });
}
template <class V>
int sqrtFloatsEstimate(const float* src, float* dst, int n, float factor)
{
    const V f = V::set1(factor);
    return map1<V>(src, dst, n, [&](V s) { return fastSqrtEstimate(s) * f; });
}
// Computes (s / 16)^2, which undoes sqrtFloats run with factor 16: 4 is stored as 32 and comes
// back as 4.
template <class V>
int sqrtDecodeFloats(const float* src, float* dst, int n)
{
    return map1<V>(src, dst, n, [](V s) {
        const V t = s * V::set1(0.0625f);
        return t * t;
    });
}
template <class V>
int cbrtFloats(const float* src, float* dst, int n, float inScale, float outScale)
{
    const V in = V::set1(inScale);
    const V out = V::set1(outScale);
    const int done = map1<V>(src, dst, n, [&](V s) { return fastCbrt(s * in) * out; });
    // The scalar form costs as much per sample as a vector, so the tail
    // goes through one more vector of copies (each lane on its own).
    if (done < n) {
        // Only the first n - done lanes carry samples; the others are zeros, which fastCbrt raises
        // to its floor, and are not copied out. The buffer keeps the load and store from running
        // past the ends of the rows.
        float lanes[V::width] = {};
        std::copy(src + done, src + n, lanes);
        (fastCbrt(V::load(lanes) * in) * out).store(lanes);
        std::copy(lanes, lanes + (n - done), dst + done);
    }
    // The tail is done as well, so the caller has nothing left to finish.
    return n;
}
// Computes 256 (s / 256)^3, the inverse of cbrtFloats with inScale 1/256 and outScale 256: 32 is
// stored as 128 and decodes to 0.125 * 256 = 32.
template <class V>
int cbrtDecodeFloats(const float* src, float* dst, int n)
{
    return map1<V>(src, dst, n, [](V s) {
        const V u = s * V::set1(0.00390625f);
        return ((u * u) * u) * V::set1(256.0f);
    });
}
// Divisors below 1e-10, negative ones included, count as 1e-10, so the sign of a negative b is
// lost.
template <class V>
int divideFloatsEstimate(const float* a, const float* b, float* dst, int n)
{
    return map2<V>(a, b, dst, n, [](V p, V q) { return V::rcp(V::max(V::set1(1e-10f), q)) * p; });
}
// floor must be above zero. It is what keeps a zero divisor away from fastReciprocal, and it also
// replaces negative divisors.
template <class V>
int divideFloats(const float* a, const float* b, float floor, float* dst, int n)
{
    const V f = V::set1(floor);
    return map2<V>(a, b, dst, n, [&](V p, V q) { return fastReciprocal(V::max(f, q)) * p; });
}
template <class V>
int reciprocalFloatsEstimate(const float* src, float x, float* dst, int n)
{
    const V f = V::set1(x);
    return map1<V>(src, dst, n, [&](V s) { return V::rcp(V::max(s, f)); });
}

// The fast logarithm and exponential of the numeric layer at each register
// width; every width computes the same value per lane.
inline KsVec4 fastLog(KsVec4 x) { return {ksFastLog(x.v)}; }
// The overloads let the templates below pick the routine by register type. They must stay declared
// ahead of those templates: argument-dependent lookup does not search this unnamed namespace for a
// type declared outside it.
inline KsVec4 fastExp(KsVec4 x) { return {ksFastExp(x.v)}; }
#ifdef __AVX2__
inline KsVec8 fastLog(KsVec8 x) { return {ksFastLog8(x.v)}; }
inline KsVec8 fastExp(KsVec8 x) { return {ksFastExp8(x.v)}; }
#endif

template <class V>
int logFloorFloats(const float* src, float x, float* dst, int n)
{
    const V f = V::set1(x);
    return map1<V>(src, dst, n, [&](V s) { return fastLog(V::max(f, s)); });
}

// Equals log(max(s, 0) + x), so negative samples give log(x), the smallest result. x must be
// positive for the logarithm to be finite.
template <class V>
int logOffsetFloats(const float* src, float x, float* dst, int n)
{
    const V f = V::set1(x);
    return map1<V>(src, dst, n, [&](V s) { return fastLog(V::max(f, s + f)); });
}

template <class V>
int expFloats(const float* src, float* dst, int n)
{
    return map1<V>(src, dst, n, [&](V s) { return fastExp(s); });
}

// Undoes logOffsetFloats for the same x: with x = 1, a sample of 3 is stored as log 4 and returns
// as 4 - 1 = 3. The limit at 0 catches results that rounding pushes slightly negative.
template <class V>
int expOffsetFloats(const float* src, float x, float* dst, int n)
{
    const V f = V::set1(x);
    return map1<V>(src, dst, n, [&](V s) { return V::max(V::set1(0.0f), fastExp(s) - f); });
}

template <class V>
int transformPlanes(const float* const* in, float* const* out, int n, const float* m, int inputs, bool affine)
{
    // m is read row by row, with 12 values when there is a fourth column and 9 otherwise. That
    // column weights in[3] when inputs is 4, whatever affine says; with three inputs and affine
    // set it is a constant added to the row.
    const int cols = (inputs == 4 || affine) ? 4 : 3;
    V c[3][4];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < cols; ++k)
            c[r][k] = V::set1(m[r * cols + k]);
    return forEachVector<V>(n, [&](int i) {
        const V x0 = V::load(in[0] + i), x1 = V::load(in[1] + i), x2 = V::load(in[2] + i);
        // in[3] is not touched with three inputs, so the pointer array may then have only three
        // entries.
        const V x3 = inputs == 4 ? V::load(in[3] + i) : V::set1(0.0f);
        V y[3];
        for (int r = 0; r < 3; ++r) {
            y[r] = (c[r][0] * x0 + c[r][1] * x1) + c[r][2] * x2;
            if (inputs == 4)
                y[r] = y[r] + c[r][3] * x3;
            else if (affine)
                y[r] = y[r] + c[r][3];
        }
        // Stored only after the three sums are complete, so the output planes may be the input
        // planes; storing inside the loop above would feed new values into later rows.
        for (int r = 0; r < 3; ++r)
            y[r].store(out[r] + i);
    });
}

// dx is the next sample of a minus the current one, and dy is b minus a at the same column. Row a
// must be readable one element past the columns processed: covering 8 columns reads a[0] to a[8].
template <class V>
int forwardDifferences(const float* a, const float* b, float* dx, float* dy, int n)
{
    return forEachVector<V>(n, [&](int i) {
        const V x = V::load(a + i);
        (V::load(a + i + 1) - x).store(dx + i);
        (V::load(b + i) - x).store(dy + i);
    });
}

// The length of the same two differences, by the unrefined square root: differences of 3 and 4
// give about 5. It too reads a one element past the columns processed.
template <class V>
int gradientMagnitudeRow(const float* a, const float* b, float* dst, int n)
{
    return forEachVector<V>(n, [&](int i) {
        const V x = V::load(a + i);
        const V d1 = V::load(b + i) - x, d2 = V::load(a + i + 1) - x;
        const V g = V::max(V::set1(0.0f), d1 * d1 + d2 * d2);
        fastSqrtEstimate(g).store(dst + i);
    });
}

template <class V>
int halfToFloats(const uint16_t* src, float* dst, int n)
{
    return forEachVector<V>(n, [&](int i) { decodeHalf<V>(V::loadU16(src + i)).store(dst + i); });
}

template <class V>
int floatsToHalf(const float* src, uint16_t* dst, int n)
{
    return forEachVector<V>(n, [&](int i) { V::storeLowU16(dst + i, encodeHalf(V::load(src + i))); });
}

// Fills the width-generic entries of a table; the rest stay as given.
template <class V>
void fillGenericRowKernels(KsRowKernelTable& t)
{
    // These assignments overwrite whatever the table held, so a unit with its own version of one
    // of these entries has to set it after this call. The stored functions use V's instructions
    // and may be called only on a processor that has them.
    t.copyWords = copyWords<V>;
    t.fillWords = fillWords<V>;
    t.unpack8ToFloats = unpack8ToFloats<V>;
    t.unpack16ToFloats = unpack16ToFloats<V>;
    t.packFloatsTo16 = packFloatsTo16<V>;
    t.averageFloats = averageFloats<V>;
    t.addFloats = addFloats<V>;
    t.add3Floats = add3Floats<V>;
    t.subtractFloats = subtractFloats<V>;
    t.multiplyFloats = multiplyFloats<V>;
    t.multiplyAddFloats = multiplyAddFloats<V>;
    t.scaleFloats = scaleFloats<V>;
    t.offsetFloats = offsetFloats<V>;
    t.scaleOffsetFloats = scaleOffsetFloats<V>;
    t.lerpFloats = lerpFloats<V>;
    t.weightedSum3Floats = weightedSum3Floats<V>;
    t.weightedSum4Floats = weightedSum4Floats<V>;
    t.maxFloats = maxFloats<V>;
    t.minFloats = minFloats<V>;
    t.clampFloats = clampFloats<V>;
    t.selectFloats = selectFloats<V>;
    t.thresholdFloats = thresholdFloats<V>;
    t.absFloats = absFloats<V>;
    t.squareFloats = squareFloats<V>;
    t.cubeFloats = cubeFloats<V>;
    t.sqrtFloats = sqrtFloats<V>;
    t.sqrtFloatsEstimate = sqrtFloatsEstimate<V>;
    t.sqrtDecodeFloats = sqrtDecodeFloats<V>;
    t.cbrtDecodeFloats = cbrtDecodeFloats<V>;
    t.cbrtFloats = cbrtFloats<V>;
    t.divideFloatsEstimate = divideFloatsEstimate<V>;
    t.divideFloats = divideFloats<V>;
    t.reciprocalFloatsEstimate = reciprocalFloatsEstimate<V>;
    t.logFloorFloats = logFloorFloats<V>;
    t.logOffsetFloats = logOffsetFloats<V>;
    t.expFloats = expFloats<V>;
    t.expOffsetFloats = expOffsetFloats<V>;
    t.transformPlanes = transformPlanes<V>;
    t.forwardDifferences = forwardDifferences<V>;
    t.gradientMagnitudeRow = gradientMagnitudeRow<V>;
    t.halfToFloats = halfToFloats<V>;
    t.floatsToHalf = floatsToHalf<V>;
}

} // namespace
