/*
 * Estimates two lens corrections independently of each other. For distortion, candidate
 * coefficients are loaded into a scratch KsDistortionModel and scored by how straight the guide
 * lines become; a grid search and a quasi-random search compete, and the winner is written to the
 * caller's model. For vignetting, the image is reduced to block medians in log space, a brightness
 * tilt is removed, robust fits give starting radii and falloff, and a random search refines them.
 * Both searches keep a candidate on a strictly smaller error, so ties stay with the earlier one.
 */
#include "processing/stages/KsLensCorrectionEstimation.h"

#include "core/KsRandom.h"
#include "numerics/KsHaltonSequence.h"
#include "numerics/KsMathLists.h"
#include "numerics/KsRegress.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsPlanarData.h"
#include "processing/stages/KsDistortionModel.h"
#include "processing/stages/KsVignettingModel.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

// --- Distortion from guide lines ------------------------------------------

float ksGuideLineError(const KsDistortionModel& model, const KsGuideLine& line)
{
    // The model must be up to date, since removeDistortion is const and cannot refit it. Two
    // points are always in line, so fewer than three carry no evidence and score 0.
    const int n = line.size();
    if (n < 3)
        return 0.0f;
    const float hx = (model.width() - 1.0f) / 2.0f, hy = (model.height() - 1.0f) / 2.0f;
    const float h = std::sqrt(hx * hx + hy * hy);
    const KsPointF a = model.removeDistortion(line[0].x - hx, line[0].y - hy);
    const KsPointF b = model.removeDistortion(line[n - 1].x - hx, line[n - 1].y - hy);
    float sum = 0.0f;
    for (int i = 1; i < n - 1; ++i) {
        const KsPointF q = model.removeDistortion(line[i].x - hx, line[i].y - hy);
        // Dividing by the point's radius plus the half diagonal makes the error relative to the
        // image size: a 10 pixel deviation at radius 500 with h = 500 gives 0.01 and adds 0.0001
        // to the sum.
        const float m = ksDistanceToLine(q, a, b) / (std::sqrt(q.x * q.x + q.y * q.y) + h);
        sum += m * m;
    }
    return sum;
}

float ksGuideLinesError(const KsDistortionModel& model, const QList<KsGuideLine>& lines)
{
    float sum = 0.0f;
    for (const KsGuideLine& line : lines)
        sum += ksGuideLineError(model, line);
    return sum;
}

namespace {

// Leaves the model holding this candidate, whether or not it won, so a caller must set the best
// one again. A NaN error fails the comparison and never becomes the best.
void tryCandidate(KsDistortionModel& model, const QList<KsGuideLine>& lines, float fisheye, float first, float second,
                  KsDistortionCandidate& best)
{
    model.setLensDistortion(fisheye, first, second);
    model.update();
    float e = 0.0f;
    for (const KsGuideLine& line : lines)
        e += ksGuideLineError(model, line);
    if (e < best.error)
        best = KsDistortionCandidate{e, fisheye, first, second};
}

float clampTo(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

} // namespace

// The coarse pass covers first from -1 to 1 and second from 0 to 1 in steps of 0.1, with no
// fisheye. The fine pass searches 0.1 to either side of the winner, in steps of 0.01 and 0.02.
// Each pass makes 231 trials.
KsDistortionCandidate ksSearchDistortionGrid(KsDistortionModel& model, const QList<KsGuideLine>& lines)
{
    KsDistortionCandidate best;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 10; ++j)
            tryCandidate(model, lines, 0.0f, float(i - 10) / 10.0f, float(j) / 10.0f, best);
    // Copied because best may change during the fine pass, which would move the window being
    // searched.
    const float a = best.first, b = best.second;
    for (int j = 0; j <= 20; ++j)
        for (int k = 0; k <= 10; ++k)
            tryCandidate(model, lines, 0.0f, clampTo(float(j - 10) / 100.0f + a, -1.0f, 1.0f),
                         clampTo(float(k - 5) / 50.0f + b, 0.0f, 1.0f), best);
    return best;
}

