/*
 * Implements the row filters of the gradient estimator and a weight that favours gradients
 * pointing along the radius from a centre. The plain-named row kernels choose between an SSE2 and
 * a scalar form through useVector. The vector forms take four samples at a time and finish the
 * remainder with the scalar expression, keeping the same order of operations. ksRadialEdgeWeight
 * works separately: it passes each row to weightRow, which uses scalarWeight for the last pixels.
 */
#include "pixel/KsGradientKernels.h"

#include "core/KsProcessorInfo.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace {

// Two sides and the middle add up to 1, so smoothing keeps the level of a constant area.
const float kSide = 0.275f;
const float kMiddle = 0.45f;

bool useVector()
{
    // The processor is queried on the first call only; later calls reuse the stored answer.
    static const bool sse2 = ksCpuFeatures().sse2;
    return sse2;
}

} // namespace

// in and out must be different rows: in[k - 1] is read after out[k - 1] has been written. With
// count = 2 the loop is empty and both outputs equal in[0].
void ksSmoothRow3Scalar(const float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    out[0] = in[0];
    for (int32_t k = 1; k < count - 1; ++k)
        out[k] = kSide * (in[k - 1] + in[k + 1]) + kMiddle * in[k];
    // Repeats the smoothed neighbour, not in[count - 1], so this line has to follow the loop.
    if (count > 1)
        out[count - 1] = out[count - 2];
}

void ksSmoothRow3Vector(const float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    out[0] = in[0];
    const __m128 side = _mm_set1_ps(kSide);
    const __m128 middle = _mm_set1_ps(kMiddle);
    int32_t k = 1;
    // The load at k + 1 reaches in[k + 4], hence the limit count - 1. For count = 10 the blocks
    // start at 1 and 5, the last read is in[9], and nothing is left for the scalar loop.
    for (; k + 4 <= count - 1; k += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(in + k - 1), _mm_loadu_ps(in + k + 1));
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_mul_ps(side, sum), _mm_mul_ps(middle, _mm_loadu_ps(in + k))));
    }
    for (; k < count - 1; ++k)
        out[k] = kSide * (in[k - 1] + in[k + 1]) + kMiddle * in[k];
    if (count > 1)
        out[count - 1] = out[count - 2];
}

void ksSmoothRows3Scalar(const float* above, const float* row, const float* below, float* out, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        out[k] = kSide * (above[k] + below[k]) + kMiddle * row[k];
}

void ksSmoothRows3Vector(const float* above, const float* row, const float* below, float* out, int32_t count)
{
    const __m128 side = _mm_set1_ps(kSide);
    const __m128 middle = _mm_set1_ps(kMiddle);
    int32_t k = 0;
    // The three inputs are read at the same index as the output, so blocks may run right up to
    // count.
    for (; k + 4 <= count; k += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(above + k), _mm_loadu_ps(below + k));
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_mul_ps(side, sum), _mm_mul_ps(middle, _mm_loadu_ps(row + k))));
    }
    for (; k < count; ++k)
        out[k] = kSide * (above[k] + below[k]) + kMiddle * row[k];
}

void ksDiffRowScalar(const float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    // A row of one has no out[count - 2] to repeat; the last line would read before the buffer.
    if (count == 1) {
        out[0] = 0.0f;
        return;
    }
    for (int32_t k = 0; k < count - 1; ++k)
        out[k] = in[k + 1] - in[k];
    out[count - 1] = out[count - 2];
}

void ksDiffRowVector(const float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    if (count == 1) {
        out[0] = 0.0f;
        return;
    }
    int32_t k = 0;
    // in[k + 4] is the furthest sample read, so a block needs one more input than it writes.
    for (; k + 4 <= count - 1; k += 4)
        _mm_storeu_ps(out + k, _mm_sub_ps(_mm_loadu_ps(in + k + 1), _mm_loadu_ps(in + k)));
    for (; k < count - 1; ++k)
        out[k] = in[k + 1] - in[k];
    out[count - 1] = out[count - 2];
}

void ksDiffRowsScalar(const float* first, const float* second, float* out, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        out[k] = second[k] - first[k];
}

void ksDiffRowsVector(const float* first, const float* second, float* out, int32_t count)
{
    int32_t k = 0;
    // Subtracts first from second; with the estimator's previous and current rows, values that
    // increase downwards give a positive gradient.
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps(out + k, _mm_sub_ps(_mm_loadu_ps(second + k), _mm_loadu_ps(first + k)));
    for (; k < count; ++k)
        out[k] = second[k] - first[k];
}

void ksMeanRowsScalar(const float* first, const float* second, float* out, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        out[k] = (first[k] + second[k]) * 0.5f;
}

