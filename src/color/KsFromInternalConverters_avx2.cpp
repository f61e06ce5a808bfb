// Internal pixels to packed 8- or 16-bit RGB, eight pixels at a time:
// the clamp, the fast square root, the grid positions and the six
// comparisons run on the pixels' red, green and blue samples eight lanes
// wide, then each pixel's tetrahedron is interpolated from its nodes in
// four lanes (no gathers, which are slow on some processors). Every
// position of a block is found before its lookups, so that their long
// chains of dependent operations overlap and the node loads wait on
// nothing but their offsets. Compiled with -mavx2 -mfma; contraction stays
// off, and every lane performs the operations of the four-lane form in its
// order, so every pixel gets the samples of that form.

#include "color/KsFromInternalConverters.h"

#include "color/KsLut3x4.h"

#include <immintrin.h>

namespace {

// The four-lane form's clamp to 0..1, its fast square root and the grid
// position of one sample of eight pixels.
inline void position8(__m256 v, __m256 scale, __m256 limit, __m256i& cell, __m256& fraction)
{
    __m256 x = _mm256_min_ps(_mm256_mul_ps(v, _mm256_set1_ps(0.00390625f)), _mm256_set1_ps(1.0f));
    x = _mm256_max_ps(x, _mm256_setzero_ps());
    const __m256 e = _mm256_rsqrt_ps(_mm256_max_ps(x, _mm256_set1_ps(1e-37f)));
    const __m256 a = _mm256_mul_ps(_mm256_mul_ps(x, _mm256_set1_ps(0.5f)), e);
    const __m256 c = _mm256_mul_ps(a, _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(x, e), e)));
    __m256 t = _mm256_mul_ps(scale, c);
    t = _mm256_min_ps(t, limit);
    t = _mm256_max_ps(t, _mm256_setzero_ps());
    cell = _mm256_cvttps_epi32(t);
    fraction = _mm256_sub_ps(t, _mm256_cvtepi32_ps(cell));
}

inline __m256i bit(__m256 mask, int value)
{
    return _mm256_and_si256(_mm256_castps_si256(mask), _mm256_set1_epi32(value));
}

// A block's positions: per pixel its cell's first node (in bytes), the
// outcome of its six comparisons and its three fractions.
struct alignas(32) Block
{
    int32_t node[8];
    int32_t outcome[8];
    float fx[8];
    float fy[8];
    float fz[8];
};

// The table's grid and nodes, with the corner offsets in bytes.
class Grid
{
public:
    explicit Grid(const KsLut3x4& table)
        : m_nodes(reinterpret_cast<const char*>(table.array().data()))
        , m_scale(_mm256_set1_ps(table.gridScale()))
        , m_limit(_mm256_set1_ps(table.gridLimit()))
        , m_n(table.size())
    {
        for (int m = 0; m < 64; ++m) {
            const int32_t* o = table.comparisonOffsets(m);
            m_holds[m] = o[0] >= 0;
            for (int k = 0; k < 6; ++k)
                m_offsets[m][k] = o[k] * int32_t(sizeof(KsFloat4));
        }
    }

    // Eight pixels' positions, as KsLut3x4::tetrahedralPacked finds them.
    void position(const KsPixel* src, Block& block) const
    {
        // Red, green and blue of pixels 0..3 in the low halves, 4..7 in
        // the high ones.
        __m256 p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = _mm256_loadu2_m128(&src[k + 4].r, &src[k].r);
        const __m256 rg01 = _mm256_unpacklo_ps(p[0], p[1]), rg23 = _mm256_unpacklo_ps(p[2], p[3]);
        const __m256 ba01 = _mm256_unpackhi_ps(p[0], p[1]), ba23 = _mm256_unpackhi_ps(p[2], p[3]);
        const __m256 r = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(rg01), _mm256_castps_pd(rg23)));
        const __m256 g = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(rg01), _mm256_castps_pd(rg23)));
        const __m256 b = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(ba01), _mm256_castps_pd(ba23)));
        __m256i ci, cj, ck;
        __m256 fx, fy, fz;
        position8(r, m_scale, m_limit, ci, fx);
        position8(g, m_scale, m_limit, cj, fy);
        position8(b, m_scale, m_limit, ck, fz);
        const __m256i n = _mm256_set1_epi32(m_n);
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ci, n), cj), n), ck);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.node), _mm256_slli_epi32(index, 4));
        // The bits of the four-lane form's two masks: fx >= fy, fy >= fz,
        // fz >= fx, then fy >= fx, fz >= fy, fx >= fz.
        const __m256i low = _mm256_or_si256(_mm256_or_si256(bit(_mm256_cmp_ps(fx, fy, _CMP_GE_OS), 1),
                                                            bit(_mm256_cmp_ps(fy, fz, _CMP_GE_OS), 2)),
                                            bit(_mm256_cmp_ps(fz, fx, _CMP_GE_OS), 4));
        const __m256i high = _mm256_or_si256(_mm256_or_si256(bit(_mm256_cmp_ps(fy, fx, _CMP_GE_OS), 8),
                                                             bit(_mm256_cmp_ps(fz, fy, _CMP_GE_OS), 16)),
                                             bit(_mm256_cmp_ps(fx, fz, _CMP_GE_OS), 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.outcome), _mm256_or_si256(low, high));
        _mm256_store_ps(block.fx, fx);
        _mm256_store_ps(block.fy, fy);
        _mm256_store_ps(block.fz, fz);
    }

    // Pixel j's four table values, interpolated as the four-lane form does.
    __m128 lookup(const Block& block, int j) const
    {
        const char* base = m_nodes + block.node[j];
        const __m128 c000 = _mm_load_ps(reinterpret_cast<const float*>(base));
        const int m = block.outcome[j];
        if (!m_holds[m])
            return c000;
        const int32_t* o = m_offsets[m];
        auto at = [base](int32_t offset) { return _mm_load_ps(reinterpret_cast<const float*>(base + offset)); };
        const __m128 dx = _mm_sub_ps(at(o[0]), at(o[1]));
        const __m128 dy = _mm_sub_ps(at(o[2]), at(o[3]));
        const __m128 dz = _mm_sub_ps(at(o[4]), at(o[5]));
        __m128 out = _mm_add_ps(c000, _mm_mul_ps(_mm_set1_ps(block.fx[j]), dx));
        out = _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(block.fy[j]), dy));
        return _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(block.fz[j]), dz));
    }

