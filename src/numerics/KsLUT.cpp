#include "numerics/KsLUT.h"

#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedTypes.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"
#include "numerics/KsVLUT.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

// The most times the inverse widens its bracket before it gives up.
const int kMaxBracketSteps = 256;

// The eight-lane forms give every sample the same value, so they run
// wherever the processor has them.
bool hasAvx2() { return ksCpuFeatures().avx2; }

} // namespace

void KsLUT::init(float x0, float x1, int count)
{
    if (count != m_count) {
        m_x.assign(static_cast<size_t>(std::max(count, 0)), 0.0f);
        m_y.assign(m_x.size(), 0.0f);
        m_d2.assign(m_x.size(), 0.0f);
        m_count = count;
    }
    m_spline = false;
    m_prepared = false;
    m_step = (x1 - x0) / static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i) {
        m_x[i] = static_cast<float>(i) * m_step + x0;
        m_y[i] = 0.0f;
        m_d2[i] = 0.0f;
    }
    m_stepSquaredOver6 = m_step * m_step / 6.0f;
    m_clampLimit = static_cast<float>(count - 1);
    m_invStep = static_cast<float>(count - 1) / (x1 - x0);
}

void KsLUT::resampleFrom(const KsVLUT& v, int count)
{
    init(v.firstX(), v.lastX(), count);
    for (int i = 0; i < count; ++i)
        m_y[i] = v(m_x[i]);
    m_spline = v.spline();
}

void KsLUT::setY(int i, float v)
{
    m_y[i] = v;
    m_prepared = false;
}

void KsLUT::scaleY(float f)
{
    for (float& v : m_y)
        v *= f;
    m_prepared = false;
}

float KsLUT::minY() const
{
    return m_y.empty() ? 0.0f : *std::min_element(m_y.begin(), m_y.end());
}

float KsLUT::maxY() const
{
    return m_y.empty() ? 0.0f : *std::max_element(m_y.begin(), m_y.end());
}

bool KsLUT::isStrictlyIncreasing() const
{
    for (int i = 1; i < m_count; ++i)
        if (m_y[i - 1] >= m_y[i])
            return false;
    return true;
}

float KsLUT::position(float x) const
{
    float p = (x - m_x[0]) * m_invStep;
    p = std::isnan(p) ? m_clampLimit : (p < m_clampLimit ? p : m_clampLimit);
    return p > 0.0f ? p : 0.0f;
}

int KsLUT::gridIndex(float x) const
{
    if (std::isnan(x))
        x = m_clampLimit;
    return std::min(static_cast<int>(position(x)), m_count - 2);
}

void KsLUT::blend(const KsLUT& a, const KsLUT& b, float t)
{
    std::vector<float> nx(a.m_x.size()), ny(a.m_y.size());
    for (size_t i = 0; i < nx.size(); ++i) {
        nx[i] = t * a.m_x[i] + (1.0f - t) * b.m_x[i];
        ny[i] = t * a.m_y[i] + (1.0f - t) * b.m_y[i];
    }
    m_spline = a.m_spline;
    m_clampLimit = a.m_clampLimit;
    m_step = a.m_step;
    m_invStep = a.m_invStep;
    m_stepSquaredOver6 = a.m_stepSquaredOver6;
    m_count = a.m_count;
    m_x.swap(nx);
    m_y.swap(ny);
    m_d2.assign(m_x.size(), 0.0f);
    m_prepared = false;
}

void KsLUT::prepareSpline() const
{
    const int n = m_count;
    std::vector<float> u(static_cast<size_t>(n), 0.0f);
    m_d2[0] = 0.0f;
    m_d2[n - 1] = 0.0f;
    for (int i = 1; i <= n - 2; ++i) {
        const float s = (m_x[i] - m_x[i - 1]) / (m_x[i + 1] - m_x[i - 1]);
        const float q = s * m_d2[i - 1] + 2.0f;
        m_d2[i] = (s - 1.0f) / q;
        u[i] = (m_y[i + 1] - m_y[i]) / (m_x[i + 1] - m_x[i]) - (m_y[i] - m_y[i - 1]) / (m_x[i] - m_x[i - 1]);
        u[i] = (6.0f * u[i] / (m_x[i + 1] - m_x[i - 1]) - s * u[i - 1]) / q;
    }
    for (int i = n - 2; i >= 0; --i)
        m_d2[i] = m_d2[i] * m_d2[i + 1] + u[i];
    m_prepared = true;
}

