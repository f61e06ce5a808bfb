/*
 * Applies one arithmetic, conversion or hashing step to whole rows of samples, in two stages. The
 * macro below asks the active kernel table for a vector body, which reports how far it got, and
 * the scalar loop starts at that index and finishes the row. Without an active table the macro
 * yields 0 and the scalar loop does the whole row. The scalar expressions therefore have to keep
 * the grouping and operand order of the vector bodies, or a sample's value would depend on which
 * stage reached it. Several entry points only fix a scale factor or a matrix shape and then share
 * one row function.
 */
#include "pixel/KsRowKernels.h"

#include "pixel/KsKernelDispatch.h"
#include "numerics/KsFastLogExp.h"
#include "numerics/KsMathMedian.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsRowKernelBodies.h"

#include <algorithm>

// Runs the vector body of the active path, if any; yields the elements done.
#define KS_VECTOR_BODY(name, ...) (ksActiveRowKernels() ? ksActiveRowKernels()->name(__VA_ARGS__) : 0)

// These three are defined out of line so that users of the header get the four-lane forms without
// including the kernel bodies.
__m128 ksFastSqrt4(__m128 x) { return fastSqrt(KsVec4{x}).v; }
__m128 ksFastSqrtEstimate4(__m128 x) { return fastSqrtEstimate(KsVec4{x}).v; }
__m128 ksFastReciprocal4(__m128 x) { return fastReciprocal(KsVec4{x}).v; }

void ksCopyWords(const uint32_t* src, uint32_t* dst, int n)
{
    for (int i = KS_VECTOR_BODY(copyWords, src, dst, n); i < n; ++i)
        dst[i] = src[i];
}

void ksReverseFloats(const float* src, float* dst, int n)
{
    // The vector body takes src from the front and so fills dst from the back; the tail lands at
    // the start of dst. With n = 10 and 8 done, src[8] goes to dst[1] and src[9] to dst[0].
    // Reversing in place would overwrite samples that are still to be read.
    for (int i = KS_VECTOR_BODY(reverseFloats, src, dst, n); i < n; ++i)
        dst[n - 1 - i] = src[i];
}

void ksFillWords(uint32_t* dst, uint32_t value, int n)
{
    for (int i = KS_VECTOR_BODY(fillWords, dst, value, n); i < n; ++i)
        dst[i] = value;
}

void ksFillFloats(float* dst, float value, int n)
{
    uint32_t bits;
    // The fill works on the bit pattern, so negative zero and NaN payloads arrive unchanged; 1.0f
    // travels as 0x3F800000.
    std::memcpy(&bits, &value, 4);
    ksFillWords(reinterpret_cast<uint32_t*>(dst), bits, n);
}

void ksFillShorts(uint16_t* dst, uint16_t value, int n)
{
    for (int i = KS_VECTOR_BODY(fillShorts, dst, value, n); i < n; ++i)
        dst[i] = value;
}

bool ksAllShortsEqual(const uint16_t* src, uint16_t& out, int n)
{
    // Must come before the read of src[0], which an empty row does not have.
    if (n <= 0)
        return true;
    const uint16_t ref = src[0];
    bool equal = true;
    // When the body clears `equal`, its count no longer matters, because the loop tests the flag
    // first.
    int i = KS_VECTOR_BODY(allShortsEqual, src, ref, equal, n);
    for (; equal && i < n; ++i)
        equal = src[i] == ref;
    if (equal)
        out = ref;
    return equal;
}

void ksAverage2x2Floats(const float* a, const float* b, float* dst, int n)
{
    // The body is given the input count n, but its result is used as an output index, so it has to
    // count averages, not inputs. An odd last column is dropped: n = 7 gives 3 outputs from
    // columns 0 to 5.
    const int outputs = n / 2;
    for (int j = n > 0 ? KS_VECTOR_BODY(average2x2Floats, a, b, dst, n) : 0; j < outputs; ++j)
        dst[j] = ((a[2 * j] + a[2 * j + 1]) + (b[2 * j] + b[2 * j + 1])) * 0.25f;
}

void ksUnpack8ToFloats(const uint8_t* src, float* dst, int n, float scale)
{
    // Rounded once here and handed to both stages, so that the body and the tail multiply by the
    // identical float.
    const float factor = scale / 255.0f;
    for (int i = KS_VECTOR_BODY(unpack8ToFloats, src, dst, n, factor); i < n; ++i)
        dst[i] = static_cast<float>(src[i]) * factor;
}

