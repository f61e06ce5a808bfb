/*
 * Denoises a plane by replacing samples with weighted means of nearby samples whose surroundings
 * look alike in a guide plane. configure and setPatchSize prepare the spatial weights, candidate
 * patterns and patch extents. filter then checks its planes, pads them where reads would cross a
 * border, and passes the work to filterRect, which walks tiles of up to 8 x 8 samples through
 * filterTile. The tiles share one scratch block and the plane pointers of the running call. Each
 * tile advances the generator and may mirror the stored patterns, so tile order matters and a
 * repeated call can give different output.
 */
#include "processing/noise/KsPatchFilter.h"

#include "core/KsEx.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

// Scratch of one tile: the guide window (up to 8 + 7 - 1 rows of 12
// samples), the squared differences, their vertical patch sums, and the
// per-sample normalisers and accumulators of up to 8 x 8 outputs.
struct KsPatchFilter::Tile
{
    // Rows of 12 or 8 floats are multiples of 16 bytes, so each row starts aligned, as _mm_load_ps
    // and _mm_store_ps require. At most 8 + 4 - 1 = 11 of the 12 columns are needed; the twelfth
    // completes the last group of four.
    alignas(16) float window[14][12];
    alignas(16) float diff[14][12];
    alignas(16) float vsum[8][12];
    alignas(16) float q[8][8];
    alignas(16) float values[8][8];
    alignas(16) float weights[8][8];
    // The current candidate's weights alone, kept for aggregateCandidate, which reads them as one
    // run of floats, eight to a row.
    alignas(16) float w[8][8];
};

namespace {

// The upper bound of 64 keeps candidate offsets within -63 .. 63, the range m_weights covers, and
// window positions within a uint8_t.
int clampSearch(int v) { return v <= 3 ? 3 : v >= 64 ? 64 : v; }

float rcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

// One Newton step, 2r - x r^2, roughly doubles the estimate's 12 or so correct bits. x must not be
// zero: the infinite estimate would turn into NaN.
__m128 rcpNewton(__m128 x)
{
    const __m128 r = _mm_rcp_ps(x);
    return _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, x), r));
}

KsRandom localGenerator(uint32_t first)
{
    KsRandom g;
    g.setState(first, KsRandom::kDefaultY, KsRandom::kDefaultZ, KsRandom::kDefaultW);
    return g;
}

float draw(KsRandom& g) { return KsRandom::toUnitFloat(g.next()); }

// Compares whole address ranges, so planes sharing only part of their memory are caught too. Both
// planes need at least one row, which is why filter returns on empty planes first.
bool overlaps(const KsPlanarData& a, const KsPlanarData& b)
{
    const float* a0 = a.row(0, 0);
    const float* a1 = a.row(0, a.height - 1) + a.width;
    const float* b0 = b.row(0, 0);
    const float* b1 = b.row(0, b.height - 1) + b.width;
    return a0 < b1 && b0 < a1;
}

// Plane 0 of src inside a plane larger by the pads, the border repeating
// the nearest edge sample.
KsPatchFilter::Plane padded(const KsPlanarData& src, int left, int top, int right, int bottom)
{
    const int w = src.width + left + right, h = src.height + top + bottom;
    KsPatchFilter::Plane p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y) {
        const float* s = src.rowClamped(0, y - top);
        float* d = p->row(0, y);
        std::fill(d, d + left, s[0]);
        std::memcpy(d + left, s, sizeof(float) * size_t(src.width));
        std::fill(d + left + src.width, d + w, s[src.width - 1]);
    }
    return p;
}

} // namespace

KsPatchFilter::KsPatchFilter() : m_tile(new Tile())
{
    configure(11, 11, 1, 1, 5);
    setPatchSize(4, 7);
}

// Defined here because the header only declares Tile, and unique_ptr needs the complete type to
// delete it.
KsPatchFilter::~KsPatchFilter() = default;

