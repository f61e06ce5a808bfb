/*
 * Models brightness falling from image centre to corner and multiplies pixels by that curve or by
 * its reciprocal. Setters store parameters and mark the fit stale, update searches for a matching
 * curve, and apply only reads the stored one, so update has to run between a setter and apply. The
 * parameters sit in shared data that is detached before a write, so copies of a model keep their
 * own values.
 */
#include "processing/stages/KsVignettingModel.h"

#include "numerics/KsHaltonSequence.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"

#include <algorithm>
#include <cmath>

float KsVignettingCurve::operator()(float r) const
{
    const float t = 1.0f + std::pow(r / h, p);
    return 1.0f / (t * t) - c * r;
}

namespace {

// The curve through V(1) = base for (h, p), and its error at the targets.
float curveError(float h, float p, float a, float b, float base, float t1, float t2, KsVignettingCurve& out)
{
    KsVignettingCurve v;
    v.h = h;
    v.p = p;
    v.c = 0.0f;
    // V(1) is read while c is still 0, so subtracting base yields the slope that makes the curve
    // end there. With h = 1 and p = 2 the raw value is 0.25; base 0.2 gives c = 0.05.
    v.c = v(1.0f) - base;
    out = v;
    const float eb = v(b) - t2, ea = v(a) - t1;
    return eb * eb + ea * ea;
}

} // namespace

KsVignettingCurve ksFitVignettingCurve(float a, float b, float base)
{
    // The targets split the falloff into equal ratios: base 0.25 asks for about 0.63 at a and 0.40
    // at b.
    const float t1 = std::pow(base, 0.33333f), t2 = std::pow(base, 0.66667f);
    KsHaltonSequence hs(3, 101), ps(5, 303);
    KsVignettingCurve best;
    float bestError = 1e38f;
    auto tryCandidate = [&](float h, float p) {
        KsVignettingCurve v;
        const float e = curveError(h, p, a, b, base, t1, t2, v);
        if (e < bestError) {
            bestError = e;
            best = v;
        }
    };
    for (int i = 0; i < 50; ++i) {
        const float h = hs.next(0.5f, 30.0f);
        tryCandidate(h, ps.next(0.5f, 10.0f));
    }
    // Searches within a quarter of the best pair so far, and the window moves whenever a candidate
    // improves on it.
    for (int i = 0; i < 50; ++i) {
        const float h = hs.next(0.75f * best.h, 1.25f * best.h);
        tryCandidate(h, ps.next(0.75f * best.p, 1.25f * best.p));
    }
    return best;
}


KsVignettingModel::KsVignettingModel() : d(new Data) {}

KsVignettingModel::KsVignettingModel(const KsVignettingModel& other) = default;
KsVignettingModel& KsVignettingModel::operator=(const KsVignettingModel& other) = default;
KsVignettingModel::~KsVignettingModel() = default;

void KsVignettingModel::setImageSize(float width, float height)
{
    if (width == d.constData()->width && height == d.constData()->height)
        return;
    d.detach();
    d->width = width;
    d->height = height;
    d->dirty = 1;
}

void KsVignettingModel::setVignetting(float r1, float r2, float falloff)
{
    falloff = std::isnan(falloff) ? 1.0f : std::min(16.0f, std::max(0.0625f, falloff));
    const float inner = std::min(r1, r2), outer = std::max(r1, r2);
    if (inner == d.constData()->r1 && outer == d.constData()->r2 && falloff == d.constData()->falloff)
        return;
    d.detach();
    d->r1 = inner;
    d->r2 = outer;
    d->falloff = falloff;
    d->dirty = 1;
}

void KsVignettingModel::update()
{
    if (!d.constData()->dirty)
        return;
    d.detach();
    // Falloffs of 4 and 0.25 share the fit for base 0.25; apply picks the direction.
    const float base = d->falloff <= 1.0f ? d->falloff : 1.0f / d->falloff;
    d->curve = ksFitVignettingCurve(d->r1, d->r2, base);
    d->dirty = 0;
}

void KsVignettingModel::apply(KsChunkyData& buffer, const KsPoint& origin, const KsRect& rect, float invScale,
                              const KsCalcStatus& status) const
{
    const float w = d->width * invScale, h = d->height * invScale;
    const float cx = (w - 1.0f) / 2.0f, cy = (h - 1.0f) / 2.0f;
    // Half the diagonal is radius 1: at 400 by 300 norm is 62500, so a distance of 250 pixels maps
    // to 1. A zero size gives invNorm 0 instead of a division by zero.
    const float norm = (w / 2.0f) * (w / 2.0f) + (h / 2.0f) * (h / 2.0f);
    const float invNorm = norm > 0.0f ? 1.0f / norm : 0.0f;
    const bool lift = d->falloff <= 1.0f;
    const KsVignettingCurve v = d->curve;
    const KsRect r = KsRect::intersected(rect, KsRect(0, 0, buffer.width, buffer.height));
    for (int y = r.top; y < r.bottom; ++y) {
        // Stopping here leaves the rows above already scaled and those below untouched.
        if (status.aborted())
            return;
        // Adding origin measures the distance from the centre of the whole image, not of this
        // buffer.
        const float dy = static_cast<float>(y + origin.y) - cy;
        KsPixel* row = buffer.pixelAt(y, 0);
        for (int x = r.left; x < r.right; ++x) {
            const float dx = static_cast<float>(x + origin.x) - cx;
            const float g = v(std::sqrt((dx * dx + dy * dy) * invNorm));
            // At the corner a falloff of 0.25 multiplies by about 4, and one of 4 by about 0.25;
            // at the centre the gain is 1.
            const float gain = lift ? 1.0f / g : g;
            row[x].r *= gain;
            row[x].g *= gain;
            row[x].b *= gain;
        }
    }
}