void ksUnpack16ToFloats(const uint16_t* src, float* dst, int n, float scale)
{
    const float factor = scale / 65535.0f;
    for (int i = KS_VECTOR_BODY(unpack16ToFloats, src, dst, n, factor); i < n; ++i)
        dst[i] = static_cast<float>(src[i]) * factor;
}

void ksUnpack8ToUnitFloats(const uint8_t* src, float* dst, int n)
{
    // The float nearest 1/255; a sample of 255 comes out as exactly 1 after rounding.
    const float factor = 0.003921569f;
    for (int i = KS_VECTOR_BODY(unpack8ToFloats, src, dst, n, factor); i < n; ++i)
        dst[i] = static_cast<float>(src[i]) * factor;
}

void ksUnpack16ToUnitFloats(const uint16_t* src, float* dst, int n)
{
    const float factor = 1.52590219e-5f; // 1/65535, bits 0x37800080
    for (int i = KS_VECTOR_BODY(unpack16ToFloats, src, dst, n, factor); i < n; ++i)
        dst[i] = static_cast<float>(src[i]) * factor;
}

// One quantisation for the whole row: the full 16-bit range, NaN and
// negative values to 0.
void ksPackFloatsTo16(const float* src, uint16_t* dst, int n, float scale)
{
    const float factor = scale * 65535.0f;
    for (int i = KS_VECTOR_BODY(packFloatsTo16, src, dst, n, factor); i < n; ++i) {
        // The sample must be the first operand of ksMaxf: a comparison with NaN is false, so NaN
        // gives 0. The upper clamp has to precede the narrowing cast. With scale 1, a sample of
        // 2.0 becomes 131070 and is held at 65535, where the cast alone would wrap it to 65534. A
        // sample of 0.5 becomes 32767.5 and is stored as 32767.
        const float v = ksMinf(ksMaxf(src[i] * factor, 0.0f), 65535.0f);
        dst[i] = static_cast<uint16_t>(ksTruncToInt(v));
    }
}

void ksScaleFloatsToUnit(const float* src, float* dst, int n) { ksScaleFloats(src, 1.0f / 256.0f, dst, n); }

namespace {

// Folds one word into a lane with wrapping 32-bit arithmetic. Each operation is reversible, so
// from the same lane value two different words never lead to the same result.
uint32_t hashStep(uint32_t h, uint32_t w)
{
    h += w;
    h += h << 10;
    return h ^ (h >> 6);
}

// Spreads every input bit over the 64-bit result. The shifts with exclusive-or and the odd
// multipliers are all reversible, so distinct inputs stay distinct; 0 maps to 0.
uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Four lanes with distinct seeds take the words of each group of four in
// turn, the remaining words go into lane 0, and the lanes are then mixed
// in order together with the length: the hash depends on every word, its
// place and the row length.
uint64_t hashWords(const uint32_t* words, int n, bool swapped)
{
    uint32_t lanes[4] = {37u, 0x9E3779B9u, 0x7F4A7C15u, 0x85EBCA6Bu};
    // Every count below zero hashes like an empty row; otherwise the cast to 64 bits further down
    // would turn it into a huge length.
    if (n < 0)
        n = 0;
    // The body updates the lanes in place and has to stop at a multiple of four, since the next
    // loop starts again at lane 0. For n = 11, words 0 to 7 fill the lanes in two groups and words
    // 8 to 10 go into lane 0.
    int i = KS_VECTOR_BODY(hashWords, words, lanes, n, swapped);
    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j)
            lanes[j] = hashStep(lanes[j], swapped ? ksByteSwap32(words[i + j]) : words[i + j]);
    for (; i < n; ++i)
        lanes[0] = hashStep(lanes[0], swapped ? ksByteSwap32(words[i]) : words[i]);
    // Starting from the length separates rows whose lanes happen to agree. Mixing after each
    // addition makes the order of the lanes count, which a plain sum would lose.
    uint64_t h = mix64(static_cast<uint64_t>(n));
    for (uint32_t lane : lanes)
        h = mix64(h + lane);
    return h;
}

} // namespace

uint64_t ksHashWords(const uint32_t* words, int n) { return hashWords(words, n, false); }
uint64_t ksHashWordsSwapped(const uint32_t* words, int n) { return hashWords(words, n, true); }

void ksAverageFloats(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(averageFloats, a, b, dst, n); i < n; ++i)
        dst[i] = (b[i] + a[i]) * 0.5f;
}