void KsPatchFilter::configure(int a, int b, int c, int d, int e)
{
    m_searchWidth = m_searchHeight = clampSearch(a);
    m_centreColumn = clampSearch(a) / 2;
    const int B = clampSearch(b);
    m_centreRow = B / 2;
    const float invB = rcp(float(B));
    for (int k = 0; k <= 63; ++k) {
        // The weight is about 1 / (1 + t^2)^2 with t = 2.5 k / B. For B = 11 and k = 5, t is 1.14
        // and the weight about 0.19; k = 0 gives about 1.
        const float t = 2.5f * float(k) * invB;
        const float s = 1.0f + t * t;
        m_weights[63 + k] = m_weights[63 - k] = rcp(s * s);
    }
    const int sw = m_searchWidth, sh = m_searchHeight;
    const int stepX = std::max(1, c), stepY = std::max(1, d);
    // Fixed seeds make the patterns depend on the arguments alone and leave the caller's generator
    // untouched. Both generators run on across the four patterns, so the jitter differs from one
    // pattern to the next.
    KsRandom g1 = localGenerator(1234567u), g2 = localGenerator(34567u);
    std::vector<uint8_t> marks(size_t(sw * sh));
    const int half = std::max(1, e) / 2; // the centre itself is always a candidate
    for (int p = 0; p < kPatterns; ++p) {
        std::fill(marks.begin(), marks.end(), 0);
        for (int r = 0; r < sh; r += stepY)
            for (int q = 0; q < sw; q += stepX) {
                // A step of 1 takes every position and draws nothing. With a larger step, the
                // jitter in a last, partial cell can land outside the window; that candidate is
                // dropped.
                const int row = stepY != 1 ? r + int(draw(g1) * float(stepY)) : r;
                const int col = stepX != 1 ? q + int(draw(g2) * float(stepX)) : q;
                if (row < sh && col < sw)
                    marks[size_t(row * sw + col)] = 1;
            }
        for (int row = std::max(0, m_centreRow - half); row <= std::min(sh - 1, m_centreRow + half); ++row)
            for (int col = std::max(0, m_centreColumn - half); col <= std::min(sw - 1, m_centreColumn + half); ++col)
                marks[size_t(row * sw + col)] = 1;
        // Reading the marks back lists a position once even if both a cell and the centre block
        // chose it; a duplicate would count twice in the mean.
        m_rows[p].clear();
        m_columns[p].clear();
        for (int row = 0; row < sh; ++row)
            for (int col = 0; col < sw; ++col)
                if (marks[size_t(row * sw + col)]) {
                    m_rows[p].push_back(uint8_t(row));
                    m_columns[p].push_back(uint8_t(col));
                }
    }
}

void KsPatchFilter::setPatchSize(int width, int height)
{
    m_patchWidth = std::min(4, std::max(2, width));
    m_patchHeight = std::min(7, std::max(1, height));
    // The extents satisfy left + 1 + right = width: a width of 4 gives 1 and 2, a width of 3 gives
    // 1 and 1. An even patch reaches one sample further to the right.
    m_left = m_patchWidth % 2 == 0 ? m_patchWidth / 2 - 1 : m_patchWidth / 2;
    m_right = m_patchWidth / 2;
    m_vertical = m_patchHeight / 2;
}

