/*
 * Corrects colours with offsets interpolated from a two-dimensional table, and stores, blends,
 * smooths and dumps that table. A colour is divided by its component sum S to get the table
 * position, and the offsets found there are multiplied by S again before they are added. The
 * single-colour, pixel and plane forms share this arithmetic and must be changed together. The
 * size, scale, stride and limit belong to one array and are set together in init, which also
 * clears it. After node edits the ring is stale until fillBorder runs, which matters to the
 * bicubic lookups.
 */
#include "color/KsLut2x4.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsProcessorInfo.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsRowKernels.h"
#include "color/KsLutCubic.h"

#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr uint32_t kTypeId = 10010;
// Keeps S positive, so its reciprocal stays finite for black and for colours whose components add
// up to less than zero.
constexpr float kMinSum = 0.000001f;

// max(0, x) that lets a NaN through, so that the lookup reads it at the
// upper edge; the vector form is _mm_max_ps(0, x).
inline float chromaticity(float x) { return 0.0f > x ? 0.0f : x; }
// S floored at 1e-6, NaN kept; the vector form is _mm_max_ps(1e-6, S).
inline float flooredSum(const float c[3])
{
    const float s = c[0] + c[1] + c[2];
    return kMinSum > s ? kMinSum : s;
}
} // namespace

KsLut2x4::KsLut2x4(int32_t n) { init(n); }

void KsLut2x4::init(int32_t n)
{
    m_n = n;
    m_scale = float(n - 1);
    // One ring node on each side: n = 2 gives a stride of 4 and 16 elements.
    m_stride = n + 2;
    m_limit = ksGridLimit(n);
    m_array.resize(m_stride * m_stride, false);
    m_array.fill(KsFloat4{});
}

float KsLut2x4::nodeCoord(int32_t i, int32_t j, float out[2]) const
{
    const float r = ksFastReciprocal(float(m_n - 1));
    out[0] = float(i) * r;
    out[1] = float(j) * r;
    return r;
}

// Out-of-range indices land on the nearest edge node, so the ring can't be written here. It keeps
// its old values until fillBorder is called.
void KsLut2x4::setNode(int32_t i, int32_t j, const float value[4])
{
    KsFloat4* e = at(ksClampIndex(i, m_n), ksClampIndex(j, m_n));
    for (int k = 0; k < 4; ++k)
        e->v[k] = value[k];
}

// Clamping means the ring is never returned; smoothComponent relies on this for neighbours beyond
// the edge.
const float* KsLut2x4::node(int32_t i, int32_t j) const
{
    return at(ksClampIndex(i, m_n), ksClampIndex(j, m_n))->v;
}

void KsLut2x4::lookup(float a, float b, float out[4]) const
{
    int32_t ca, cb;
    float fa, fb;
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    // Blends along b first, then along a. lookupPacked keeps the same order, since another order
    // could round differently and break the match between the scalar and vector forms.
    for (int k = 0; k < 4; ++k) {
        const float top = ksLerp1(at(ca, cb)->v[k], at(ca, cb + 1)->v[k], fb);
        const float bottom = ksLerp1(at(ca + 1, cb)->v[k], at(ca + 1, cb + 1)->v[k], fb);
        out[k] = ksLerp1(top, bottom, fa);
    }
}

void KsLut2x4::lookupCubic(float a, float b, float out[4]) const
{
    int32_t ca, cb;
    float fa, fb, wa[4], wb[4];
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    ksCubicWeights(fa, wa);
    ksCubicWeights(fb, wb);
    // Each value is a weighted sum over 4 x 4 nodes, from one before the cell to two after it. In
    // cell 0 and cell n - 2 that includes the ring.
    for (int k = 0; k < 4; ++k) {
        float sum = 0.0f;
        for (int r = 0; r < 4; ++r) {
            float row = 0.0f;
            for (int s = 0; s < 4; ++s)
                row += wb[s] * at(ca + r - 1, cb + s - 1)->v[k];
            sum += wa[r] * row;
        }
        out[k] = sum;
    }
}