// Searches all three coefficients at once, where a full grid would be costly: 400 trials spread
// over the whole ranges, then 100 within 0.1 of the winner. The sequences continue into the second
// phase instead of restarting.
KsDistortionCandidate ksSearchDistortionRandom(KsDistortionModel& model, const QList<KsGuideLine>& lines)
{
    KsHaltonSequence fs(3, 101), as(5, 303), bs(7, 505);
    KsDistortionCandidate best;
    for (int i = 0; i < 400; ++i) {
        const float f = fs.next(0.0f, 1.0f);
        const float a = as.next(-1.0f, 1.0f);
        tryCandidate(model, lines, f, a, bs.next(0.0f, 1.0f), best);
    }
    // A fixed copy keeps the second phase around one centre while best goes on improving.
    const KsDistortionCandidate centre = best;
    for (int i = 0; i < 100; ++i) {
        const float f = clampTo(centre.fisheye + fs.next(-0.1f, 0.1f), 0.0f, 1.0f);
        const float a = clampTo(centre.first + as.next(-0.1f, 0.1f), -1.0f, 1.0f);
        tryCandidate(model, lines, f, a, clampTo(centre.second + bs.next(-0.1f, 0.1f), 0.0f, 1.0f), best);
    }
    return best;
}

// A radial correction moves points along lines through the centre, so a guide line that itself
// runs through the centre stays straight for every candidate and cannot steer the fit. With centre
// (50, 50), points along y = 50 are rejected, while points along y = 55 from x = 60 to 90 are
// accepted.
bool ksHasUsableGuideLine(const KsDistortionModel& model, const QList<KsGuideLine>& lines)
{
    const KsPointF c((model.width() - 1.0f) / 2.0f, (model.height() - 1.0f) / 2.0f);
    for (const KsGuideLine& line : lines) {
        if (line.size() < 3)
            continue;
        // The point farthest from the centre fixes the radial line.
        KsPointF far = c;
        float farDist = 0.0f;
        for (const KsPointF& p : line) {
            const float dist = p.distanceTo(c);
            if (dist > farDist) {
                farDist = dist;
                far = p;
            }
        }
        // With its points all practically at the centre, the line has no direction to measure
        // against.
        if (farDist < 0.01f)
            continue;
        for (const KsPointF& p : line)
            if (ksDistanceToLine(p, c, far) > 0.01f)
                return true;
    }
    return false;
}

bool ksFitDistortionToLines(KsDistortionModel& model, const QList<KsGuideLine>& lines)
{
    if (!ksHasUsableGuideLine(model, lines))
        return false;
    // The searches overwrite this copy, and the setters detach it from the shared record. The
    // caller's model therefore changes only once a winner is chosen, and not at all when false is
    // returned.
    KsDistortionModel work(model);
    const KsDistortionCandidate g = ksSearchDistortionGrid(work, lines);
    const KsDistortionCandidate r = ksSearchDistortionRandom(work, lines);
    // The fisheye result must earn its extra coefficient with an error below 80% of the grid's.
    // With a grid error of 0.010, a random result of 0.009 loses and one of 0.007 wins if its
    // fisheye exceeds 0.04.
    const KsDistortionCandidate& chosen = (r.error < 0.8f * g.error && r.fisheye > 0.04f) ? r : g;
    model.setLensDistortion(chosen.fisheye, chosen.first, chosen.second);
    model.update();
    return true;
}

// --- Vignetting from the image ----------------------------------------------

KsVignettingSample ksBlockMedianSample(const float* plane, int stride, int x0, int y0, int s, int w, int h)
{
    QList<float> values;
    values.reserve(s * s);
    for (int y = y0; y < y0 + s; ++y)
        for (int x = x0; x < x0 + s; ++x)
            values.append(plane[static_cast<ptrdiff_t>(y) * stride + x]);
    KsVignettingSample sample;
    sample.value = ksMedian(values);
    // The floor keeps the logarithm finite for black or negative medians.
    sample.logValue = std::log(std::max(1e-6f, sample.value));
    sample.dx = static_cast<float>((x0 + (x0 + s)) / 2) - static_cast<float>(w) / 2.0f;
    sample.dy = static_cast<float>((y0 + (y0 + s)) / 2) - static_cast<float>(h) / 2.0f;
    const float hw = static_cast<float>(w) / 2.0f, hh = static_cast<float>(h) / 2.0f;
    // The radius is 1 at the image corner. In a 600 by 400 plane, a 12 pixel block at the origin
    // has dx = -294, dy = -194 and r of about 0.98.
    sample.r = std::sqrt(sample.dx * sample.dx + sample.dy * sample.dy) / std::sqrt(hw * hw + hh * hh);
    return sample;
}