void ksAddFloats(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(addFloats, a, b, dst, n); i < n; ++i)
        dst[i] = b[i] + a[i];
}

void ksAdd3Floats(const float* a, const float* b, const float* c, float* dst, int n)
{
    // The grouping matters because float addition is not associative: 1e8, -1e8 and 1 give 1 this
    // way, but 0 if b and c are added first.
    for (int i = KS_VECTOR_BODY(add3Floats, a, b, c, dst, n); i < n; ++i)
        dst[i] = (a[i] + b[i]) + c[i];
}

void ksSubtractFloats(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(subtractFloats, a, b, dst, n); i < n; ++i)
        dst[i] = a[i] - b[i];
}

void ksMultiplyFloats(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(multiplyFloats, a, b, dst, n); i < n; ++i)
        dst[i] = a[i] * b[i];
}

void ksMultiplyAddFloats(const float* a, const float* b, float* dst, int n)
{
    // dst is an input too and must hold valid samples beforehand. Product and sum are written as
    // two operations; a fused form rounds once and can differ in the last bit.
    for (int i = KS_VECTOR_BODY(multiplyAddFloats, a, b, dst, n); i < n; ++i)
        dst[i] = a[i] * b[i] + dst[i];
}

void ksScaleFloats(const float* src, float x, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(scaleFloats, src, x, dst, n); i < n; ++i)
        dst[i] = src[i] * x;
}

void ksOffsetFloats(const float* src, float x, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(offsetFloats, src, x, dst, n); i < n; ++i)
        dst[i] = src[i] + x;
}

void ksScaleOffsetFloats(const float* src, float scale, float offset, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(scaleOffsetFloats, src, scale, offset, dst, n); i < n; ++i)
        dst[i] = src[i] * scale + offset;
}

void ksLerpFloats(const float* a, const float* b, float x, float* dst, int n)
{
    // x is the weight of a, not of b: x = 0.25 with a = 8 and b = 4 gives 2 + 3 = 5.
    const float rest = 1.0f - x;
    for (int i = KS_VECTOR_BODY(lerpFloats, a, b, x, dst, n); i < n; ++i)
        dst[i] = a[i] * x + b[i] * rest;
}

void ksWeightedSum3Floats(const float* a, const float* b, const float* c, float* dst, int n,
                          const float weights[3])
{
    const float* w = weights;
    for (int i = KS_VECTOR_BODY(weightedSum3Floats, a, b, c, dst, n, w); i < n; ++i)
        dst[i] = (w[0] * a[i] + w[1] * b[i]) + w[2] * c[i];
}

void ksWeightedSum4Floats(const float* a, const float* b, const float* c, const float* d, float* dst,
                          int n, const float weights[4])
{
    const float* w = weights;
    for (int i = KS_VECTOR_BODY(weightedSum4Floats, a, b, c, d, dst, n, w); i < n; ++i)
        dst[i] = ((w[0] * a[i] + w[1] * b[i]) + w[2] * c[i]) + w[3] * d[i];
}

void ksMaxFloats(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(maxFloats, a, b, dst, n); i < n; ++i)
        dst[i] = ksMaxf(a[i], b[i]);
}

void ksMinFloats(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(minFloats, a, b, dst, n); i < n; ++i)
        dst[i] = ksMinf(a[i], b[i]);
}

void ksClampFloats(const float* src, float lo, float hi, float* dst, int n)
{
    // The sample is the second operand both times, so NaN passes through unclamped. If lo is
    // greater than hi, the result is hi.
    for (int i = KS_VECTOR_BODY(clampFloats, src, lo, hi, dst, n); i < n; ++i)
        dst[i] = ksMinf(hi, ksMaxf(lo, src[i]));
}

void ksSelectFloats(const float* a, const float* b, float x, float* dst, int n)
{
    // Equality keeps a; a NaN in a or x makes the comparison false and selects b.
    for (int i = KS_VECTOR_BODY(selectFloats, a, b, x, dst, n); i < n; ++i)
        dst[i] = x <= a[i] ? a[i] : b[i];
}

void ksThresholdFloats(const float* src, float x, float* dst, int n)
{
    // A sample equal to x gives 0, and so does NaN.
    for (int i = KS_VECTOR_BODY(thresholdFloats, src, x, dst, n); i < n; ++i)
        dst[i] = src[i] < x ? 1.0f : 0.0f;
}

void ksAbsFloats(const float* src, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(absFloats, src, dst, n); i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, src + i, 4);
        // Clears only the sign bit, so -0 becomes +0 and NaN stays NaN.
        b &= 0x7FFFFFFFu;
        std::memcpy(dst + i, &b, 4);
    }
}

