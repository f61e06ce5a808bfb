/*
 * Maps points and tiles between a corrected image and its source: perspective, rotation, a radial
 * polynomial, a fisheye term and a zoom. The setters only store values and mark the shared data
 * dirty; update then derives the matrices, a fitted inverse of the polynomial, the zoom and the
 * usable radius. It has to run before any mapping, since the mapping methods are const and read
 * these results as they are. From output to source a point passes the inverse matrix and then
 * applyDistortion; the way back uses removeDistortion and the matrix. The warp follows the first
 * path for whole rows and samples the source bicubically.
 */
#include "processing/stages/KsDistortionModel.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "numerics/KsMatrixInverse.h"
#include "numerics/KsRegress.h"
#include "pixel/KsBicubicFilter.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"

#include <algorithm>
#include <atomic>
#include <emmintrin.h>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Counts the refits of all models in the process. Relaxed order is enough, as no other data
// depends on the count.
std::atomic<uint64_t> g_refits{0};

// The four cubic-convolution weights of the fractions k / 100, each stored
// four times so that one multiplication covers the four channels.
struct WeightTable
{
    // Indexed by hundredth of a pixel, tap and channel.
    float w[100][4][4];
    WeightTable()
    {
        const KsBicubicFilter filter(-0.5f);
        for (int k = 0; k < 100; ++k) {
            float taps[4];
            filter.weights(static_cast<float>(k) / 100.0f, taps);
            for (int t = 0; t < 4; ++t)
                for (int c = 0; c < 4; ++c)
                    w[k][t][c] = taps[t];
        }
    }
};

// Built once, on first use; the language makes this initialisation thread-safe.
const WeightTable& weightTable()
{
    static const WeightTable table;
    return table;
}

// Marks a point that has no counterpart; mapBorder leaves such points out.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Projective divisors at or below this lie behind the horizon.
const float kMinDivisor = 1e-6f;

