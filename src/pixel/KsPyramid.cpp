/*
 * Halves and doubles plane 0 for an image pyramid. Both directions work by rows: a vertical step
 * fills scratch rows, then a horizontal step changes the width. Output rows are computed from
 * source rows alone, which lets bands run in parallel with their own scratch. Rows past the
 * computed ones are copies of the last, so reduction makes them after its bands have finished,
 * while expansion leaves them to the band that makes the final pair.
 */
#include "pixel/KsPyramid.h"

#include "core/KsParallelBands.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

void repeatRow(KsPlanarData& p, int from, int to)
{
    std::memcpy(p.row(0, to), p.row(0, from), sizeof(float) * size_t(p.width));
}

// Rows 0 .. count - 1 in one run, or in parallel bands of at least 16.
void forRows(int count, bool inBands, const std::function<void(int, int)>& body)
{
    if (inBands)
        ksParallelBands(count, 16, body);
    else if (count > 0)
        body(0, count);
}

} // namespace

void ksDecimateRow(const float* src, int srcLength, float* dst, int dstLength)
{
    const int used = std::min(2 * dstLength, srcLength);
    int j = 0;
    // With srcLength 5 and dstLength 4, samples 0, 2 and 4 are taken and dst[3] repeats dst[2];
    // with no source samples j stays 0 and dst is untouched.
    for (int i = 0; i < used; i += 2)
        dst[j++] = src[i];
    for (; j > 0 && j < dstLength; ++j)
        dst[j] = dst[j - 1];
}

void ksPyramidReduce(const KsPlanarRef& source, KsPlanarRef& destination, float a, bool inBands)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int R = std::min(2 * dst.height, src.height);
    if (R < 5 || src.width <= 0)
        return;
    const float w[3] = {a, 0.25f, 0.25f - a * 0.5f};
    // Output row j is the smoothed source row 2j; each depends only on
    // the source, so bands of output rows give the same rows.
    const int computed = (R + 1) / 2;
    // Rounding up keeps an odd last row: R = 7 gives 4 output rows, from source rows 0, 2, 4 and
    // 6.
    forRows(computed, inBands, [&](int first, int end) {
        KsScratchRows scratch(1, src.width, 2);
        float* row = scratch.row(0);
        for (int j = first; j < end; ++j) {
            const int c = 2 * j;
            const float* around[5];
            for (int k = 0; k < 5; ++k)
                around[k] = src.rowClamped(0, c - 2 + k);
            ksFilterColumns5(around, row, src.width, w);
            ksFilterRow5(row, row, src.width, w);
            ksDecimateRow(row, src.width, dst.row(0, j), dst.width);
        }
    });
    for (int y = computed; y < dst.height; ++y)
        repeatRow(dst, computed - 1, y);
}

void ksExpandColumns(const float* prev, const float* cur, const float* next, float* even, float* odd, int n,
                     float a)
{
    // The weights sum to one (2 * outer + centre), so a flat area keeps its level; a = 0.4 gives
    // 0.1, 0.8, 0.1.
    const float outer = 0.5f - a, centre = 2.0f * a;
    for (int x = 0; x < n; ++x) {
        even[x] = outer * (prev[x] + next[x]) + centre * cur[x];
        odd[x] = (cur[x] + next[x]) * 0.5f;
    }
}

void ksExpandRow(const float* v, int n, float* out, int m, float a)
{
    // Every source sample is expanded when m = 2n; the sample after the
    // row supplies the last interpolation.
    const int c = std::min(m / 2, n);
    const float outer = 0.5f - a, centre = 2.0f * a;
    for (int t = 0; t < c; ++t) {
        out[2 * t] = outer * (v[t - 1] + v[t + 1]) + centre * v[t];
        out[2 * t + 1] = (v[t] + v[t + 1]) * 0.5f;
    }
    // An odd m leaves a tail: m = 7 and n = 3 fill 0 to 5, then out[6] copies out[5].
    for (int x = 2 * c; x > 0 && x < m; ++x)
        out[x] = out[x - 1];
}

void ksPyramidExpandEach(const KsPlanarData& src, KsPlanarData* dst, int width, int height, float a, bool inBands,
                         const std::function<void(int, const float*)>& use)
{
    const int P = std::min(height / 2, src.height);
    const int n = src.width;
    if (P <= 0 || n <= 0)
        return;
    forRows(P, inBands, [&](int first, int end) {
        KsScratchRows rows(2, n, 1);
        KsScratchRows made(dst ? 0 : 2, width);
        float* even = rows.row(0);
        float* odd = rows.row(1);
        // i counts pairs from 1, so source row i - 1 is the centre. Neighbours clamp to the plane,
        // not to the band, which keeps rows at band borders identical.
        for (int i = first + 1; i <= end; ++i) {
            const float* prev = src.row(0, std::max(i - 2, 0));
            const float* cur = src.row(0, i - 1);
            const float* next = src.row(0, std::min(i, src.height - 1));
            ksExpandColumns(prev, cur, next, even, odd, n, a);
            // ksExpandRow reads one sample beyond each end, so both margins must be filled before
            // it runs.
            for (float* r : {even, odd}) {
                r[-1] = r[0];
                r[n] = r[n - 1];
            }
            const int y = 2 * (i - 1);
            float* outEven = dst ? dst->row(0, y) : made.row(0);
            float* outOdd = dst ? dst->row(0, y + 1) : made.row(1);
            ksExpandRow(even, n, outEven, width, a);
            ksExpandRow(odd, n, outOdd, width, a);
            use(y, outEven);
            use(y + 1, outOdd);
            // The rows after the last pair repeat its second row.
            if (i == P)
                for (int r = 2 * P; r < height; ++r) {
                    // Only the band holding i == P gets here, so each trailing row is written
                    // once, after the pair it copies from.
                    if (dst)
                        repeatRow(*dst, 2 * P - 1, r);
                    use(r, dst ? dst->row(0, r) : outOdd);
                }
        }
    });
}

void ksPyramidExpand(const KsPlanarRef& source, KsPlanarRef& destination, float a, bool inBands)
{
    KsPlanarData& dst = *destination;
    ksPyramidExpandEach(*source, &dst, dst.width, dst.height, a, inBands, [](int, const float*) {});
}