void KsPatchFilter::filter(const Plane& guide, const Plane& values, const KsRect& rect, const Plane& noise,
                           Plane& out)
{
    const Plane* inputs[] = {&guide, &values, &noise};
    const char* names[] = {"guide", "values", "noise"};
    if (!out || out->planes < 1)
        throw KsEx(QString("KsPatchFilter::filter: missing output plane"));
    for (int i = 0; i < 3; ++i) {
        const Plane& p = *inputs[i];
        if (!p || p->planes < 1)
            throw KsEx(QString("KsPatchFilter::filter: missing %1 plane").arg(names[i]));
        if (p->width != out->width || p->height != out->height)
            throw KsEx(QString("KsPatchFilter::filter: the %1 plane (%2 x %3) does not match the output (%4 x %5)")
                           .arg(names[i]).arg(p->width).arg(p->height).arg(out->width).arg(out->height));
    }
    const int w = out->width, h = out->height;
    if (w < 1 || h < 1)
        return;
    // Tiles read values and guide samples around themselves, so writing into an input would feed
    // filtered samples to later tiles.
    for (int i = 0; i < 3; ++i)
        if (overlaps(*out, **inputs[i]))
            throw KsEx(QString("KsPatchFilter::filter: the output plane is also the %1 plane").arg(names[i]));
    if (!rect.isEmpty() && !KsRect(0, 0, w, h).contains(rect))
        throw KsEx(QString("KsPatchFilter::filter: the rectangle (%1, %2, %3, %4) lies outside the planes of %5 x %6")
                       .arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom).arg(w).arg(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(out->row(0, y), values->row(0, y), sizeof(float) * size_t(w));
    if (rect.isEmpty())
        return;

    KsRect r = rect;
    // Tiles are always 8 columns wide, so the width is rounded up to a multiple of 8 and the extra
    // columns are split between the sides. Columns 10 .. 23 (width 13) give added = 3 and become 9
    // .. 25 (width 16). The result may stick out of the plane; the pads below allow for that.
    const int added = (r.left - r.right) & 7;
    r.right += added;
    r.left -= added / 2;
    r.right -= added / 2;
    // Reads reach the search window plus the patch and the 12-sample guide
    // window of a tile: at most 4 samples beyond the centre offsets.
    const int m = std::max(m_centreColumn, m_centreRow) + 4;
    const int padL = std::max(0, m - r.left), padT = std::max(0, m - r.top);
    const int padR = std::max(0, r.right + m - w), padB = std::max(0, r.bottom + m - h);
    if (padL == 0 && padT == 0 && padR == 0 && padB == 0) {
        filterRect(*guide, *values, *noise, *out, r);
        return;
    }
    Plane g = padded(*guide, padL, padT, padR, padB);
    Plane v = padded(*values, padL, padT, padR, padB);
    Plane n = padded(*noise, padL, padT, padR, padB);
    Plane o = padded(*values, padL, padT, padR, padB);
    const KsRect moved(r.left + padL, r.top + padT, r.right + padL, r.bottom + padT);
    filterRect(*g, *v, *n, *o, moved);
    // Cut back to the real plane, since the widened rectangle may include pad columns.
    const int x0 = std::max(0, r.left), x1 = std::min(w, r.right);
    for (int y = std::max(0, r.top); y < std::min(h, r.bottom); ++y)
        std::memcpy(out->row(0, y) + x0, o->row(0, y + padT) + x0 + padL, sizeof(float) * size_t(x1 - x0));
}

void KsPatchFilter::filterRect(const KsPlanarData& guide, const KsPlanarData& values, const KsPlanarData& noise,
                               KsPlanarData& out, const KsRect& rect)
{
    m_guide = &guide;
    m_values = &values;
    m_noise = &noise;
    m_out = &out;
    if (m_aggregate) {
        m_aggValues = KsPlanarData::createSinglePlane(out.width, out.height);
        m_aggWeights = KsPlanarData::createSinglePlane(out.width, out.height);
        m_aggValues->fill(0.0f);
        // The tiny starting weight keeps the division below finite where no vote arrives.
        m_aggWeights->fill(1e-8f);
    }
    for (int y0 = rect.top; y0 < rect.bottom; y0 += 8)
        for (int x0 = rect.left; x0 < rect.right; x0 += 8)
            filterTile(y0, x0, std::min(8, rect.bottom - y0));
    if (m_aggregate) {
        for (int y = rect.top; y < rect.bottom; ++y) {
            const float* a = m_aggValues->row(0, y);
            const float* b = m_aggWeights->row(0, y);
            float* o = out.row(0, y);
            // Replaces what filterTile stored. This must wait until all tiles are done, because
            // votes cross tile borders.
            for (int x = rect.left; x < rect.right; ++x)
                o[x] = a[x] / b[x];
        }
        m_aggValues = Plane();
        m_aggWeights = Plane();
    }
    m_guide = m_values = m_noise = nullptr;
    m_out = nullptr;
}

// Mirrors the stored pattern in place, so a flip lasts until another flip undoes it or configure
// rebuilds the lists. In a window of 11, row 2 becomes 8 and row 5 stays. Each call takes exactly
// three draws, in the order pattern, rows, columns; changing that changes the output for a given
// seed.
int KsPatchFilter::choosePattern()
{
    const int p = std::min(kPatterns - 1, int(draw(*m_random) * float(kPatterns)));
    if (draw(*m_random) < 0.5f)
        for (uint8_t& row : m_rows[p])
            row = uint8_t(m_searchHeight - row - 1);
    if (draw(*m_random) < 0.5f)
        for (uint8_t& col : m_columns[p])
            col = uint8_t(m_searchWidth - col - 1);
    return p;
}

void KsPatchFilter::filterTile(int y0, int x0, int n)
{
    Tile& t = *m_tile;
    const int ph = m_patchHeight, pw = m_patchWidth, windowRows = n + ph - 1;
    for (int r = 0; r < windowRows; ++r)
        std::memcpy(t.window[r], m_guide->row(0, y0 - m_vertical + r) + x0 - m_left, sizeof(float) * 12);
    const float norm = float(pw * ph);
    for (int i = 0; i < n; ++i) {
        const float* s = m_noise->row(0, y0 + i) + x0;
        for (int x = 0; x < 8; ++x) {
            const float hn = m_strength * s[x];
            // Scales a summed patch difference to a mean per patch sample in units of the scaled
            // noise variance. With strength 1, noise 2 and a 4 x 7 patch, q = 1 / (4 * 28) =
            // 1/112. The lower limit avoids a division by zero where the noise is zero.
            t.q[i][x] = 1.0f / std::max(1e-6f, hn * hn * norm);
            t.values[i][x] = 0.0f;
            t.weights[i][x] = 1e-8f;
        }
    }
    const int p = choosePattern();
    const std::vector<uint8_t>& rows = m_rows[p];
    const std::vector<uint8_t>& cols = m_columns[p];
    const __m128 t2 = _mm_set1_ps(m_flatness * m_flatness);
    const __m128 one = _mm_set1_ps(1.0f);
    for (size_t c = 0; c < rows.size(); ++c) {
        const int dy = int(rows[c]) - m_centreRow, dx = int(cols[c]) - m_centreColumn;
        for (int r = 0; r < windowRows; ++r) {
            const float* g = m_guide->row(0, y0 - m_vertical + r + dy) + x0 - m_left + dx;
            for (int k = 0; k < 12; k += 4) {
                const __m128 d = _mm_sub_ps(_mm_loadu_ps(g + k), _mm_load_ps(t.window[r] + k));
                _mm_store_ps(t.diff[r] + k, _mm_mul_ps(d, d));
            }
        }
        // Row i of vsum adds the patch rows around output row i. Neighbouring outputs share these
        // column sums, so only the short horizontal sum remains for each sample.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 12; k += 4) {
                __m128 s = _mm_load_ps(t.diff[i] + k);
                for (int r = 1; r < ph; ++r)
                    s = _mm_add_ps(s, _mm_load_ps(t.diff[i + r] + k));
                _mm_store_ps(t.vsum[i] + k, s);
            }
        const __m128 wxy = _mm_set1_ps(m_weights[63 + dy] * m_weights[63 + dx]);
        for (int i = 0; i < n; ++i) {
            const float* v = m_values->row(0, y0 + i + dy) + x0 + dx;
            for (int x = 0; x < 8; x += 4) {
                __m128 d = _mm_loadu_ps(t.vsum[i] + x);
                for (int k = 1; k < pw; ++k)
                    d = _mm_add_ps(d, _mm_loadu_ps(t.vsum[i] + x + k));
                // Distances below flatness squared all count as that value, so patches that differ
                // by no more than noise weigh the same. With flatness 1, a difference sum of 224
                // at q = 1/112 gives e = 3 and a factor of 1/27; any sum up to 112 gives e = 2 and
                // 1/8.
                const __m128 e = _mm_add_ps(_mm_max_ps(_mm_mul_ps(d, _mm_load_ps(t.q[i] + x)), t2), one);
                const __m128 wt = _mm_mul_ps(wxy, _mm_rcp_ps(_mm_mul_ps(_mm_mul_ps(e, e), e)));
                _mm_store_ps(t.weights[i] + x, _mm_add_ps(_mm_load_ps(t.weights[i] + x), wt));
                _mm_store_ps(t.values[i] + x,
                             _mm_add_ps(_mm_load_ps(t.values[i] + x), _mm_mul_ps(wt, _mm_loadu_ps(v + x))));
                _mm_store_ps(t.w[i] + x, wt);
            }
        }
        if (m_aggregate)
            aggregateCandidate(y0, x0, n, dy, dx, &t.w[0][0]);
    }
    for (int i = 0; i < n; ++i) {
        float* o = m_out->row(0, y0 + i) + x0;
        for (int x = 0; x < 8; x += 4)
            _mm_storeu_ps(o + x, _mm_mul_ps(_mm_load_ps(t.values[i] + x), rcpNewton(_mm_load_ps(t.weights[i] + x))));
    }
}

// The aggregation mode: each weighted candidate also votes, through the
// whole-plane accumulators, for the samples at the corners and edge
// centres of the output's patch with the value at the same place of the
// candidate's patch.
void KsPatchFilter::aggregateCandidate(int y0, int x0, int n, int dy, int dx, const float* weights)
{
    // An even patch height reaches one row less below than above: height 6 spans -3 .. 2.
    const int bottom = m_patchHeight - 1 - m_vertical;
    const int py[3] = {-m_vertical, 0, bottom};
    const int px[3] = {-m_left, 0, m_right};
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const int y = y0 + i + py[a];
                const float* v = m_values->row(0, y + dy) + x0 + dx + px[b];
                float* av = m_aggValues->row(0, y) + x0 + px[b];
                float* aw = m_aggWeights->row(0, y) + x0 + px[b];
                for (int x = 0; x < 8; ++x) {
                    // Value and weight are accumulated together, so the quotient stays a weighted
                    // mean even where small patches make some of the nine places coincide.
                    const float wt = weights[i * 8 + x];
                    av[x] += wt * v[x];
                    aw[x] += wt;
                }
            }
}
