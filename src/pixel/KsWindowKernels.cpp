// The scalar window and edge kernels declared in KsRowKernels.h.

#include "pixel/KsRowKernels.h"

#include <algorithm>

namespace {

// The widest radius whose window fits in a row of n samples.
int fittingRadius(int n, int r) { return std::max(0, std::min(r, (n - 1) / 2)); }

// Scans the whole window for each output, so the cost grows with n * r. src and dst must be
// separate, because later windows read samples again that lie before the current output.
template <class Pick>
void rankFilterRow(const float* src, float* dst, int n, int r, Pick pick)
{
    if (n <= 0)
        return;
    // Afterwards 2 * r + 1 <= n, so at least one full window exists for the edges to copy. With n
    // = 5 and r = 3 the radius becomes 2, only dst[2] is computed and the other four repeat it.
    r = fittingRadius(n, r);
    for (int i = r; i < n - r; ++i) {
        float m = src[i - r];
        for (int k = 1 - r; k <= r; ++k)
            m = pick(m, src[i + k]);
        dst[i] = m;
    }
    for (int i = 0; i < r; ++i)
        dst[i] = dst[r];
    for (int i = n - r; i < n; ++i)
        dst[i] = dst[n - r - 1];
}

} // namespace

// The radius is not reduced here: src must be readable from -r to n - 1 + r, for instance after
// one of the padding functions below. weights holds 2 * r + 1 values and is applied unreversed,
// weights[0] to the leftmost sample.
void ksConvolveRow(const float* src, float* dst, int n, const float* weights, int r)
{
    for (int i = 0; i < n; ++i) {
        float sum = weights[0] * src[i - r];
        for (int k = 1 - r; k <= r; ++k)
            sum += weights[k + r] * src[i + k];
        dst[i] = sum;
    }
}

// Keeps a running sum, so the cost does not depend on r. Near the ends the window shrinks to the
// samples that exist and the divisor shrinks with it. src must not be dst, since samples are
// subtracted after their position has been written.
void ksBoxAverageRow(const float* src, float* dst, int n, int r)
{
    if (n <= 0)
        return;
    r = fittingRadius(n, r);
    float sum = 0.0f;
    for (int j = 0; j < 2 * r; ++j) {
        sum += src[j];
        // Here the sum covers samples 0 to j, the clipped window of output j - r. With r = 2,
        // dst[0] averages three samples and dst[1] four.
        if (j >= r)
            dst[j - r] = sum * ksReciprocalEstimate(static_cast<float>(j + 1));
    }
    const float full = ksReciprocalEstimate(static_cast<float>(2 * r + 1));
    for (int i = r; i < n - r; ++i) {
        sum += src[i + r];
        dst[i] = sum * full;
        sum -= src[i - r];
    }
    for (int i = n - r; i < n; ++i) {
        // The window now runs from i - r to n - 1. With n = 7 and r = 2, i = 5 has four samples
        // and i = 6 has three.
        dst[i] = sum * ksReciprocalEstimate(static_cast<float>(n - i + r));
        sum -= src[i - r];
    }
}

// The radius comes before the length here, unlike in the average and rank filters. The ends repeat
// the nearest full sum, so each output covers the same number of samples.
void ksBoxSumRow(const float* src, float* dst, int r, int n)
{
    if (n <= 0)
        return;
    r = fittingRadius(n, r);
    float sum = 0.0f;
    for (int j = 0; j < 2 * r; ++j)
        sum += src[j];
    for (int i = r; i < n - r; ++i) {
        dst[i] = sum + src[i + r];
        // Between steps the sum holds the 2 * r samples shared by this window and the next.
        sum = (sum + src[i + r]) - src[i - r];
    }
    for (int i = 0; i < r; ++i)
        dst[i] = dst[r];
    for (int i = n - r; i < n; ++i)
        dst[i] = dst[n - r - 1];
}