bool finite2(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The inverse of a 3 x 3 matrix by cofactors in double precision. The
// geometry matrix has determinant 1, and its translation must invert
// exactly: an identity model has to map every pixel onto itself, not a
// rounding step short of it (which truncates to the previous pixel).
// A singular matrix falls back to the pseudo-inverse.
KsMatrix inverse3(const KsMatrix& m)
{
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m(r, c);
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cyclic indices give each cofactor its sign without a separate rule, and
            // exchanging r and c yields the transposed matrix the inverse needs. For r = c = 0
            // they pick rows 1, 2 and columns 1, 2.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    const double det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
    // Written as a negation so that a NaN determinant takes the fallback too.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
        return invertMatrix(m);
    KsMatrix out(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(r, c) = static_cast<float>(inv[r][c] / det);
    return out;
}

} // namespace


// Touches the weight table so that it is built here and not in the middle of the first warp.
KsDistortionModel::KsDistortionModel() : d(new Data) { weightTable(); }

KsDistortionModel::KsDistortionModel(const KsDistortionModel& other) = default;
KsDistortionModel& KsDistortionModel::operator=(const KsDistortionModel& other) = default;
KsDistortionModel::~KsDistortionModel() = default;

uint64_t KsDistortionModel::refitCount() { return g_refits.load(); }

void KsDistortionModel::setImageSize(float width, float height)
{
    // The negated comparisons reject NaN as well as sizes below one.
    if (!(width >= 1.0f) || !(height >= 1.0f))
        throw KsEx(QString("Distortion model: image size %1 x %2 is below one pixel").arg(width).arg(height));
    // Read through constData, which doesn't detach: an unchanged value neither copies the shared
    // data nor causes a refit. The other setters with a comparison do the same.
    if (width == d.constData()->width && height == d.constData()->height)
        return;
    d.detach();
    d->width = width;
    d->height = height;
    // Distances are measured from the centre of the pixel grid. For 4001 x 3001 the half sides are
    // 2000 and 1500, the corner lies at 2500 and the norm is 2501, so normalised radii within the
    // image stay just below 1.
    const float hx = (width - 1.0f) / 2.0f, hy = (height - 1.0f) / 2.0f;
    d->radiusNorm = std::sqrt(hy * hy + hx * hx) + 1.0f;
    d->invRadiusNorm = 1.0f / d->radiusNorm;
    d->dirty = 1;
}

void KsDistortionModel::setLensDistortion(float fisheye, float first, float second)
{
    if (fisheye == d.constData()->fisheye && first == d.constData()->first && second == d.constData()->second)
        return;
    d.detach();
    d->fisheye = fisheye;
    d->first = first;
    d->second = second;
    // The scale depends on the sign: 0.4 gives -0.05, but -0.4 gives 0.1. The second value enters
    // only as a product with the first, so it has no effect while the first is 0.
    d->k1 = first >= 0.0f ? -first / 8.0f : -first / 4.0f;
    d->k2 = first * second / 4.0f;
    d->zoom = d->invZoom = 1.0f;
    d->maxRadius = 999.0f;
    d->dirty = 1;
}

void KsDistortionModel::setRotation(float degrees)
{
    if (degrees == d.constData()->rotation)
        return;
    d.detach();
    d->rotation = degrees;
    d->dirty = 1;
}

void KsDistortionModel::setHorizPerspective(float value)
{
    if (value == d.constData()->horizPerspective)
        return;
    d.detach();
    d->horizPerspective = value;
    d->dirty = 1;
}

void KsDistortionModel::setVertPerspective(float value)
{
    if (value == d.constData()->vertPerspective)
        return;
    d.detach();
    d->vertPerspective = value;
    d->dirty = 1;
}

// The fill pixel plays no part in the fit, so the model doesn't become dirty.
void KsDistortionModel::setFillPixel(const KsPixel& pixel)
{
    d.detach();
    d->fill = pixel;
}

// The order matters: fitInverse samples with a zoom of 1, chooseZoom needs the fitted inverse, and
// findMaxRadius needs the zoom. The flag is cleared last, so an exception on the way leaves the
// model due for another update. Copies sharing the data keep their own state through the detach.
void KsDistortionModel::update()
{
    if (!d.constData()->dirty)
        return;
    d.detach();
    g_refits.fetch_add(1, std::memory_order_relaxed);
    buildMatrices();
    fitInverse();
    chooseZoom();
    findMaxRadius();
    d->dirty = 0;
}

void KsDistortionModel::buildMatrices()
{
    // A model whose size was never set has no perspective terms.
    const bool sized = d->width >= 1.0f && d->height >= 1.0f;
    KsMatrix p = KsMatrix::identity(3, 3);
    if (sized) {
        // Dividing by the size makes the effect independent of the resolution: a value of 0.2
        // gives a divisor of 1.1 half a width right of the centre and 0.9 half a width left of it.
        p(2, 0) = d->horizPerspective / d->width;
        p(2, 1) = d->vertPerspective / d->height;
    }
    const float theta = d->rotation * 0.017453292f;
    KsMatrix r = KsMatrix::identity(3, 3);
    r(0, 0) = std::cos(theta);
    r(0, 1) = -std::sin(theta);
    r(1, 0) = std::sin(theta);
    r(1, 1) = std::cos(theta);
    KsMatrix t = KsMatrix::identity(3, 3);
    t(0, 2) = (d->width - 1.0f) / 2.0f;
    t(1, 2) = (d->height - 1.0f) / 2.0f;
    // Applied from right to left to a centred point: perspective, rotation, then the shift to
    // pixel coordinates. gInv is the matrix the warp uses.
    d->g = t * r * p;
    d->gInv = inverse3(d->g);
}

// Samples the forward polynomial at up to 30 points and fits a rational function that undoes it.
// Zoom, radius limit and fisheye are neutralised first: the fisheye has an exact inverse in
// removeDistortion, and the zoom is chosen later.
void KsDistortionModel::fitInverse()
{
    d->zoom = d->invZoom = 1.0f;
    d->maxRadius = 999.0f;
    const float savedFisheye = d->fisheye;
    d->fisheye = 0.0f;
    KsRegress regress(6, 1, 30);
    const float hx = (d->width - 1.0f) / 2.0f, y = (d->height - 1.0f) / 4.0f;
    int rows = 0;
    // The points run along a line a quarter of the height off the centre, from the middle towards
    // the side. The row limit guards the 30 reserved rows against rounding in the summed step.
    for (float t = 0.0f; t < 1.0f && rows < 30; t += 0.033333335f, ++rows) {
        const KsPointF m = applyDistortion(t * hx, y);
        const float u = t * hx / d->radiusNorm;
        const float a = m.x / d->radiusNorm, b = m.y / d->radiusNorm;
        const float r2 = a * a + b * b, r4 = r2 * r2, r6 = r4 * r2, r8 = r4 * r4;
        // The wanted form is u = a * (1 - t), with t the quotient removeDistortion computes from
        // q. Multiplying by its denominator makes the equation linear in all six coefficients,
        // which is why the last two columns contain the difference itself.
        const float dd = u - a;
        regress.addRow();
        *regress.x(0) = -r2 * a;
        *regress.x(1) = -r4 * a;
        *regress.x(2) = -r6 * a;
        *regress.x(3) = -r8 * a;
        *regress.x(4) = -dd * r2;
        *regress.x(5) = -dd * r4;
        *regress.y(0) = dd;
    }
    // Restored before the fit, which may throw.
    d->fisheye = savedFisheye;
    try {
        regress.fit();
        const KsVector c = regress.coefficients();
        bool ok = c.size() == 6;
        for (int i = 0; ok && i < 6; ++i)
            ok = std::isfinite(c[i]);
        if (!ok)
            throw KsEx("Distortion model: the inverse fit gave no usable coefficients");
        for (int i = 0; i < 6; ++i)
            d->q[i] = c[i];
    } catch (const KsEx& e) {
        // Zero coefficients make t zero, so removeDistortion still undoes the fisheye and the zoom
        // but skips the polynomial. The warning appears once per process, not with every refit.
        std::fill(d->q, d->q + 6, 0.0f);
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            KsMessageLog::warning(QString("Lens distortion: inverse fit failed, left out: %1").arg(e.message()));
    }
}

// Compares how far the side midpoints and the corner move when the distortion is removed; above 1
// means outwards. Ratios of 1.5 and 1.4 give a zoom of 1.5 / 1.35, about 1.11; 1.2 and 1.1 give
// 1.1; sides at 0.95 with a corner at 0.9 give 0.9. In the remaining cases the zoom stays 1.
void KsDistortionModel::chooseZoom()
{
    const float hx = (d->width - 1.0f) / 2.0f, hy = (d->height - 1.0f) / 2.0f;
    // A side of one pixel has no extent to compare, so the zoom of 1 set by fitInverse remains.
    if (!(hx > 0.0f) || !(hy > 0.0f))
        return;
    const float a = removeDistortion(hx, 0.0f).x / hx;
    const float b = removeDistortion(0.0f, hy).y / hy;
    const KsPointF corner = removeDistortion(hx, hy);
    const float c = std::sqrt(corner.x * corner.x + corner.y * corner.y) / std::sqrt(hx * hx + hy * hy);
    float zoom = 1.0f;
    if (std::max(a, b) > 1.35f)
        zoom = std::max(a, b) / 1.35f;
    else if (std::min(a, b) > 1.0f)
        zoom = std::min(a, b);
    else if (c < 1.0f)
        zoom = c;
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        zoom = 1.0f;
    d->zoom = zoom;
    d->invZoom = 1.0f / zoom;
}

// Steps outwards from the corner by 5% of its distance until the mapped point turns back towards
// the centre. Past that radius the polynomial folds over and would show parts of the image a
// second time.
void KsDistortionModel::findMaxRadius()
{
    const KsPointF corner(d->width / 2.0f, d->height / 2.0f);
    KsPointF e = applyDistortion(corner.x, corner.y);
    KsPointF last = corner;
    int n = 0;
    for (float c = 1.05f; c < 2.5f && n < 30; c += 0.05f, ++n) {
        const KsPointF p = c * corner;
        const KsPointF m = applyDistortion(p.x, p.y);
        if (m.x < e.x || m.y < e.y)
            break;
        last = p;
        e = m;
    }
    const float len = std::sqrt(corner.x * corner.x + corner.y * corner.y);
    const float m = len > 0.0f ? std::sqrt(last.x * last.x + last.y * last.y) / len : 1.0f;
    // Multiplied by the zoom because applyDistortion compares the radius after zooming: a last
    // good step of 1.2 with a zoom of 1.1 gives 1.32.
    d->maxRadius = m * d->zoom;
}

KsPointF KsDistortionModel::distortZoomed(float x, float y) const
{
    const float rho2 = (x * x + y * y) * d->invRadiusNorm * d->invRadiusNorm;
    float g = 1.0f;
    const float f = d->fisheye;
    // g is the positive root of f * rho2 * g * g + g = 1. With f = 0.5 and rho2 = 1 it is about
    // 0.732. Tiny values of f and the centre itself are left out, as they would divide by almost
    // zero or zero.
    if (f > 0.0001f && rho2 > 0.0f)
        g = (std::sqrt(1.0f + 4.0f * f * rho2) - 1.0f) / (2.0f * f * rho2);
    const float sigma2 = g * g * rho2;
    const float factor = (1.0f + d->k1 * sigma2 + d->k2 * sigma2 * sigma2) * g;
    return KsPointF(factor * x, factor * y);
}

// Beyond the usable radius a point is only zoomed, which keeps it outside instead of folding it
// back into the image.
KsPointF KsDistortionModel::applyDistortion(float x, float y) const
{
    const float zx = d->zoom * x, zy = d->zoom * y;
    const float rho = std::sqrt(zx * zx + zy * zy) / d->radiusNorm;
    if (rho > d->maxRadius)
        return KsPointF(zx, zy);
    return distortZoomed(zx, zy);
}

void KsDistortionModel::applyDistortionRow(float* x, float* y, int n) const
{
    const float zoom = d->zoom, inv = d->invRadiusNorm, maxR2 = d->maxRadius * d->maxRadius;
    const float f = d->fisheye, k1 = d->k1, k2 = d->k2;
    const bool fish = f > 0.0001f;
    for (int i = 0; i < n; i += 4) {
        const int m = std::min(4, n - i);
        for (int l = 0; l < m; ++l) {
            const float zx = zoom * x[i + l], zy = zoom * y[i + l];
            const float rho2 = (zx * zx + zy * zy) * inv * inv;
            // Also skips the infinite coordinates that warpRow sets for pixels behind the horizon,
            // so they reach its range test unchanged.
            if (rho2 > maxR2)
                continue;
            float g = 1.0f;
            if (fish && rho2 > 0.0f)
                g = (std::sqrt(1.0f + 4.0f * f * rho2) - 1.0f) / (2.0f * f * rho2);
            const float s2 = g * g * rho2;
            const float factor = (1.0f + k1 * s2 + k2 * s2 * s2) * g;
            x[i + l] = factor * zx;
            y[i + l] = factor * zy;
        }
    }
}

// Undoes the steps of applyDistortion in reverse: first the polynomial through the fitted
// quotient, then the fisheye, whose inverse is exactly 1 / (1 - f * sigma2), and last the zoom.
KsPointF KsDistortionModel::removeDistortion(float x, float y) const
{
    const float r2 = (x * x + y * y) * d->invRadiusNorm * d->invRadiusNorm;
    const float r4 = r2 * r2, r6 = r4 * r2, r8 = r4 * r4;
    const float* q = d->q;
    const float t = (q[0] * r2 + q[1] * r4 + q[2] * r6 + q[3] * r8) / (1.0f + q[4] * r2 + q[5] * r4);
    const float sigma2 = r2 * (1.0f - t) * (1.0f - t);
    // A fisheye value of 0.0001 or less counts as none, as in applyDistortion.
    const float f = d->fisheye > 0.0001f ? d->fisheye : 0.0f;
    const float factor = (1.0f - t) / (1.0f - f * sigma2) * d->invZoom;
    return KsPointF(factor * x, factor * y);
}

bool KsDistortionModel::outputToCentred(float X, float Y, float& x, float& y) const
{
    const float in[3] = {X, Y, 1.0f};
    float q[3];
    d->gInv.map3(in, q);
    // A divisor that is zero, negative or NaN has no point in front of the horizon, and x and y
    // then stay unset.
    if (!(q[2] > kMinDivisor))
        return false;
    x = q[0] / q[2];
    y = q[1] / q[2];
    return finite2(x, y);
}

// The model works in level 0 pixels, and s is their number per pixel of the level. At level 2,
// with s = 4, position 100 enters as 400 and the result is divided by 4 again.
KsPointF KsDistortionModel::mapToSource(const KsPointF& p, float s) const
{
    float x, y;
    if (!outputToCentred(s * p.x, s * p.y, x, y))
        return KsPointF(kNaN, kNaN);
    const KsPointF u = applyDistortion(x, y);
    const KsPointF r((u.x + (d->width - 1.0f) / 2.0f) / s, (u.y + (d->height - 1.0f) / 2.0f) / s);
    return finite2(r.x, r.y) ? r : KsPointF(kNaN, kNaN);
}

KsPointF KsDistortionModel::mapFromSource(const KsPointF& p, float s) const
{
    // Starts from the centred source point and ends with g, the exact reverse of mapToSource apart
    // from the fitted polynomial.
    const KsPointF u = removeDistortion(s * p.x - (d->width - 1.0f) / 2.0f, s * p.y - (d->height - 1.0f) / 2.0f);
    const float in[3] = {u.x, u.y, 1.0f};
    float q[3];
    d->g.map3(in, q);
    if (!(q[2] > kMinDivisor))
        return KsPointF(kNaN, kNaN);
    const KsPointF r(q[0] / (q[2] * s), q[1] / (q[2] * s));
    return finite2(r.x, r.y) ? r : KsPointF(kNaN, kNaN);
}

namespace {

// Bounding box of f over the rectangle's border, sampled every few pixels.
template <class F>
KsRect mapBorder(const KsRect& rect, F f)
{
    const int step = 4;
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    float x1 = -x0, y1 = -x0;
    bool any = false;
    // Points behind the horizon are left out, so the box covers only the part of the border that
    // can be mapped.
    auto add = [&](float x, float y) {
        const KsPointF m = f(KsPointF(x, y));
        if (!finite2(m.x, m.y))
            return;
        any = true;
        x0 = std::min(x0, m.x);
        y0 = std::min(y0, m.y);
        x1 = std::max(x1, m.x);
        y1 = std::max(y1, m.y);
    };
    const float l = float(rect.left), t = float(rect.top), r = float(rect.right), b = float(rect.bottom);
    for (int i = 0;; i += step) {
        // The minimum makes the last sample fall on the far edge itself: a side from 0 to 10 is
        // sampled at 0, 4, 8 and 10.
        const float x = std::min(l + float(i), r);
        add(x, t);
        add(x, b);
        if (x >= r)
            break;
    }
    for (int i = 0;; i += step) {
        const float y = std::min(t + float(i), b);
        add(l, y);
        add(r, y);
        if (y >= b)
            break;
    }
    // No border point could be mapped; the callers take the empty rectangle as nothing to fetch.
    if (!any)
        return KsRect();
    // Limited before the conversion, since a float beyond the integer range has no defined result.
    // The limit leaves room for the 10 pixels added on each side, which allow for curvature
    // between the samples.
    const float lim = 1e9f;
    auto clampI = [lim](float v) { return static_cast<int32_t>(std::max(-lim, std::min(lim, v))); };
    return KsRect(clampI(std::floor(x0)) - 10, clampI(std::floor(y0)) - 10, clampI(std::ceil(x1)) + 10,
                  clampI(std::ceil(y1)) + 10);
}

} // namespace

KsRect KsDistortionModel::mapRectToSource(const KsRect& rect, float s) const
{
    return mapBorder(rect, [this, s](const KsPointF& p) { return mapToSource(p, s); });
}

KsRect KsDistortionModel::mapRectFromSource(const KsRect& rect, float s) const
{
    return mapBorder(rect, [this, s](const KsPointF& p) { return mapFromSource(p, s); });
}

// Reads columns i - 1 to i + 2 and rows j - 1 to j + 2 without a check, so the caller must keep
// them inside the buffer, as warpRow does.
KsPixel KsDistortionModel::bicubicSample(const KsChunkyData& source, int i, int j, float fx, float fy)
{
    const WeightTable& table = weightTable();
    // The fraction is cut to hundredths: 0.379 uses entry 37. The clamp keeps the index within the
    // table if rounding pushes the fraction to 1.
    const float(*wx)[4] = table.w[std::min(99, std::max(0, static_cast<int>(100.0f * fx)))];
    const float(*wy)[4] = table.w[std::min(99, std::max(0, static_cast<int>(100.0f * fy)))];
    // One pixel is one vector of four channels; every weight is stored
    // four times for this.
    const __m128 x0 = _mm_loadu_ps(wx[0]), x1 = _mm_loadu_ps(wx[1]);
    const __m128 x2 = _mm_loadu_ps(wx[2]), x3 = _mm_loadu_ps(wx[3]);
    __m128 acc = _mm_setzero_ps();
    // Each row is first combined horizontally with four taps, then added with its vertical weight.
    for (int r = 0; r < 4; ++r) {
        const float* row = &source.pixelAt(j - 1 + r, i - 1)->r;
        __m128 h = _mm_mul_ps(x0, _mm_loadu_ps(row));
        h = _mm_add_ps(h, _mm_mul_ps(x1, _mm_loadu_ps(row + 4)));
        h = _mm_add_ps(h, _mm_mul_ps(x2, _mm_loadu_ps(row + 8)));
        h = _mm_add_ps(h, _mm_mul_ps(x3, _mm_loadu_ps(row + 12)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(wy[r]), h));
    }
    // The cubic weights are partly negative and can overshoot at hard edges. The result is
    // limited, per channel, to the range of the four nearest pixels: if these lie between 10 and
    // 200, a sum of 212 becomes 200.
    const float* p00 = &source.pixelAt(j, i)->r;
    const float* p01 = &source.pixelAt(j + 1, i)->r;
    const __m128 a = _mm_loadu_ps(p00), b = _mm_loadu_ps(p00 + 4);
    const __m128 c = _mm_loadu_ps(p01), d = _mm_loadu_ps(p01 + 4);
    const __m128 lo = _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d));
    const __m128 hi = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
    KsPixel out;
    _mm_storeu_ps(&out.r, _mm_min_ps(hi, _mm_max_ps(lo, acc)));
    return out;
}