void ksMeanRowsVector(const float* first, const float* second, float* out, int32_t count)
{
    // Halving is a multiplication by 0.5, which is also what the scalar tail does.
    const __m128 half = _mm_set1_ps(0.5f);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(first + k), _mm_loadu_ps(second + k)), half));
    for (; k < count; ++k)
        out[k] = (first[k] + second[k]) * 0.5f;
}

void ksSmoothRow3(const float* in, float* out, int32_t count)
{
    useVector() ? ksSmoothRow3Vector(in, out, count) : ksSmoothRow3Scalar(in, out, count);
}

void ksSmoothRows3(const float* above, const float* row, const float* below, float* out, int32_t count)
{
    useVector() ? ksSmoothRows3Vector(above, row, below, out, count)
                : ksSmoothRows3Scalar(above, row, below, out, count);
}

void ksDiffRow(const float* in, float* out, int32_t count)
{
    useVector() ? ksDiffRowVector(in, out, count) : ksDiffRowScalar(in, out, count);
}

void ksDiffRows(const float* first, const float* second, float* out, int32_t count)
{
    useVector() ? ksDiffRowsVector(first, second, out, count) : ksDiffRowsScalar(first, second, out, count);
}

void ksMeanRows(const float* first, const float* second, float* out, int32_t count)
{
    useVector() ? ksMeanRowsVector(first, second, out, count) : ksMeanRowsScalar(first, second, out, count);
}

namespace {

// Squared gradient length times the cube of the absolute cosine. For g = (3, 4) and r = (1, 0): g2
// = 25, c = 3 / 5 = 0.6, and the weight is 25 x 0.216 = 5.4.
float scalarWeight(float gx, float gy, float rx, float ry)
{
    const float g2 = gx * gx + gy * gy;
    const float r2 = rx * rx + ry * ry;
    // The lower bounds and the added term keep the divisor above zero for a flat area or a pixel
    // exactly at the centre; the dot product is 0 there, and so is the weight.
    const float c = (gx * rx + gy * ry) / (std::sqrt(std::max(g2, 1e-37f)) * std::sqrt(std::max(r2, 1e-37f)) + 1e-10f);
    const float a = std::fabs(c);
    return g2 * a * a * a;
}

void weightRow(const float* gx, const float* gy, float* out, int32_t width, float rx0, float ry)
{
    // Without this bound a zero length would give an infinite reciprocal root, and infinity times
    // a zero dot product is NaN.
    const __m128 floor = _mm_set1_ps(1e-10f);
    const __m128 ryv = _mm_set1_ps(ry);
    // Clears the sign bit, which is the absolute value: gradients towards and away from the centre
    // weigh the same.
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 ryy = _mm_mul_ps(ryv, ryv);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        // _mm_set_ps lists the highest lane first, so pixel x ends up in lane 0, matching the
        // loads below.
        const __m128 rx = _mm_sub_ps(_mm_set1_ps(rx0), _mm_set_ps(float(x + 3), float(x + 2), float(x + 1), float(x)));
        const __m128 vx = _mm_loadu_ps(gx + x);
        const __m128 vy = _mm_loadu_ps(gy + x);
        const __m128 g2 = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy));
        const __m128 r2 = _mm_add_ps(_mm_mul_ps(rx, rx), ryy);
        const __m128 dot = _mm_add_ps(_mm_mul_ps(vx, rx), _mm_mul_ps(vy, ryv));
        // _mm_rsqrt_ps is an estimate good to about 12 bits, so these weights are approximate.
        const __m128 inv = _mm_mul_ps(_mm_rsqrt_ps(_mm_max_ps(g2, floor)), _mm_rsqrt_ps(_mm_max_ps(r2, floor)));
        const __m128 c = _mm_and_ps(_mm_mul_ps(dot, inv), signMask);
        _mm_storeu_ps(out + x, _mm_mul_ps(g2, _mm_mul_ps(c, _mm_mul_ps(c, c))));
    }
    for (; x < width; ++x)
        out[x] = scalarWeight(gx[x], gy[x], rx0 - float(x), ry);
}

} // namespace

void ksRadialEdgeWeight(const KsPlanarRef& gx, const KsPlanarRef& gy, const KsPointF& origin, const KsPointF& centre,
                        KsPlanarRef& out)
{
    const int32_t w = gx->width;
    for (int32_t y = 0; y < gx->height; ++y) {
        // Row y is moved into the centre's coordinates by adding origin.y. The x part is constant
        // along the row, so weightRow gets centre.x - origin.x and subtracts only x.
        const float ry = centre.y - (float(y) + origin.y);
        weightRow(gx->row(0, y), gy->row(0, y), out->row(0, y), w, centre.x - origin.x, ry);
    }
}