void ksSquareFloats(const float* src, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(squareFloats, src, dst, n); i < n; ++i)
        dst[i] = src[i] * src[i];
}

void ksCubeFloats(const float* src, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(cubeFloats, src, dst, n); i < n; ++i)
        dst[i] = (src[i] * src[i]) * src[i];
}

namespace {

// Shared by the plain root, with factor 1, and the encoded one, with factor 16. The factor 16
// keeps 256 in place: 16 times the root of 256 is 256 again, and ksSqrtDecode takes it back to
// (256 / 16)^2.
void sqrtRow(const float* src, float* dst, int n, float factor)
{
    for (int i = KS_VECTOR_BODY(sqrtFloats, src, dst, n, factor); i < n; ++i)
        dst[i] = ksFastSqrt(src[i]) * factor;
}

void sqrtEstimateRow(const float* src, float* dst, int n, float factor)
{
    for (int i = KS_VECTOR_BODY(sqrtFloatsEstimate, src, dst, n, factor); i < n; ++i)
        dst[i] = ksFastSqrtEstimate(src[i]) * factor;
}

} // namespace

void ksSqrtFloats(const float* src, float* dst, int n) { sqrtRow(src, dst, n, 1.0f); }
void ksSqrtFloatsEstimate(const float* src, float* dst, int n) { sqrtEstimateRow(src, dst, n, 1.0f); }
void ksSqrtEncodeFloats(const float* src, float* dst, int n) { sqrtRow(src, dst, n, 16.0f); }
void ksSqrtEncodeFloatsEstimate(const float* src, float* dst, int n) { sqrtEstimateRow(src, dst, n, 16.0f); }

void ksSqrtDecodeFloats(const float* src, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(sqrtDecodeFloats, src, dst, n); i < n; ++i)
        dst[i] = ksSqrtDecode(src[i]);
}

void ksCbrtDecodeFloats(const float* src, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(cbrtDecodeFloats, src, dst, n); i < n; ++i) {
        // The factor is exactly 1/256, so scaling down and back up by powers of two adds no
        // rounding in the normal range. A sample of 128 gives u = 0.5 and a result of 32;
        // ksCbrtEncodeFloats takes 32 back to about 128.
        const float u = src[i] * 0.00390625f;
        dst[i] = ((u * u) * u) * 256.0f;
    }
}

void ksDivideFloatsEstimate(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(divideFloatsEstimate, a, b, dst, n); i < n; ++i)
        dst[i] = ksReciprocalEstimate(ksMaxf(1e-10f, b[i])) * a[i];
}

void ksDivideFloats(const float* a, const float* b, float floor, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(divideFloats, a, b, floor, dst, n); i < n; ++i)
        dst[i] = ksFastReciprocal(ksMaxf(floor, b[i])) * a[i];
}

void ksReciprocalFloatsEstimate(const float* src, float x, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(reciprocalFloatsEstimate, src, x, dst, n); i < n; ++i)
        dst[i] = ksReciprocalEstimate(ksMaxf(src[i], x));
}

void ksLogFloorFloats(const float* src, float x, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(logFloorFloats, src, x, dst, n); i < n; ++i)
        dst[i] = ksFastLog(ksMaxf(x, src[i]));
}

void ksLogOffsetFloats(const float* src, float x, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(logOffsetFloats, src, x, dst, n); i < n; ++i)
        dst[i] = ksFastLog(ksMaxf(x, src[i] + x));
}

void ksExpFloats(const float* src, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(expFloats, src, dst, n); i < n; ++i)
        dst[i] = ksFastExp(src[i]);
}

void ksExpOffsetFloats(const float* src, float x, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(expOffsetFloats, src, x, dst, n); i < n; ++i)
        dst[i] = ksMaxf(0.0f, ksFastExp(src[i]) - x);
}