__m128 KsLut2x4::lookupCubicPacked(float a, float b) const
{
    int32_t ca, cb;
    float fa, fb, wa[4], wb[4];
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    ksCubicWeights(fa, wa);
    ksCubicWeights(fb, wb);
    __m128 sum = _mm_setzero_ps();
    // Same sums as lookupCubic with the four values of a node in the four lanes, so the loop over
    // k disappears.
    for (int r = 0; r < 4; ++r) {
        __m128 row = _mm_setzero_ps();
        for (int s = 0; s < 4; ++s)
            row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(wb[s]), ksLoad4(at(ca + r - 1, cb + s - 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wa[r]), row));
    }
    return sum;
}

void KsLut2x4::fillBorder()
{
    const int32_t n = m_n;
    // Linear continuation: edge 3 and inner 5 give ring 1. The inner node must exist, hence at
    // least two nodes per axis.
    auto extend = [](const KsFloat4* edge, const KsFloat4* inner, KsFloat4* ring) {
        for (int k = 0; k < 4; ++k)
            ring->v[k] = 2.0f * edge->v[k] - inner->v[k];
    };
    auto mean = [](const KsFloat4* p, const KsFloat4* q, KsFloat4* ring) {
        for (int k = 0; k < 4; ++k)
            ring->v[k] = (p->v[k] + q->v[k]) / 2.0f;
    };
    for (int32_t j = 0; j < n; ++j) {
        extend(at(0, j), at(1, j), at(-1, j));
        extend(at(n - 1, j), at(n - 2, j), at(n, j));
    }
    for (int32_t i = 0; i < n; ++i) {
        extend(at(i, 0), at(i, 1), at(i, -1));
        extend(at(i, n - 1), at(i, n - 2), at(i, n));
    }
    // The loops above cover indices 0 to n - 1 only, which leaves the four ring corners to be set
    // here from interior nodes.
    mean(at(1, 1), at(0, 0), at(-1, -1));
    mean(at(1, n - 2), at(0, n - 1), at(-1, n));
    mean(at(n - 2, 1), at(n - 1, 0), at(n, -1));
    mean(at(n - 2, n - 2), at(n - 1, n - 1), at(n, n));
}

// count is in groups of four floats, so there is no remainder to handle. Loads and stores are
// unaligned, and both inputs are read before the store, so out may be a or b. w is not clamped.
void ksBlendPixels(const float* a, const float* b, float* out, int count, float w)
{
    const __m128 wa = _mm_set1_ps(w);
    const __m128 wb = _mm_set1_ps(1.0f - w);
    for (int i = 0; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(a + 4 * i);
        const __m128 y = _mm_loadu_ps(b + 4 * i);
        _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm_mul_ps(wa, x), _mm_mul_ps(wb, y)));
    }
}

// Bicubic lookups near the edge still see the old ring values until fillBorder runs.
void KsLut2x4::clear()
{
    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; j < m_n; ++j)
            *at(i, j) = KsFloat4{};
}

KsPixel KsLut2x4::applyToColor(const float color[3]) const
{
    const float s = flooredSum(color);
    const float r = ksFastReciprocal(s);
    float d[4];
    // Only the table position is clamped; the correction starts from the unclamped colour. For (2,
    // 1, 1), S is 4 and the position about (0.5, 0.25); an offset of 0.1 in the first value then
    // turns 2 into 2.4.
    lookup(chromaticity(color[0] * r), chromaticity(color[1] * r), d);
    return KsPixel(color[0] + s * d[0], color[1] + s * d[1], color[2] + s * d[2], 256.0f);
}