// The strict bounds keep each block inside the plane. A 600 by 400 plane gives s = 12 and 49 by 33
// samples; a plane with a side no longer than s gives none.
KsVignettingSamples ksCollectVignettingSamples(const float* plane, int w, int h, int stride)
{
    KsVignettingSamples samples;
    const int s = std::max(8, std::max(w, h) / 50);
    for (int y0 = 0; y0 < h - s; y0 += s)
        for (int x0 = 0; x0 < w - s; x0 += s)
            samples.append(ksBlockMedianSample(plane, stride, x0, y0, s, w, h));
    return samples;
}

namespace {

// A weighted linear fit on absolute rather than squared error, so blocks dominated by image
// content pull the curve less. add always writes three terms, so nx must be 3, and the
// coefficients come back in the order a, b, c.
struct LadFit
{
    KsRegress regress;
    explicit LadFit(int nx, int n) : regress(nx, 1, std::max(n, 1))
    {
        regress.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
    }
    void add(float a, float b, float c, float y, float weight)
    {
        regress.addRow();
        *regress.x(0) = a;
        *regress.x(1) = b;
        *regress.x(2) = c;
        *regress.y(0) = y;
        *regress.weight() = weight;
    }
    KsVector fit()
    {
        regress.fit();
        return regress.coefficients();
    }
};

float sq(float v) { return v * v; }

} // namespace

// Fits a plane to the log values and subtracts its slope but not its constant, so the overall
// level stays. The weight falls from 1 at the centre to 0.25 at the corner, where vignetting
// dominates.
void ksRemoveIlluminationTilt(KsVignettingSamples& samples)
{
    if (samples.isEmpty())
        return;
    LadFit fit(3, samples.size());
    for (const KsVignettingSample& s : samples)
        fit.add(s.dx, s.dy, 1.0f, s.logValue, 1.0f / sq(1.0f + s.r * s.r));
    const KsVector c = fit.fit();
    for (KsVignettingSample& s : samples) {
        s.logValue -= c[0] * s.dx + c[1] * s.dy;
        // Kept in step with logValue: the level fits read the logarithm, but ksVignettingResidual
        // reads value.
        s.value = std::exp(s.logValue);
    }
}

float ksFitCentreLevel(const KsVignettingSamples& samples, float q)
{
    LadFit fit(3, samples.size());
    for (const KsVignettingSample& s : samples)
        if (s.r <= q)
            fit.add(s.r, s.r * s.r, 1.0f, s.logValue, 1.0f / sq(1.0f + sq(s.r / 0.2f)));
    if (fit.regress.rowCount() == 0)
        return 1.0f;
    // The fitted curve is quadratic in r, so its constant term is the log level at r = 0.
    return fit.fit()[2];
}

float ksFitCornerLevel(const KsVignettingSamples& samples, float q)
{
    LadFit fit(3, samples.size());
    for (const KsVignettingSample& s : samples)
        if (s.r >= q)
            fit.add(s.r, s.r * s.r, 1.0f, s.logValue, 1.0f / sq(1.0f + sq((1.0f - s.r) / 0.05f)));
    if (fit.regress.rowCount() == 0)
        return 1.0f;
    const KsVector c = fit.fit();
    // At r = 1 both r and its square are 1, so the sum of the coefficients is the log level at the
    // corner.
    return c[0] + c[1] + c[2];
}

// Fits the inverse relation, radius as a quadratic in log level, to roughly the fifth of the
// samples closest to v, then evaluates it at v. The result is not limited to the range 0 to 1.
float ksRadiusAtLevel(const KsVignettingSamples& samples, float v)
{
    if (samples.isEmpty())
        return 0.5f;
    QList<float> deviations;
    deviations.reserve(samples.size());
    for (const KsVignettingSample& s : samples)
        deviations.append(std::fabs(s.logValue - v));
    // Selection works on a copy so that deviations[i] still belongs to samples[i] in the loop
    // below.
    QList<float> sorted = deviations;
    const float d = ksSelect(sorted, samples.size() / 5);
    LadFit fit(3, samples.size());
    for (int i = 0; i < samples.size(); ++i)
        if (deviations[i] <= d) {
            const float l = samples[i].logValue;
            fit.add(l, l * l, 1.0f, samples[i].r, 1.0f / sq(1.0f + sq(deviations[i] / 0.33f)));
        }
    const KsVector c = fit.fit();
    return c[0] * v + c[1] * v * v + c[2];
}