namespace {

void transformPlanes(const float* const* in, float* const* out, int n, const float* m, int inputs,
                     bool affine)
{
    // Distance between matrix rows: the second row starts at m[3] for the linear three-input form
    // and at m[4] for the other two.
    const int cols = (inputs == 4 || affine) ? 4 : 3;
    for (int i = KS_VECTOR_BODY(transformPlanes, in, out, n, m, inputs, affine); i < n; ++i) {
        // The inputs of a column are loaded before any output is stored, so this loop also works
        // when an output plane is one of the input planes.
        const float x0 = in[0][i], x1 = in[1][i], x2 = in[2][i];
        // The three-input wrappers pass an array of only three pointers, so in[3] may be touched
        // only when inputs is 4.
        const float x3 = inputs == 4 ? in[3][i] : 0.0f;
        float y[3];
        for (int r = 0; r < 3; ++r) {
            const float* c = m + r * cols;
            y[r] = (c[0] * x0 + c[1] * x1) + c[2] * x2;
            // The fourth coefficient weights the fourth plane or is added as it stands. The linear
            // three-input form must skip both branches, because its rows have no c[3].
            if (inputs == 4)
                y[r] = y[r] + c[3] * x3;
            else if (affine)
                y[r] = y[r] + c[3];
        }
        for (int r = 0; r < 3; ++r)
            out[r][i] = y[r];
    }
}

} // namespace

void ksTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0, float* out1,
                        float* out2, int n, const float* matrix3x3)
{
    const float* in[3] = {in0, in1, in2};
    float* out[3] = {out0, out1, out2};
    transformPlanes(in, out, n, matrix3x3, 3, false);
}

void ksTransform4To3Planes(const float* in0, const float* in1, const float* in2, const float* in3,
                           float* out0, float* out1, float* out2, int n, const float* matrix3x4)
{
    const float* in[4] = {in0, in1, in2, in3};
    float* out[3] = {out0, out1, out2};
    transformPlanes(in, out, n, matrix3x4, 4, false);
}

void ksAffineTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0,
                              float* out1, float* out2, int n, const float* matrix3x4)
{
    const float* in[3] = {in0, in1, in2};
    float* out[3] = {out0, out1, out2};
    transformPlanes(in, out, n, matrix3x4, 3, true);
}

void ksTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0, float* out1,
                        float* out2, int n, const KsMatrix& matrix3x3)
{
    // Only the coefficient pointer is passed on, so the caller has to supply a matrix of the shape
    // that the parameter name states.
    ksTransform3Planes(in0, in1, in2, out0, out1, out2, n, matrix3x3.data());
}

void ksTransform4To3Planes(const float* in0, const float* in1, const float* in2, const float* in3,
                           float* out0, float* out1, float* out2, int n, const KsMatrix& matrix3x4)
{
    ksTransform4To3Planes(in0, in1, in2, in3, out0, out1, out2, n, matrix3x4.data());
}

void ksAffineTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0,
                              float* out1, float* out2, int n, const KsMatrix& matrix3x4)
{
    ksAffineTransform3Planes(in0, in1, in2, out0, out1, out2, n, matrix3x4.data());
}

void ksForwardDifferences(const float* a, const float* b, float* dx, float* dy, int n)
{
    // The last column needs one sample beyond the row: a = {1, 4, 9} with n = 2 gives dx = {3, 5}.
    // dx must not be the same row as a, because dy[i] reads a[i] after dx[i] is stored.
    for (int i = KS_VECTOR_BODY(forwardDifferences, a, b, dx, dy, n); i < n; ++i) {
        dx[i] = a[i + 1] - a[i];
        dy[i] = b[i] - a[i];
    }
}

void ksGradientMagnitudeRow(const float* a, const float* b, float* dst, int n)
{
    for (int i = KS_VECTOR_BODY(gradientMagnitudeRow, a, b, dst, n); i < n; ++i) {
        // Differences to the other row and to the next sample, combined as a Euclidean length: 3
        // and 4 give about 5, within the precision of the root estimate.
        const float d1 = b[i] - a[i], d2 = a[i + 1] - a[i];
        dst[i] = ksFastSqrtEstimate(ksMaxf(0.0f, d1 * d1 + d2 * d2));
    }
}

namespace {

// Cube-root rows: the vector bodies compute the same per lane as
// ksFastCbrt.
void cbrtRow(const float* src, float* dst, int n, float inScale, float outScale)
{
    // The vector body covers the tail as well, so this loop does work only when no kernel table is
    // active.
    for (int i = KS_VECTOR_BODY(cbrtFloats, src, dst, n, inScale, outScale); i < n; ++i)
        dst[i] = ksFastCbrt(src[i] * inScale) * outScale;
}

} // namespace

void ksCbrtEncodeFloats(const float* src, float* dst, int n) { cbrtRow(src, dst, n, 0.00390625f, 256.0f); }
void ksCbrtFloats(const float* src, float* dst, int n) { cbrtRow(src, dst, n, 1.0f, 1.0f); }