// Groups of four: S, u and v of the four pixels at once, then a packed
// lookup and correction per pixel; the rest one by one. The operations
// are those of applyToColor, so the bits are the same.
void KsLut2x4::applyToPixels(const KsPixel* in, KsPixel* out, int count) const
{
    // Rounds down to a multiple of four: 10 pixels give 8 here and 2 in the last loop. Without
    // SSE2 all go to the last loop.
    const int grouped = ksCpuFeatures().sse2 ? count & ~3 : 0;
    const __m128 zero = _mm_setzero_ps(), minSum = _mm_set1_ps(kMinSum);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    for (int i = 0; i < grouped; i += 4) {
        __m128 p[4], c0, c1, c2, a;
        for (int k = 0; k < 4; ++k)
            p[k] = _mm_loadu_ps(&in[i + k].r);
        // The transpose works in place, so it gets copies; p keeps the pixels interleaved for the
        // correction below.
        c0 = p[0], c1 = p[1], c2 = p[2], a = p[3];
        _MM_TRANSPOSE4_PS(c0, c1, c2, a);
        // _mm_max_ps returns its second operand when either is NaN, so the sum has to come second
        // to keep a NaN. The additions follow the scalar order to round alike.
        const __m128 sum = _mm_max_ps(minSum, _mm_add_ps(_mm_add_ps(c0, c1), c2));
        const __m128 r = ksFastReciprocal4(sum);
        alignas(16) float s[4], u[4], v[4];
        _mm_store_ps(s, sum);
        _mm_store_ps(u, _mm_max_ps(zero, _mm_mul_ps(c0, r)));
        _mm_store_ps(v, _mm_max_ps(zero, _mm_mul_ps(c1, r)));
        for (int k = 0; k < 4; ++k) {
            const __m128 corrected = _mm_add_ps(p[k], _mm_mul_ps(_mm_set1_ps(s[k]), lookupPacked(u[k], v[k])));
            // The correction also ran on the alpha lane, so the mask puts the input's alpha bits
            // back.
            const __m128 pixel = _mm_or_ps(_mm_andnot_ps(alphaLane, corrected), _mm_and_ps(alphaLane, p[k]));
            _mm_storeu_ps(&out[i + k].r, pixel);
        }
    }
    for (int i = grouped; i < count; ++i) {
        const float color[3] = {in[i].r, in[i].g, in[i].b};
        const KsPixel corrected = applyToColor(color);
        // applyToColor returns a fixed alpha, so the pixel's own alpha is used instead.
        out[i] = KsPixel(corrected.r, corrected.g, corrected.b, in[i].a);
    }
}

int KsLut2x4::applyAfterMatrix(const float m[9], const KsPixel* in, KsPixel* out, int count) const
{
    // A return of 0 means nothing was written; the caller handles the pixels from the returned
    // count onwards.
    if (ksKernelPath() != KsKernelPath::Avx2 || count < 8)
        return 0;
    return ksLut2x4MatrixPixelsAvx2(*this, m, in, out, count);
}

