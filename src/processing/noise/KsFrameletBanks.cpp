/*
 * Runs the framelet banks through shared loops over square coefficient tables, so a bank is only a
 * table and a choice of inverse. The constructor builds an analysis matrix and a transposed
 * synthesis matrix. analyze applies the first to each window; synthesize applies the second and
 * adds weighted estimates to rows the caller must have cleared and later divides by the summed
 * weights.
 */
#include "processing/noise/KsFrameletBanks.h"

#include <xmmintrin.h>

namespace {

constexpr float kR2_4 = 0.35355338f;  // sqrt(2) / 4
constexpr float kR3_8 = 0.21650635f;  // sqrt(3) / 8
constexpr float kR6_16 = 0.15309311f; // sqrt(6) / 16
constexpr float kInvR3 = 0.57735026f;
constexpr float kInvR2 = 0.70710677f;
constexpr float kInvR6 = 0.40824828f;
constexpr float kDctA = 0.6532815f;
constexpr float kDctB = 0.27059805f;

// In each table the low filter comes first and every detail row sums to zero, so a flat window has
// no detail energy.
const float kHaar[] = {0.5f, 0.5f, 0.5f, -0.5f};
const float kLinear[] = {0.25f, 0.5f, 0.25f, kR2_4, 0.0f, -kR2_4, -0.25f, 0.5f, -0.25f};
const float kQuadratic[] = {0.125f,  0.375f, 0.375f, 0.125f, kR3_8,  kR3_8,  -kR3_8, -kR3_8,
                            -kR3_8, kR3_8,  kR3_8,  -kR3_8, 0.125f, -0.375f, 0.375f, -0.125f};
const float kCubic[] = {1 / 16.0f, 4 / 16.0f,  6 / 16.0f, 4 / 16.0f,  1 / 16.0f, //
                        1 / 8.0f,  2 / 8.0f,   0.0f,      -2 / 8.0f,  -1 / 8.0f, //
                        -1 / 8.0f, 2 / 8.0f,   0.0f,      -2 / 8.0f,  1 / 8.0f,  //
                        kR6_16,    0.0f,       -2 * kR6_16, 0.0f,     kR6_16,    //
                        1 / 16.0f, -4 / 16.0f, 6 / 16.0f, -4 / 16.0f, 1 / 16.0f};
const float kDct3[] = {kInvR3, kInvR3, kInvR3, kInvR2, 0.0f, -kInvR2, kInvR6, -2 * kInvR6, kInvR6};
const float kDct4[] = {0.5f,  0.5f,   0.5f,   0.5f,  kDctA, kDctB,  -kDctB, -kDctA,
                       0.5f,  -0.5f,  -0.5f,  0.5f,  kDctB, -kDctA, kDctA,  -kDctB};

} // namespace

KsTableFrameletFilter::KsTableFrameletFilter(int n, const float* h, bool spline) : m_n(n)
{
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            m_h[j][k] = h[j * n + k];
    // For the B-spline tables the sum over j of h_j[k] h_j[l] is h_0[k] when k = l and 0
    // otherwise, so dividing by h_0[k] inverts the analysis; h_0 must have no zero tap. Haar gives
    // the rows (1, 1) and (1, -1): the window (3, 1) has bands 2 and 1, which return 2 + 1 = 3 and
    // 2 - 1 = 1.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            m_s[k][j] = spline ? m_h[j][k] / m_h[0][k] : m_h[j][k];
}

void KsTableFrameletFilter::analyze(const float* const* taps, float* out, int stride, int count) const
{
    for (int j = 0; j < m_n; ++j) {
        float* band = out + j * stride;
        for (int i = 0; i < count; ++i) {
            float s = 0.0f;
            for (int k = 0; k < m_n; ++k)
                s += m_h[j][k] * taps[k][i];
            band[i] = s;
        }
    }
}

void KsTableFrameletFilter::synthesize(const float* bands, int stride, float* const* valueRows,
                                       float* const* weightRows, int count) const
{
    for (int i = 0; i < count; ++i) {
        float b[kMaxTaps];
        float detail = 1e-4f;
        for (int j = 0; j < m_n; ++j) {
            b[j] = bands[j * stride + i];
            if (j > 0)
                detail += b[j] * b[j];
        }
        // The same approximate reciprocal enters value and weight, so its error cancels in the
        // caller's division. A flat window weighs about 10000, one with detail energy 1 about 1.
        const float u = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(detail)));
        for (int k = 0; k < m_n; ++k) {
            float e = 0.0f;
            for (int j = 0; j < m_n; ++j)
                e += m_s[k][j] * b[j];
            valueRows[k][i] += u * e;
            weightRows[k][i] += u;
        }
    }
}

KsHaarFrameletFilter::KsHaarFrameletFilter() : KsTableFrameletFilter(2, kHaar, true) {}
KsLinearFrameletFilter::KsLinearFrameletFilter() : KsTableFrameletFilter(3, kLinear, true) {}
KsQuadraticFrameletFilter::KsQuadraticFrameletFilter() : KsTableFrameletFilter(4, kQuadratic, true) {}
KsCubicFrameletFilter::KsCubicFrameletFilter() : KsTableFrameletFilter(5, kCubic, true) {}
KsDct3FrameletFilter::KsDct3FrameletFilter() : KsTableFrameletFilter(3, kDct3, false) {}
KsDct4FrameletFilter::KsDct4FrameletFilter() : KsTableFrameletFilter(4, kDct4, false) {}