// The interval index is capped at count - 2, so the top grid position
// evaluates with f = 1 to the top value exactly.
float KsLUT::interpolate(float p) const
{
    const int i = std::min(static_cast<int>(p), m_count - 2);
    const float f = p - static_cast<float>(i);
    const float g = 1.0f - f;
    const float v = g * m_y[i] + f * m_y[i + 1];
    if (!m_spline)
        return v;
    if (!m_prepared)
        prepareSpline();
    return v + ((g * g * g - g) * m_d2[i] + (f * f * f - f) * m_d2[i + 1]) * m_stepSquaredOver6;
}

float KsLUT::operator()(float x) const
{
    return interpolate(position(x));
}

// Four lanes at a time with the scalar arithmetic: the interval index is
// min(trunc(p), count - 2), taken here as trunc(min(p, count - 2)), which
// is the same for p >= 0. The table entries are gathered into registers
// directly; going through small arrays would stall on store forwarding.
namespace {

// Both ends of four intervals: each interval's two neighbouring values in
// one 8-byte load, then split into the lower ends and the upper ends.
inline void loadIntervalEnds(const float* v, const int32_t idx[4], __m128& lower, __m128& upper)
{
    auto pair = [v](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)); };
    const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(idx[0]), pair(idx[1])));
    const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(idx[2]), pair(idx[3])));
    lower = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    upper = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
}

} // namespace

KsLUT::Terms KsLUT::terms() const
{
    if (m_spline && !m_prepared)
        prepareSpline();
    const int top = m_count - 1;
    return Terms{m_y.data(),
                 m_d2.data(),
                 m_spline,
                 m_x[0],
                 m_invStep,
                 m_clampLimit,
                 static_cast<float>(m_count - 2),
                 m_stepSquaredOver6,
                 m_x[top],
                 m_y[top],
                 m_y[top] - m_y[top - 1],
                 slopeAboveScale()};
}

void KsLUT::apply(const float* in, float* out, int n) const
{
    if (m_spline && !m_prepared && n > 0)
        prepareSpline();
    int start = 0;
    if (n >= 8 && hasAvx2())
        start = ksLUTApplyAvx2(terms(), in, out, n);
    const int blocks = n & ~3;
    const __m128 x0 = _mm_set1_ps(m_x[0]), inv = _mm_set1_ps(m_invStep);
    const __m128 limit = _mm_set1_ps(m_clampLimit), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 lastInterval = _mm_set1_ps(static_cast<float>(m_count - 2));
    const __m128 s6 = _mm_set1_ps(m_stepSquaredOver6);
    const float* y = m_y.data();
    const float* d2 = m_d2.data();
    alignas(16) int32_t idx[4];
    for (int k = start; k < blocks; k += 4) {
        // minps returns its second operand for a NaN lane: the clamp limit.
        __m128 p = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(in + k), x0), inv);
        p = _mm_max_ps(_mm_min_ps(p, limit), zero);
        const __m128i iv = _mm_cvttps_epi32(_mm_min_ps(p, lastInterval));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), iv);
        const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(iv)), g = _mm_sub_ps(one, f);
        __m128 y0, y1;
        loadIntervalEnds(y, idx, y0, y1);
        __m128 v = _mm_add_ps(_mm_mul_ps(g, y0), _mm_mul_ps(f, y1));
        if (m_spline) {
            __m128 d0, d1;
            loadIntervalEnds(d2, idx, d0, d1);
            const __m128 tg = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(g, g), g), g);
            const __m128 tf = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(f, f), f), f);
            const __m128 term = _mm_add_ps(_mm_mul_ps(tg, d0), _mm_mul_ps(tf, d1));
            v = _mm_add_ps(v, _mm_mul_ps(term, s6));
        }
        _mm_storeu_ps(out + k, v);
    }
    for (int k = std::max(blocks, start); k < n; ++k)
        out[k] = (*this)(in[k]);
}

float KsLUT::evalExtrapolated(float x) const
{
    const int n = m_count;
    if (x > m_x[n - 1])
        return m_y[n - 1] + ((x - m_x[n - 1]) / (m_x[n - 1] - m_x[n - 2])) * (m_y[n - 1] - m_y[n - 2]);
    if (x < m_x[0])
        return m_y[0] + ((x - m_x[0]) / (m_x[1] - m_x[0])) * (m_y[1] - m_y[0]);
    return (*this)(x);
}

float KsLUT::slopeAboveScale() const
{
    return ksRcpRefined(m_x[m_count - 1] - m_x[m_count - 2]);
}

float KsLUT::evalExtrapolatedAbove(float x) const
{
    const int n = m_count;
    if (x > m_x[n - 1])
        return m_y[n - 1] + (m_y[n - 1] - m_y[n - 2]) * ((x - m_x[n - 1]) * slopeAboveScale());
    return (*this)(x);
}