// Groups of four: S, u and v into the scratch planes, then the lookups
// into a stack temporary, then the corrections; the rest one by one.
void KsLut2x4::applyToPlanes(const float* const in[3], float* const out[3], float* const scratch[3], int count) const
{
    alignas(16) KsFloat4 entries[kChunk];
    const bool vector = ksCpuFeatures().sse2;
    for (int start = 0; start < count; start += kChunk) {
        // 600 samples are done as 256, 256 and 88, so the stack array never needs more than kChunk
        // entries.
        const int length = std::min(kChunk, count - start);
        const int grouped = vector ? length & ~3 : 0;
        const float* c0 = in[0] + start;
        const float* c1 = in[1] + start;
        const float* c2 = in[2] + start;
        float* u = scratch[0] + start;
        float* v = scratch[1] + start;
        float* s = scratch[2] + start;
        const __m128 zero = _mm_setzero_ps();
        for (int i = 0; i < grouped; i += 4) {
            const __m128 a = _mm_loadu_ps(c0 + i);
            const __m128 b = _mm_loadu_ps(c1 + i);
            const __m128 sum = _mm_max_ps(_mm_set1_ps(kMinSum), _mm_add_ps(_mm_add_ps(a, b), _mm_loadu_ps(c2 + i)));
            const __m128 r = ksFastReciprocal4(sum);
            // S, u and v for the whole chunk's groups are stored before any output is written,
            // which is what lets out be in. The scratch planes must not overlap either, as they
            // are read while out is written.
            _mm_storeu_ps(s + i, sum);
            _mm_storeu_ps(u + i, _mm_max_ps(zero, _mm_mul_ps(a, r)));
            _mm_storeu_ps(v + i, _mm_max_ps(zero, _mm_mul_ps(b, r)));
        }
        for (int i = 0; i < grouped; ++i)
            _mm_store_ps(entries[i].v, lookupPacked(u[i], v[i]));
        for (int k = 0; k < 3; ++k) {
            const float* source = in[k] + start;
            float* target = out[k] + start;
            for (int i = 0; i < grouped; i += 4) {
                // Gathers value k of four neighbouring entries, turning the node layout into the
                // plane layout.
                const __m128 d = _mm_setr_ps(entries[i].v[k], entries[i + 1].v[k], entries[i + 2].v[k], entries[i + 3].v[k]);
                _mm_storeu_ps(target + i, _mm_add_ps(_mm_loadu_ps(source + i), _mm_mul_ps(_mm_loadu_ps(s + i), d)));
            }
        }
        for (int i = grouped; i < length; ++i) {
            // The local copy keeps all three inputs intact while the outputs are written, which
            // in-place use needs.
            const float color[3] = {c0[i], c1[i], c2[i]};
            s[i] = flooredSum(color);
            const float r = ksFastReciprocal(s[i]);
            u[i] = chromaticity(color[0] * r);
            v[i] = chromaticity(color[1] * r);
            float d[4];
            lookup(u[i], v[i], d);
            for (int k = 0; k < 3; ++k)
                out[k][start + i] = color[k] + s[i] * d[k];
        }
    }
}

void KsLut2x4::interpCLUTs(const KsLut2x4& a, const KsLut2x4& b, float w)
{
    if (a.m_n != b.m_n) {
        *this = a;
        KsMessageLog::warning(QStringLiteral("KsLut2x4::interpCLUTs:  Incompatible sizes"));
        return;
    }
    // a and b have equal sizes here, so a table of another size is neither of them and init can't
    // erase an input. If it is one of them, the blend runs in place.
    if (m_n != a.m_n)
        init(a.m_n);
    const int count = m_array.size();
    const float* x = a.m_array.at(0)->v;
    const float* y = b.m_array.at(0)->v;
    float* target = m_array.at(0)->v;
    if (ksCpuFeatures().sse2) {
        ksBlendPixels(x, y, target, count, w);
        return;
    }
    // count is in nodes, hence the factor 4. With w = 0.25, values 1 and 5 give 4.
    for (int i = 0; i < 4 * count; ++i)
        target[i] = w * x[i] + (1.0f - w) * y[i];
}

void KsLut2x4::write(KsByteStream& stream, bool quantise) const
{
    const int cells = m_array.size();
    std::vector<float> planes(size_t(4) * size_t(cells));
    // Value k of element i goes to k * cells + i: with n = 2 there are 16 cells, and value 1 of
    // element 3 is at 19.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < cells; ++i)
            planes[size_t(k) * size_t(cells) + size_t(i)] = m_array.at(i)->v[k];
    KsTaggedWriter writer(stream, kTypeId, 1);
    // The size has to come before the values, because read rejects values that arrive first.
    writer.putInt32(1, m_n);
    if (quantise)
        writer.putFloat16Array(4, planes.data(), int(planes.size()));
    else
        writer.putFloat32Array(3, planes.data(), int(planes.size()));
}

