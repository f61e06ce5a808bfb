// Internal pixels to packed 8-bit RGB eight pixels at a time, two pixels
// per register: the clamp, the fast square root, the grid positions, the
// six comparisons, the interpolation and the rounded codes run on both
// halves at once, and only the table's node loads go pixel by pixel (no
// gathers, which are slow on some processors). Compiled with -mavx2 -mfma;
// contraction stays off, and every lane performs the operations of the
// four-lane form in its order, so every pixel gets the bytes of that form.

#include "processing/color/KsFromInternalConverters.h"

#include "processing/color/KsLut3x4.h"

#include <algorithm>
#include <immintrin.h>

namespace {

// Blocks of eight pixels whose positions are found before their lookups.
constexpr int kBlocks = 2;

// The four-lane form's clamp to 0..1 and its fast square root, on two
// pixels.
inline __m256 coordinates8(__m256 v)
{
    __m256 x = _mm256_min_ps(_mm256_mul_ps(v, _mm256_set1_ps(0.00390625f)), _mm256_set1_ps(1.0f));
    x = _mm256_max_ps(x, _mm256_setzero_ps());
    const __m256 e = _mm256_rsqrt_ps(_mm256_max_ps(x, _mm256_set1_ps(1e-37f)));
    const __m256 a = _mm256_mul_ps(_mm256_mul_ps(x, _mm256_set1_ps(0.5f)), e);
    return _mm256_mul_ps(a, _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(x, e), e)));
}

inline __m256 loadPair(const KsFloat4* low, const KsFloat4* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(low->v)), _mm_load_ps(high->v), 1);
}

// The table's grid and nodes, read once per row.
struct Grid
{
    const KsFloat4* nodes;
    __m256 scale;
    __m256 limit;
    __m256i strides;
    const KsLut3x4& table;

    explicit Grid(const KsLut3x4& t)
        : nodes(t.array().data())
        , scale(_mm256_set1_ps(t.gridScale()))
        , limit(_mm256_set1_ps(t.gridLimit()))
        , strides(_mm256_setr_epi32(t.size() * t.size(), t.size(), 1, 0, t.size() * t.size(), t.size(), 1, 0))
        , table(t)
    {
    }

    // The first half of the tetrahedral lookup of two points (the low and
    // high four lanes), as KsLut3x4::tetrahedralPacked computes it for
    // each: the fractions, the cells' first nodes and their corner
    // offsets.
    struct Position
    {
        __m256 f;
        const KsFloat4* base[2];
        const int32_t* offsets[2];
    };

    Position position(__m256 point) const
    {
        __m256 t = _mm256_mul_ps(scale, point);
        t = _mm256_min_ps(t, limit);
        t = _mm256_max_ps(t, _mm256_setzero_ps());
        const __m256i cells = _mm256_cvttps_epi32(t);
        Position p;
        p.f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(cells));
        // (i n + j) n + k as i n^2 + j n + k, in the first lane of each half.
        const __m256i m = _mm256_mullo_epi32(cells, strides);
        const __m256i index = _mm256_add_epi32(_mm256_add_epi32(m, _mm256_srli_si256(m, 4)), _mm256_srli_si256(m, 8));
        const __m256 rotated = _mm256_permute_ps(p.f, _MM_SHUFFLE(3, 0, 2, 1));
        const int ge = _mm256_movemask_ps(_mm256_cmp_ps(p.f, rotated, _CMP_GE_OS));
        const int le = _mm256_movemask_ps(_mm256_cmp_ps(rotated, p.f, _CMP_GE_OS));
        p.offsets[0] = table.comparisonOffsets((ge & 7) | (le & 7) << 3);
        p.offsets[1] = table.comparisonOffsets((ge >> 4 & 7) | (le >> 4 & 7) << 3);
        p.base[0] = nodes + _mm256_cvtsi256_si32(index);
        p.base[1] = nodes + _mm256_extract_epi32(index, 4);
        return p;
    }

    // The second half: the interpolation between the tetrahedron's nodes.
    // point is only read where no tetrahedron holds.
    __m256 interpolate(const Position& p, __m256 point) const
    {
        const int32_t* ol = p.offsets[0];
        const int32_t* oh = p.offsets[1];
        if (ol[0] < 0 || oh[0] < 0)
            return _mm256_set_m128(table.tetrahedralPacked(_mm256_extractf128_ps(point, 1)),
                                   table.tetrahedralPacked(_mm256_castps256_ps128(point)));
        const KsFloat4* bl = p.base[0];
        const KsFloat4* bh = p.base[1];
        const __m256 c000 = loadPair(bl, bh);
        const __m256 dx = _mm256_sub_ps(loadPair(bl + ol[0], bh + oh[0]), loadPair(bl + ol[1], bh + oh[1]));
        const __m256 dy = _mm256_sub_ps(loadPair(bl + ol[2], bh + oh[2]), loadPair(bl + ol[3], bh + oh[3]));
        const __m256 dz = _mm256_sub_ps(loadPair(bl + ol[4], bh + oh[4]), loadPair(bl + ol[5], bh + oh[5]));
        __m256 out = _mm256_add_ps(c000, _mm256_mul_ps(_mm256_permute_ps(p.f, _MM_SHUFFLE(0, 0, 0, 0)), dx));
        out = _mm256_add_ps(out, _mm256_mul_ps(_mm256_permute_ps(p.f, _MM_SHUFFLE(1, 1, 1, 1)), dy));
        return _mm256_add_ps(out, _mm256_mul_ps(_mm256_permute_ps(p.f, _MM_SHUFFLE(2, 2, 2, 2)), dz));
    }
};