// Runs four independent rows in step, with the same order of additions per row as the single-row
// version.
void ksBoxSumRows4(const float* const src[4], float* const dst[4], int r, int n)
{
    if (n <= 0)
        return;
    r = fittingRadius(n, r);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 2 * r; ++j)
        for (int k = 0; k < 4; ++k)
            sum[k] += src[k][j];
    for (int i = r; i < n - r; ++i)
        for (int k = 0; k < 4; ++k) {
            const float with = sum[k] + src[k][i + r];
            dst[k][i] = with;
            sum[k] = with - src[k][i - r];
        }
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < r; ++i)
            dst[k][i] = dst[k][r];
        for (int i = n - r; i < n; ++i)
            dst[k][i] = dst[k][n - r - 1];
    }
}

void ksMaxFilterRow(const float* src, float* dst, int n, int r)
{
    rankFilterRow(src, dst, n, r, [](float a, float b) { return ksMaxf(a, b); });
}

void ksMinFilterRow(const float* src, float* dst, int n, int r)
{
    rankFilterRow(src, dst, n, r, [](float a, float b) { return ksMinf(a, b); });
}

// Each residue c modulo stride is its own interleaved channel. With stride 3 and r = 1, dst[4]
// sums the squares of src[1], src[4] and src[7]. src must be readable r * stride elements before
// the row and after it.
void ksWindowSumSquaresStrided(const float* src, float* dst, int r, int stride, int n)
{
    for (int c = 0; c < stride && c < n; ++c) {
        float sum = 0.0f;
        // Primes the sum with all but the last sample of the first window; the loop adds that one.
        for (int k = -r; k < r; ++k)
            sum += ksSquare(src[c + k * stride]);
        for (int idx = c; idx < n; idx += stride) {
            const float v = src[idx + r * stride];
            dst[idx] = sum + v * v;
            sum = (sum + v * v) - ksSquare(src[idx - r * stride]);
        }
    }
}

void ksWindowSumSquaresStrided4(const float* const src[4], float* const dst[4], int r, int stride, int n)
{
    for (int c = 0; c < stride && c < n; ++c) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = -r; k < r; ++k)
            for (int q = 0; q < 4; ++q)
                sum[q] += ksSquare(src[q][c + k * stride]);
        for (int idx = c; idx < n; idx += stride)
            for (int q = 0; q < 4; ++q) {
                const float v = src[q][idx + r * stride];
                const float with = sum[q] + v * v;
                dst[q][idx] = with;
                sum[q] = with - ksSquare(src[q][idx - r * stride]);
            }
    }
}

// The buffer needs pad writable elements on both sides of the row.
void ksPadRowReplicate(float* row, int pad, int width)
{
    if (width <= 0)
        return;
    for (int k = 1; k <= pad; ++k) {
        row[-k] = row[0];
        row[width - 1 + k] = row[width - 1];
    }
}

void ksPadRowMirror(float* row, int pad, int width)
{
    if (width <= 0)
        return;
    for (int k = 1; k <= pad; ++k) {
        // Reflects about the end sample without repeating it: 1 2 3 with pad 2 becomes 3 2 1 2 3 2
        // 1. pad must be less than width for the sources to lie inside the row.
        row[-k] = row[k];
        row[width - 1 + k] = row[width - 1 - k];
    }
}

// Overwrites the elements outside left..last within the row. Unlike the mirror padding, it repeats
// the edge sample: with left = 2, row[1] takes row[2] and row[0] takes row[3]. The valid part must
// be at least as long as each margin.
void ksMirrorRowEdges(float* row, int left, int last, int n)
{
    for (int i = 0; i < left; ++i)
        row[i] = row[2 * left - 1 - i];
    for (int i = last + 1; i < n; ++i)
        row[i] = row[2 * last + 1 - i];
}

// left and last are both inclusive and must index valid samples; left = 0 or last = n - 1 leaves
// that side unchanged.
void ksReplicateRowEdges(float* row, int left, int last, int n)
{
    for (int i = 0; i < left; ++i)
        row[i] = row[left];
    for (int i = last + 1; i < n; ++i)
        row[i] = row[last];
}
