// A 3 x 3 matrix and the chromaticity table over four-float pixels, eight
// at a time: the matrix, the clamps, S, u, v and the grid positions run on
// the pixels' samples eight lanes wide, then each pixel's cell is
// interpolated from its four nodes in four lanes (no gathers, which are
// slow on some processors). Compiled with -mavx2 -mfma; contraction stays
// off, and every lane performs the operations of the four-lane forms in
// their order, so every pixel gets the bits of the matrix pass followed by
// KsLut2x4::applyToPixels.

#include "color/KsLut2x4.h"

#include <algorithm>
#include <immintrin.h>

namespace {

// A block's positions: per pixel its cell's first node (an element index),
// its two fractions and its floored sum.
struct alignas(32) Block
{
    int32_t node[8];
    float fa[8];
    float fb[8];
    float s[8];
};

// Four rows of eight samples to eight pixels or back: lane k of the four
// rows becomes pixel k (low halves pixels 0..3, high halves 4..7).
inline void transpose(__m256& x0, __m256& x1, __m256& x2, __m256& x3)
{
    const __m256 t0 = _mm256_unpacklo_ps(x0, x1), t1 = _mm256_unpackhi_ps(x0, x1);
    const __m256 t2 = _mm256_unpacklo_ps(x2, x3), t3 = _mm256_unpackhi_ps(x2, x3);
    x0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    x1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    x2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    x3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

class Pass
{
public:
    Pass(const KsLut2x4& table, const float m[9])
        : m_nodes(table.array().at(0))
        , m_stride(table.stride())
        , m_scale(_mm256_set1_ps(float(table.size() - 1)))
        , m_limit(_mm256_set1_ps(ksGridLimit(table.size())))
    {
        for (int k = 0; k < 9; ++k)
            m_m[k] = _mm256_set1_ps(m[k]);
    }

    // Pixels i .. i + 7: the balanced pixels into p (pixel k in the half
    // k / 4 of p[k % 4]) and their positions into block.
    void position(const KsPixel* src, __m256 p[4], Block& block) const
    {
        for (int k = 0; k < 4; ++k)
            p[k] = _mm256_loadu2_m128(&src[k + 4].r, &src[k].r);
        transpose(p[0], p[1], p[2], p[3]);
        const __m256 zero = _mm256_setzero_ps();
        __m256 c[3];
        for (int k = 0; k < 3; ++k) {
            const __m256 sum = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(m_m[3 * k], p[0]), _mm256_mul_ps(m_m[3 * k + 1], p[1])),
                _mm256_mul_ps(m_m[3 * k + 2], p[2]));
            c[k] = _mm256_max_ps(sum, zero);
        }
        p[3] = _mm256_max_ps(p[3], zero);
        const __m256 sum = _mm256_max_ps(_mm256_set1_ps(0.000001f), _mm256_add_ps(_mm256_add_ps(c[0], c[1]), c[2]));
        const __m256 e = _mm256_rcp_ps(sum);
        const __m256 r = _mm256_sub_ps(_mm256_add_ps(e, e), _mm256_mul_ps(_mm256_mul_ps(e, sum), e));
        const __m256 u = _mm256_max_ps(zero, _mm256_mul_ps(c[0], r));
        const __m256 v = _mm256_max_ps(zero, _mm256_mul_ps(c[1], r));
        __m256i ca, cb;
        __m256 fa, fb;
        gridPosition(u, ca, fa);
        gridPosition(v, cb, fb);
        const __m256i node = _mm256_add_epi32(_mm256_mullo_epi32(ca, _mm256_set1_epi32(m_stride)), cb);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.node), node);
        _mm256_store_ps(block.fa, fa);
        _mm256_store_ps(block.fb, fb);
        _mm256_store_ps(block.s, sum);
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
        transpose(p[0], p[1], p[2], p[3]);
    }

    // Pixel j of a block corrected: p + S d, the alpha of p.
    __m128 correct(const Block& block, int j, __m128 p) const
    {
        const KsFloat4* n = m_nodes + block.node[j];
        const __m128 f = _mm_set1_ps(block.fb[j]);
        const __m128 top = ksLerp4(ksLoad4(n), ksLoad4(n + 1), f);
        const __m128 bottom = ksLerp4(ksLoad4(n + m_stride), ksLoad4(n + m_stride + 1), f);
        const __m128 d = ksLerp4(top, bottom, _mm_set1_ps(block.fa[j]));
        return _mm_blend_ps(_mm_add_ps(p, _mm_mul_ps(_mm_set1_ps(block.s[j]), d)), p, 8);
    }

private:
    // ksGridPosition4, with cells counted from node (0, 0) of the ring.
    void gridPosition(__m256 x, __m256i& cell, __m256& fraction) const
    {
        __m256 t = _mm256_mul_ps(m_scale, x);
        t = _mm256_min_ps(t, m_limit);
        t = _mm256_max_ps(t, _mm256_setzero_ps());
        const __m256i c = _mm256_cvttps_epi32(t);
        fraction = _mm256_sub_ps(t, _mm256_cvtepi32_ps(c));
        cell = _mm256_add_epi32(c, _mm256_set1_epi32(1));
    }

    const KsFloat4* m_nodes;
    int32_t m_stride;
    __m256 m_scale;
    __m256 m_limit;
    __m256 m_m[9];
};

// Blocks positioned before their lookups: with two, the lookups' chains of
// dependent operations overlap (measured: a third of the time less than
// one block at a time, no gain from four). Every pixel of a round is read
// before any is written, so out may be in.
constexpr int kBlocks = 2;

} // namespace

int ksLut2x4MatrixPixelsAvx2(const KsLut2x4& table, const float m[9], const KsPixel* in, KsPixel* out, int count)
{
    const Pass pass(table, m);
    const int grouped = count & ~7;
    for (int i = 0; i < grouped; i += 8 * kBlocks) {
        const int blocks = std::min(kBlocks, (grouped - i) / 8);
        Block block[kBlocks];
        __m256 p[kBlocks][4];
        for (int h = 0; h < blocks; ++h)
            pass.position(in + i + 8 * h, p[h], block[h]);
        for (int h = 0; h < blocks; ++h)
            for (int k = 0; k < 4; ++k) {
                KsPixel* o = out + i + 8 * h + k;
                _mm_storeu_ps(&o[0].r, pass.correct(block[h], k, _mm256_castps256_ps128(p[h][k])));
                _mm_storeu_ps(&o[4].r, pass.correct(block[h], k + 4, _mm256_extractf128_ps(p[h][k], 1)));
            }
    }
    return grouped;
}