// Codes of four table values, rounded half to even, for two pixels.
inline __m256i codes8(__m256 y) { return _mm256_cvtps_epi32(_mm256_mul_ps(y, _mm256_set1_ps(65535.0f))); }

// The 16-bit codes of pixels (a, b) and (c, d), given as two registers of
// two pixels each, narrowed through the signed pack as the four-lane form
// does: halves (a, c) and (b, d).
inline __m256i narrow(__m256i ab, __m256i cd)
{
    const __m256i bias32 = _mm256_set1_epi32(32768);
    const __m256i packed = _mm256_packs_epi32(_mm256_sub_epi32(ab, bias32), _mm256_sub_epi32(cd, bias32));
    return _mm256_srli_epi16(_mm256_xor_si256(packed, _mm256_set1_epi16(short(0x8000))), 8);
}

// Eight pixels' high bytes of their first three codes, 24 bytes.
inline void putBytes(__m256i p01, __m256i p23, __m256i p45, __m256i p67, uint8_t* dst)
{
    // Halves (0, 2, 4, 6) and (1, 3, 5, 7) of four bytes each, into order.
    __m256i bytes = _mm256_packus_epi16(narrow(p01, p23), narrow(p45, p67));
    bytes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i rgb = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    bytes = _mm256_shuffle_epi8(bytes, rgb);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 12), high);
    const int last = _mm_extract_epi32(high, 2);
    __builtin_memcpy(dst + 20, &last, 4);
}

} // namespace

int32_t ksInternalToRgb8Avx2(const KsPixel* src, uint8_t* dst, int32_t count, const KsLut3x4& table)
{
    const Grid grid(table);
    const int32_t done = count < 0 ? 0 : count & ~7;
    // All positions of a block first, then all lookups: the positions'
    // long chains of dependent operations overlap, and the node loads
    // wait on nothing but their offsets.
    for (int32_t i = 0; i < done; i += 8 * kBlocks) {
        const int blocks = std::min(kBlocks, (done - i) / 8);
        __m256 points[4 * kBlocks];
        Grid::Position positions[4 * kBlocks];
        for (int p = 0; p < 4 * blocks; ++p) {
            points[p] = coordinates8(_mm256_loadu_ps(&src[i + 2 * p].r));
            positions[p] = grid.position(points[p]);
        }
        for (int b = 0; b < blocks; ++b, dst += 24) {
            __m256i codes[4];
            for (int p = 0; p < 4; ++p)
                codes[p] = codes8(grid.interpolate(positions[4 * b + p], points[4 * b + p]));
            putBytes(codes[0], codes[1], codes[2], codes[3], dst);
        }
    }
    return done;
}