// The variance of the brightness after dividing by the candidate curve; a perfect curve leaves a
// flat field and gives 0. Values 1.0 and 0.8 under a curve of constant 1 have mean 0.9 and
// residual 0.01.
float ksVignettingResidual(const KsVignettingSamples& samples, float r1, float r2, float falloff)
{
    const KsVignettingCurve v = ksFitVignettingCurve(r1, r2, falloff);
    KsVignettingSamples work = samples;
    const float n = static_cast<float>(std::max(1, static_cast<int>(work.size())));
    float mean = 0.0f;
    for (KsVignettingSample& s : work) {
        s.corrected = s.value / v(s.r);
        mean += s.corrected;
    }
    mean /= n;
    float sum = 0.0f;
    for (const KsVignettingSample& s : work)
        sum += sq(s.corrected - mean);
    return sum / n;
}

// Takes the samples by value because removing the tilt rewrites them.
void ksEstimateVignettingFromSamples(KsVignettingSamples samples, float& r1, float& r2, float& falloff)
{
    if (samples.isEmpty()) {
        r1 = 0.55f;
        r2 = 0.85f;
        falloff = 1.0f;
        return;
    }
    ksRemoveIlluminationTilt(samples);
    const int n = samples.size();
    QList<float> radii;
    radii.reserve(n);
    for (const KsVignettingSample& s : samples)
        radii.append(s.r);
    const float q1 = ksSelect(radii, n / 4);
    const float q3 = ksSelect(radii, 3 * n / 4);
    const float e = ksFitCentreLevel(samples, q1);
    const float f = ksFitCornerLevel(samples, q3);
    // The starting radii are where the log level has dropped by one and two thirds. With e = 0 and
    // f = -0.6, those levels are -0.2 and -0.4.
    const float g = ksRadiusAtLevel(samples, e + 0.33333f * (f - e));
    const float h = ksRadiusAtLevel(samples, e + 0.66667f * (f - e));
    // The two radius fits are independent and can come out reversed, hence the ordering. Falloff
    // is the corner to centre ratio, about 0.55 for a log drop of 0.6, and stays at 1 when the
    // corner is brighter.
    float best[3] = {std::min(g, h), std::max(g, h), std::exp(std::min(e, f) - e)};
    float bestResidual = ksVignettingResidual(samples, best[0], best[1], best[2]);
    KsRandom a, b;
    for (int i = 0; i < 1000; ++i) {
        float c[3] = {best[0], best[1], best[2]};
        // Each parameter has an even chance of being scaled by a factor between 0.95 and 1.05, so
        // 0.8 moves to between 0.76 and 0.84. Trials start from the best so far.
        for (float& value : c)
            if (KsRandom::toUnitFloat(a.next()) < 0.5f)
                value *= 1.0f + 0.1f * KsRandom::toUnitFloat(b.next()) - 0.05f;
        if (c[0] > c[1])
            std::swap(c[0], c[1]);
        c[2] = std::min(c[2], 1.0f);
        const float residual = ksVignettingResidual(samples, c[0], c[1], c[2]);
        if (residual < bestResidual) {
            bestResidual = residual;
            std::copy(c, c + 3, best);
        }
    }
    r1 = best[0];
    r2 = best[1];
    falloff = best[2];
}

void ksEstimateVignetting(KsRaster& raster, float& r1, float& r2, float& falloff, KsReadLocker& lock)
{
    int level = 0;
    // Counts down from the last level to the first one with a side of at least 512, which bounds
    // the work on large images. Level 0 serves when none qualifies.
    for (int l = raster.levelCount() - 1; l >= 0; --l)
        if (raster.levelWidth(l) >= 512 || raster.levelHeight(l) >= 512) {
            level = l;
            break;
        }
    const int w = raster.levelWidth(level), h = raster.levelHeight(level);
    KsPlanarRef planes = KsPlanarData::create(4, w, h);
    KsRectContents contents;
    contents.kind = KsRectContents::Planar;
    contents.level = level;
    contents.rect = KsRect(0, 0, w, h);
    contents.edgeMode = 1;
    KsCalcStatus status;
    status.requiredQuality = 2;
    raster.calcPlanarInto(contents, planes, status, lock);
    KsPlanarRef mean = KsPlanarData::createSinglePlane(w, h);
    ksMeanOf3Planes(planes, mean);
    ksSmoothPlanes(mean, mean, 1.0f);
    // The stride is passed separately because rows may be stored further apart than w floats.
    const KsVignettingSamples samples = ksCollectVignettingSamples(mean->row(0, 0), w, h, mean->rowStride);
    float a, b, c;
    ksEstimateVignettingFromSamples(samples, a, b, c);
    r1 = a;
    r2 = b;
    falloff = c;
}