private:
    const char* m_nodes;
    __m256 m_scale;
    __m256 m_limit;
    int32_t m_n;
    bool m_holds[64];
    int32_t m_offsets[64][6];
};

// The codes of four table values, rounded half to even.
inline __m128i codes4(__m128 y) { return _mm_cvtps_epi32(_mm_mul_ps(y, _mm_set1_ps(65535.0f))); }

// The 16-bit codes of two pixels, narrowed through the signed pack as the
// four-lane form does: eight 16-bit lanes.
inline __m128i narrow(__m128i a, __m128i b)
{
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32));
    return _mm_xor_si128(packed, _mm_set1_epi16(short(0x8000)));
}

// Stores the first `size` bytes of v (16 or 12), none after them.
inline void storeFirst(uint8_t* dst, __m128i v, int size)
{
    if (size == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    const int rest = _mm_extract_epi32(v, 2);
    __builtin_memcpy(dst + 8, &rest, 4);
}

// The first three codes of eight pixels: their high bytes (24 bytes) or
// the codes themselves (48 bytes), twelve bytes per store. Each store but
// the last writes four bytes more, which the next one overwrites.
inline void putRgb(const __m128i codes[8], uint8_t* dst)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int q = 0; q < 2; ++q) {
        const __m128i high = _mm_packus_epi16(_mm_srli_epi16(narrow(codes[4 * q], codes[4 * q + 1]), 8),
                                              _mm_srli_epi16(narrow(codes[4 * q + 2], codes[4 * q + 3]), 8));
        storeFirst(dst + 12 * q, _mm_shuffle_epi8(high, order), q == 0 ? 16 : 12);
    }
}

inline void putRgb(const __m128i codes[8], uint16_t* dst)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(dst);
    for (int q = 0; q < 4; ++q)
        storeFirst(bytes + 12 * q, _mm_shuffle_epi8(narrow(codes[2 * q], codes[2 * q + 1]), order), q < 3 ? 16 : 12);
}

// Blocks of eight pixels whose positions are found before their lookups.
constexpr int kBlocks = 2;

template <typename Sample>
int32_t internalToRgb(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table)
{
    const int32_t done = count < 0 ? 0 : count & ~7;
    if (done == 0)
        return 0;
    const Grid grid(table);
    for (int32_t i = 0; i < done; i += 8 * kBlocks) {
        const int blocks = (done - i) / 8 < kBlocks ? (done - i) / 8 : kBlocks;
        Block block[kBlocks];
        for (int b = 0; b < blocks; ++b)
            grid.position(src + i + 8 * b, block[b]);
        for (int b = 0; b < blocks; ++b, dst += 24) {
            __m128i codes[8];
            for (int j = 0; j < 8; ++j)
                codes[j] = codes4(grid.lookup(block[b], j));
            putRgb(codes, dst);
        }
    }
    return done;
}

} // namespace

int32_t ksInternalToRgb8Avx2(const KsPixel* src, uint8_t* dst, int32_t count, const KsLut3x4& table)
{
    return internalToRgb(src, dst, count, table);
}

int32_t ksInternalToRgb16Avx2(const KsPixel* src, uint16_t* dst, int32_t count, const KsLut3x4& table)
{
    return internalToRgb(src, dst, count, table);
}
