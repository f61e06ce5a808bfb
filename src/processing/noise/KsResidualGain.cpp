/*
 * Scales or classifies residual samples by comparing their energy with a noise level multiplied by
 * the noise factor. The row methods hold the arithmetic, and the plane methods apply them to plane
 * 0 row by row. The settings are only read while processing, so they must be set before the first
 * row.
 */
#include "processing/noise/KsResidualGain.h"

#include "pixel/KsRowKernels.h"

#include <xmmintrin.h>

namespace {

// Runs the four-sample body over whole vectors, then the one-sample tail.
template <class Quad, class One>
void rowLoop(int count, const Quad& quad, const One& one)
{
    // Both bodies share x: for a count of 10 the vectors cover 0 to 7 and the tail covers 8 and 9.
    // Nothing past count is touched, so rows need no spare room.
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar)
        for (; x + 4 <= count; x += 4)
            quad(x);
    for (; x < count; ++x)
        one(x);
}

// The first plane alone sets the extent, so the other planes must be at least as wide and high.
template <class Row>
void planeLoop(const KsPlanarData& first, const Row& row)
{
    for (int y = 0; y < first.height; ++y)
        row(y, first.width);
}

} // namespace

void KsResidualGain::setStrength(float a) { m_strength = ksClampf(a, 0.0f, 1.0f); }

void KsResidualGain::applyRow(const float* residual, const float* energy, const float* noise, float* out,
                              int count) const
{
    // The strength limits how far a sample can be damped: 0.75 leaves at least a quarter of the
    // residual, and 0 leaves it practically unchanged.
    const float floor = 1.0f - m_strength;
    const float b = m_noiseFactor;
    const __m128 vfloor = _mm_set1_ps(floor), vb = _mm_set1_ps(b), tiny = _mm_set1_ps(1e-10f);
    rowLoop(
        count,
        [&](int x) {
            // Energy is on a squared scale, hence the squared noise term. With factor 2.5, noise 1
            // and strength 0.75, energy 25 gives (25 - 6.25) / 25 = 0.75, while energy 6.25 gives
            // 0 and is lifted to 0.25. The tiny minimum keeps the reciprocal finite for zero
            // energy.
            const __m128 e = _mm_max_ps(_mm_loadu_ps(energy + x), tiny);
            const __m128 bn = _mm_mul_ps(vb, _mm_loadu_ps(noise + x));
            const __m128 g = _mm_max_ps(vfloor, _mm_mul_ps(_mm_sub_ps(e, _mm_mul_ps(bn, bn)), _mm_rcp_ps(e)));
            _mm_storeu_ps(out + x, _mm_mul_ps(g, _mm_loadu_ps(residual + x)));
        },
        [&](int x) {
            const float e = ksMaxf(energy[x], 1e-10f);
            const float bn = b * noise[x];
            const float g = ksMaxf(floor, (e - bn * bn) * ksReciprocalEstimate(e));
            out[x] = g * residual[x];
        });
}

void KsResidualGain::applyPlane(const KsPlanarRef& residual, const KsPlanarRef& energy, const KsPlanarRef& noise,
                                KsPlanarRef& out) const
{
    planeLoop(*residual, [&](int y, int w) {
        applyRow(residual->row(0, y), energy->row(0, y), noise->row(0, y), out->row(0, y), w);
    });
}

void KsResidualGain::maskRow(const float* residual, const float* noise, float* out, int count) const
{
    const float b = m_noiseFactor;
    for (int x = 0; x < count; ++x) {
        const float bn = b * noise[x];
        // Comparing squares ignores the residual's sign: with factor 2.5 and noise 2, both 5 and
        // -5 reach the limit and give 256. Equality counts, so zero residual with zero noise is
        // also marked.
        out[x] = residual[x] * residual[x] >= bn * bn ? 256.0f : 0.0f;
    }
}

void KsResidualGain::maskPlane(const KsPlanarRef& residual, const KsPlanarRef& noise, KsPlanarRef& out) const
{
    planeLoop(*residual, [&](int y, int w) { maskRow(residual->row(0, y), noise->row(0, y), out->row(0, y), w); });
}

void KsResidualGain::subtractionGainRow(const float* residual, const float* noise, float* out, int count) const
{
    const float b = m_noiseFactor;
    for (int x = 0; x < count; ++x) {
        const float r2 = residual[x] * residual[x];
        const float bn = b * noise[x];
        // Stores the gain itself, not the scaled residual, and uses the sample's own square as its
        // energy. A residual of 10 against a scaled noise of 5 gives 75 / 100 = 0.75; 5 or less
        // gives 0. The small addend turns a zero residual without noise into 0 instead of 0 / 0.
        out[x] = ksMaxf(0.0f, (r2 - bn * bn) / (r2 + 1e-10f));
    }
}

void KsResidualGain::subtractionGainPlane(const KsPlanarRef& residual, const KsPlanarRef& noise,
                                          KsPlanarRef& out) const
{
    planeLoop(*residual,
              [&](int y, int w) { subtractionGainRow(residual->row(0, y), noise->row(0, y), out->row(0, y), w); });
}