void KsLUT::applyExtrapolatedAbove(const float* in, float* work, float* out, int n) const
{
    if (n >= 8 && hasAvx2()) {
        const int done = ksLUTApplyExtrapolatedAboveAvx2(terms(), in, out, n);
        in += done;
        out += done;
        n -= done;
    }
    apply(in, work, n);
    const int top = m_count - 1;
    const float xTop = m_x[top], yTop = m_y[top], dy = m_y[top] - m_y[top - 1], r = slopeAboveScale();
    const __m128 xt = _mm_set1_ps(xTop), yt = _mm_set1_ps(yTop), dyv = _mm_set1_ps(dy), rv = _mm_set1_ps(r);
    const int blocks = n & ~3;
    for (int k = 0; k < blocks; k += 4) {
        const __m128 x = _mm_loadu_ps(in + k);
        const __m128 above = _mm_cmpgt_ps(x, xt);
        const __m128 ext = _mm_add_ps(yt, _mm_mul_ps(dyv, _mm_mul_ps(_mm_sub_ps(x, xt), rv)));
        const __m128 w = _mm_loadu_ps(work + k);
        _mm_storeu_ps(out + k, _mm_or_ps(_mm_and_ps(above, ext), _mm_andnot_ps(above, w)));
    }
    for (int k = blocks; k < n; ++k)
        out[k] = in[k] > xTop ? yTop + dy * ((in[k] - xTop) * r) : work[k];
}

float KsLUT::evalExtrapolatedBelow(float x) const
{
    if (x < m_x[0])
        return m_y[0] + ((x - m_x[0]) * ksRcpRefined(m_x[1] - m_x[0])) * (m_y[1] - m_y[0]);
    return (*this)(x);
}

float KsLUT::inverse(float target, float tolerance) const
{
    const float t = std::isnan(target) ? 0.0f : std::max(target, 0.0f);
    int lo = 0, hi = m_count - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (m_y[mid] > t)
            hi = mid;
        else
            lo = mid;
    }
    const float a = m_x[lo];
    float b = m_x[lo + 1];
    // Widen the upper end while the table stays at or below the target.
    // Beyond the top a flat or falling last segment can never reach it.
    const float xTop = m_x[m_count - 1];
    const bool risesAtTop = m_y[m_count - 1] > m_y[m_count - 2];
    for (int step = 0; b > 0.0f && !(evalExtrapolatedAbove(b) > t); ++step) {
        if ((b >= xTop && !risesAtTop) || !std::isfinite(b) || step >= kMaxBracketSteps)
            return b;
        b *= 1.6f;
    }
    const LUTInvertFunc f(this);
    return static_cast<float>(KsMath::solve(f, t, a, b, tolerance));
}

void KsLUT::write(KsByteStream& stream, bool compact) const
{
    KsTaggedWriter writer(stream, 10006, 1);
    writer.putInt32(1, m_count);
    writer.putFloat32(2, m_count > 0 ? m_x[0] : 0.0f);
    writer.putFloat32(3, m_count > 0 ? m_x[m_count - 1] : 1.0f);
    writer.putBool(4, m_spline);
    if (compact)
        writer.putFloat16Array(6, m_y.data(), m_count);
    else
        writer.putFloat32Array(5, m_y.data(), m_count);
}

void KsLUT::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, 10006, QStringLiteral("KsLUT"));
    int count = 0;
    float x0 = 0.0f, x1 = 1.0f;
    bool spline = false;
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: count = reader.getInt32(); break;
        case 2: x0 = reader.getFloat32(); break;
        case 3: x1 = reader.getFloat32(); break;
        case 4: spline = reader.getBool(); break;
        case 5:
        case 6: {
            // Evaluation needs two entries; the count is checked before
            // anything is allocated, the values before the table changes.
            if (count < 2 || count > kMaxStoredCount)
                throw KsEx(QStringLiteral("KsLUT::read: Invalid table size %1").arg(count));
            std::vector<float> values(static_cast<size_t>(count));
            if (reader.tag() == 5)
                reader.getFloat32Array(values.data(), count);
            else
                reader.getFloat16Array(values.data(), count);
            init(x0, x1, count);
            m_y = values;
            break;
        }
        default: break;
        }
    }
    // init switches to linear; the stored flag applies once values are in.
    m_spline = spline;
}

KsByteStream& operator<<(KsByteStream& stream, const KsLUT& lut)
{
    lut.write(stream, false);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsLUT& lut)
{
    lut.read(stream);
    return stream;
}