// The size is checked when it is read, and every value array against it
// before the table is resized for it.
void KsLut2x4::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsLut2x4"));
    // Stays negative until a size tag has been accepted.
    int32_t n = -1;
    while (reader.next()) {
        const int tag = reader.tag();
        if (tag == 1) {
            n = reader.getInt32();
            if (n < kMinSize || n > kMaxSize)
                throw KsEx(QStringLiteral("KsLut2x4: Invalid size %1").arg(n));
            continue;
        }
        if (tag < 2 || tag > 4)
            continue;
        if (n < 0)
            throw KsEx("KsLut2x4: Missing size tag");
        const int cells = (n + 2) * (n + 2);
        const int stored = tag == 4 ? reader.getFloat16ArraySize() : reader.getFloat32ArraySize();
        // Four values for each element, ring included: n = 2 needs exactly 64.
        if (stored != 4 * cells)
            throw KsEx(QStringLiteral("KsLut2x4: %1 values stored for a table of %2 x %2 nodes").arg(stored).arg(n));
        // The array is read into a temporary first, so the table is not touched if its size is
        // refused.
        std::vector<float> values(static_cast<size_t>(stored));
        if (tag == 4)
            reader.getFloat16Array(values.data(), stored);
        else
            reader.getFloat32Array(values.data(), stored);
        init(n);
        // Tag 2 is indexed by node, the others by plane: for n = 2, value 1 of element 3 comes
        // from 13 or from 19. The ring is taken as stored, without fillBorder.
        for (int i = 0; i < cells; ++i)
            for (int k = 0; k < 4; ++k)
                m_array.at(i)->v[k] = tag == 2 ? values[size_t(4 * i + k)] : values[size_t(k) * size_t(cells) + size_t(i)];
    }
}

void KsLut2x4::smoothComponent(int k)
{
    if (k < 0 || k > 3)
        return;
    // Sums read from the copy, so nodes already smoothed don't feed into their neighbours.
    const KsLut2x4 copy(*this);
    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; j < m_n; ++j) {
            float sum = 0.0f;
            // Clamped indices repeat edge nodes, so the divisor is 9 everywhere: at (0, 0) the
            // corner itself counts four times, its two edge neighbours twice and the diagonal one
            // once.
            for (int32_t di = -1; di <= 1; ++di)
                for (int32_t dj = -1; dj <= 1; ++dj)
                    sum += copy.node(i + di, j + dj)[k];
            at(i, j)->v[k] = sum / 9.0f;
        }
    fillBorder();
}

// The counters are only added to, so totals can build up over many calls and the caller sets them
// to zero first.
void KsLut2x4::countSlowSteps(const float a[4], const float b[4], int counters[3]) const
{
    const KsPixel ca = applyToColor(a);
    const KsPixel cb = applyToColor(b);
    const float corrected[3] = {cb.r - ca.r, cb.g - ca.g, cb.b - ca.b};
    for (int k = 0; k < 3; ++k) {
        const float step = b[k] - a[k];
        if (std::fabs(step) > 0.000001f && step * 0.5f > corrected[k])
            ++counters[k];
    }
}

void KsLut2x4::dumpCsv(const QString& path) const
{
    QSaveFile file(path.isEmpty() ? QDir::temp().filePath(QStringLiteral("clut.csv")) : path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (int k = 0; k < 3; ++k) {
        for (int32_t i = 0; i < m_n; ++i) {
            QStringList row;
            // Each line holds one i with j running across it; ring nodes are left out.
            for (int32_t j = 0; j < m_n; ++j)
                row << QString::number(double(node(i, j)[k]), 'g');
            out << row.join(QStringLiteral(", ")) << '\n';
        }
        if (k < 2)
            out << "\n\n";
    }
    // The stream buffers its text, so it must be flushed before commit, which puts the finished
    // file in place of the target.
    out.flush();
    file.commit();
}