// Needs the pixels right of and below i, j. For fractions from 0 to 1 the result lies between its
// four neighbours, so no limiting follows.
KsPixel KsDistortionModel::bilinearSample(const KsChunkyData& source, int i, int j, float fx, float fy)
{
    const float* p00 = &source.pixelAt(j, i)->r;
    const float* p01 = &source.pixelAt(j + 1, i)->r;
    float out[4];
    for (int k = 0; k < 4; ++k) {
        const float top = p00[k] + fx * (p00[4 + k] - p00[k]);
        const float bottom = p01[k] + fx * (p01[4 + k] - p01[k]);
        out[k] = top + fy * (bottom - top);
    }
    return KsPixel(out[0], out[1], out[2], out[3]);
}

// Works in three passes over the row: the inverse matrix, the radial distortion in place, then the
// sampling. sx and sy are scratch space for at least width values each.
void KsDistortionModel::warpRow(const KsChunkyData& source, const KsPoint& srcOrigin, KsPixel* out, int width,
                                int outX, int outY, float s, float* sx, float* sy) const
{
    const float cx = (d->width - 1.0f) / 2.0f, cy = (d->height - 1.0f) / 2.0f;
    const float* m = d->gInv.data();
    const float Y = s * static_cast<float>(outY);
    // Marks the pixels behind the horizon; they get the fill pixel.
    const float off = std::numeric_limits<float>::infinity();
    for (int i = 0; i < width; ++i) {
        const float X = s * static_cast<float>(outX + i);
        // The same calculation as outputToCentred, written out for a row; the part that depends on
        // Y is the same for all its pixels.
        const float q2 = m[6] * X + m[7] * Y + m[8];
        if (!(q2 > kMinDivisor)) {
            sx[i] = off;
            sy[i] = 0.0f;
            continue;
        }
        const float inv = 1.0f / q2;
        sx[i] = (m[0] * X + m[1] * Y + m[2]) * inv;
        sy[i] = (m[3] * X + m[4] * Y + m[5]) * inv;
    }
    applyDistortionRow(sx, sy, width);
    // The last position whose kernel still fits. In a buffer 70 wide it is 67, and the kernel
    // there reads columns 66 to 69, the last one.
    const float maxI = static_cast<float>(source.width - 3), maxJ = static_cast<float>(source.height - 3);
    const float ox = static_cast<float>(srcOrigin.x), oy = static_cast<float>(srcOrigin.y);
    for (int i = 0; i < width; ++i) {
        // From centred level 0 units back to pixels of this level, then relative to the fetched
        // buffer.
        const float px = (sx[i] + cx) / s - ox, py = (sy[i] + cy) / s - oy;
        // Also false for infinities and NaN.
        if (!(px >= 1.0f && px < maxI + 1.0f && py >= 1.0f && py < maxJ + 1.0f)) {
            out[i] = d->fill;
            continue;
        }
        // The test above guarantees at least 1, so truncation equals rounding down and both
        // fractions are non-negative.
        const int ii = static_cast<int>(px), jj = static_cast<int>(py);
        out[i] = bicubicSample(source, ii, jj, px - static_cast<float>(ii), py - static_cast<float>(jj));
    }
}

void KsDistortionModel::warp(const KsChunkyData& source, const KsPoint& srcOrigin, KsChunkyData& output,
                             const KsPoint& outOrigin, float s, const KsCalcStatus& status) const
{
    // One block holds both scratch rows: the second starts 4 values after the end of the first and
    // ends within the 8 spare ones. It is shared by all rows of the tile.
    std::unique_ptr<float[]> scratch(new float[2 * static_cast<size_t>(std::max(output.width, 1)) + 8]);
    float* sx = scratch.get();
    float* sy = sx + output.width + 4;
    for (int row = 0; row < output.height; ++row) {
        // Checked per row, so an abort takes effect quickly; the remaining rows are left
        // unwritten.
        if (status.aborted())
            return;
        warpRow(source, srcOrigin, output.pixelAt(row, 0), output.width, outOrigin.x, outOrigin.y + row, s, sx, sy);
    }
}
