// Building a sensor profile from its chart shots: the order of the fits
// and the estimation of the camera's response curves.

#include "processing/profiles/KsSensorProfile.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "numerics/KsRegress.h"
#include "numerics/KsVLUT.h"
#include "processing/profiles/KsProfileFits.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kKnotsPerSide = 16;
constexpr float kMidKnot = 160.0f;
// 18 % of the raw range: where the fitted response is pinned to itself.
constexpr float kNormalLevel = 46.08f;
constexpr int kPasses = 5;

QString tr(const char* text)
{
    return QCoreApplication::translate("KsSensorProfile", text);
}

float safeLog(float v)
{
    return std::log(std::max(v, 1e-6f));
}

// Weight of a raw value: highest in the middle of the range.
float hat(float z)
{
    return z <= 128.0f ? z : 256.0f - z;
}

// Runs one step of the build and turns its failure into a message.
template <typename F>
void reported(QStringList& errors, const char* withMessage, const char* unspecified, F step)
{
    // Neither kind of failure leaves this function, so the caller carries on after it. Code that
    // depends on the step has to check the error list.
    try {
        step();
    } catch (const KsEx& e) {
        errors.append(tr(withMessage).arg(e.message()));
    } catch (...) {
        errors.append(tr(unspecified));
    }
}

// The knots of one channel: 16 below 160 down to v0 on a log scale, then
// 160 and 15 more closer and closer to the clip level.
QVector<float> responseKnots(float v0, float clip)
{
    // Written as negations so that NaN is refused as well.
    if (!(v0 < kMidKnot) || !(clip > kMidKnot))
        throw KsEx(tr("Patch values from %1 and a clip level of %2 leave no room for a response curve.")
                       .arg(double(v0))
                       .arg(double(clip)));
    QVector<float> knots;
    // q divides the way from 160 down to v0 into 16 equal ratios. For v0 = 10 it is about 0.841,
    // and the loop adds 10 first and about 134.5 last.
    const double q = std::pow(double(v0) / kMidKnot, 1.0 / kKnotsPerSide);
    for (int k = kKnotsPerSide; k >= 1; --k)
        knots.append(float(kMidKnot * std::pow(q, k)));
    // k = 0 gives 160 itself, then the distance to the clip level shrinks by a fifth per knot: for
    // 256 the next knot is 179.2 and the last about 252.6.
    for (int k = 0; k < kKnotsPerSide; ++k)
        knots.append(float(clip - (clip - kMidKnot) * std::pow(0.8, k)));
    // Rounding to float can make neighbours equal when v0 or clip lies very near 160. fitResponse
    // divides by the distances between the knots' logarithms, so equal knots cannot be used.
    for (int i = 1; i < knots.size(); ++i)
        if (!(knots[i] > knots[i - 1]))
            throw KsEx(tr("Patch values from %1 and a clip level of %2 leave no room for a response curve.")
                           .arg(double(v0))
                           .arg(double(clip)));
    return knots;
}

// The exposure fit scales the targets it measured against; a refit starts
// again from the references, as the falloff fit does when a shot has flat
// fields, so that it finds the shots' exposures rather than what is left
// of them after the previous pass.
void resetTargets(const KsProfileDataSetList& sets)
{
    for (KsProfileDataSet* set : sets)
        for (KsColorSample& s : set->patches())
            if (!s.isFlatField())
                s.resetTarget();
}

} // namespace

// The order matters: reset brings back the identity curves, so the first exposure fit works on
// unconverted values, and only its exposures tell whether curves can be estimated. Without enough
// spread the identity curves stay and the remaining steps still run. A failed estimate ends the
// build before the G0 and glare steps.
QStringList KsSensorProfile::build(KsStatus* status)
{
    m_errors.clear();
    reset();
    prepareDataSets();
    lineariseDataSets(m_dataSets);
    fitFalloffReported();
    float whiteBalance[3] = {1.0f, 1.0f, 1.0f};
    ksEstimateWhiteBalance(m_dataSets, whiteBalance);
    ksFitExposures(m_dataSets, whiteBalance);
    if (hasExposureSpread()) {
        estimateResponse(status, whiteBalance);
        if (!m_errors.isEmpty())
            return m_errors;
    }
    updateLinearLevels();
    g0AdjustFromDataSets();
    lineariseDataSets(m_dataSets);
    fitGlareReported(whiteBalance);
    return m_errors;
}

// Fresh fits and samples, the clip levels and the clipped patches.
void KsSensorProfile::prepareDataSets()
{
    for (KsProfileDataSet* set : m_dataSets) {
        set->resetFits();
        set->resetSamples();
        set->countSimilar(1.0f);
    }
    // Has to come before the marking, as shotClipLevel takes the lower of m_clip and the shot's
    // own level: with 256 and 240, values count as clipped from 0.995 * 240 = 238.8.
    const KsPixel clip = ksEstimateClipPoints(m_dataSets);
    m_clip[0] = clip.r;
    m_clip[1] = clip.g;
    m_clip[2] = clip.b;
    for (KsProfileDataSet* set : m_dataSets)
        set->markClipped(kClipShare * shotClipLevel(*set, 0), kClipShare * shotClipLevel(*set, 1),
                         kClipShare * shotClipLevel(*set, 2));
}

// The clip points come from compression between shots, so one shot alone
// leaves them at 256; its raw data still saturate at their own levels,
// and a value at either is clipped.
float KsSensorProfile::shotClipLevel(const KsProfileDataSet& set, int channel) const
{
    return std::min(m_clip[channel], set.rawClipLevels()[channel]);
}

void KsSensorProfile::fitFalloffReported()
{
    reported(m_errors, "Unable to build profile: Error correcting uneven illumination: %1",
             "Unable to build profile: Unspecified error correcting uneven illumination.",
             [this] { ksFitFalloff(m_dataSets); });
}

void KsSensorProfile::fitGlareReported(const float whiteBalance[3])
{
    reported(m_errors, "Glare correction failed: %1", "Glare correction failed.  Unspecified error",
             [this, whiteBalance] { ksFitGlare(m_dataSets, whiteBalance); });
}

// Five passes of curves and refitted exposures; any failure resets the
// profile and leaves the messages in the error list.
void KsSensorProfile::estimateResponse(KsStatus* status, float whiteBalance[3])
{
    if (status) {
        status->begin(0, 3 * kPasses + 3, false);
        status->showMessage(tr("Estimating camera response curve..."));
    }
    // The curves are fitted from the exposures, and the exposures from samples linearised with
    // those curves, so the two are refined in turn. Progress advances by three per pass: the first
    // covers 3 to 6, the last 15 to 18.
    for (int pass = 0; pass < kPasses && m_errors.isEmpty(); ++pass) {
        const int base = 3 * pass + 3;
        if (status)
            status->showProgress(base, QString());
        reported(m_errors, "Error building linearization tables: %1",
                 "Unspecified error while building linearization tables.",
                 [this, status, base] { buildCurves(status, base); });
        if (!m_errors.isEmpty())
            break;
        reported(m_errors, "Error refining exposure estimates: %1",
                 "Unspecified error while refinine exposure estimates.", [this, whiteBalance] {
                     lineariseDataSets(m_dataSets);
                     resetTargets(m_dataSets);
                     ksFitFalloff(m_dataSets);
                     ksEstimateWhiteBalance(m_dataSets, whiteBalance);
                     ksFitExposures(m_dataSets, whiteBalance);
                 });
    }
    // This also drops curves from a half-finished pass; the clip levels return to 256 and the
    // profile gets another new id.
    if (!m_errors.isEmpty())
        reset();
    if (status)
        status->end();
}

bool KsSensorProfile::hasExposureSpread() const
{
    if (m_dataSets.size() < 2)
        return false;
    float lo = m_dataSets.first()->exposure(), hi = lo;
    for (const KsProfileDataSet* set : m_dataSets) {
        lo = std::min(lo, set->exposure());
        hi = std::max(hi, set->exposure());
    }
    // Exposures 0.5 and 1 pass, as 1 >= 0.925, while 1 and 1.8 do not. The floor keeps shots that
    // all have exposure 0 from passing.
    return hi >= 1.85f * std::max(lo, 1e-8f);
}

// Appends without clearing, so buildCurves can gather the shots by one call each. Channels are
// judged separately: a patch clipped in red can still give a green and a blue point.
void KsSensorProfile::collectResponsePoints(int dataSet, ResponsePoints points[3]) const
{
    const KsProfileDataSet& set = *m_dataSets.at(dataSet);
    for (const KsColorSample& s : set.patches()) {
        if (!s.isEnabled() || s.isExcluded() || s.isFlatField() || !s.inSensorSet())
            continue;
        const float values[3] = {s.measured().r, s.measured().g, s.measured().b};
        for (int c = 0; c < 3; ++c)
            if (values[c] <= kClipShare * shotClipLevel(set, c) && values[c] > 0.0001f)
                points[c].append({values[c], set.exposure(), s.name(), float(s.similarCount())});
    }
}

void KsSensorProfile::buildCurves(KsStatus* status, int progressBase)
{
    if (m_dataSets.size() < 2)
        return;
    ResponsePoints points[3];
    for (int d = 0; d < m_dataSets.size(); ++d)
        collectResponsePoints(d, points);
    for (int c = 0; c < 3; ++c) {
        if (status)
            status->showProgress(progressBase + c + 1, QString());
        KsVLUT model;
        fitResponse(model, points[c], m_clip[c]);
        extendResponseToOrigin(model);
        KsLUT curve;
        curve.init(0.0f, 1.0f, kCurveSize);
        // Tabulates the model on the square-root axis that linearise reads: the entry at x = 0.5
        // would hold the response to raw 64. Entries beyond the model's last knot are
        // extrapolated.
        for (int i = 0; i < kCurveSize; ++i)
            curve.setY(i, model.evalExtrapolated(256.0f * curve.x(i) * curve.x(i)));
        // Set before setResponseCurve, which builds the row pieces from the curve as it is at that
        // moment.
        curve.setSpline(true);
        setResponseCurve(c, curve);
    }
    m_curvesValid = true;
}

// Solves by least squares for the logarithm of the response at each knot and one offset per patch
// name, so that log response(value) + offset(patch) = log exposure. A patch seen at several
// exposures keeps one offset, and that ties distant parts of the curve together.
void KsSensorProfile::fitResponse(KsVLUT& model, const ResponsePoints& points, float clipLevel) const
{
    if (points.isEmpty())
        throw KsEx(tr("No usable patch values for a response curve."));
    QHash<QString, int> patchIndex;
    float smallest = points.first().value;
    for (const ResponsePoint& p : points) {
        if (!patchIndex.contains(p.patch))
            patchIndex.insert(p.patch, patchIndex.size());
        smallest = std::min(smallest, p.value);
    }
    const QVector<float> knots = responseKnots(std::max(smallest, 1e-6f), clipLevel);
    model.clear();
    for (float x : knots)
        model.addPoint(x, x);
    const int K = knots.size();
    QVector<float> logKnot(K);
    for (int i = 0; i < K; ++i)
        logKnot[i] = safeLog(knots[i]);

    // One row per point, K - 2 for smoothness and one anchor: 100 points and 32 knots make 131
    // rows.
    KsRegress regress(K + patchIndex.size(), 1, points.size() + K - 1);
    for (const ResponsePoint& p : points) {
        const int u = model.intervalIndex(p.value);
        // Position between the two knots on the log scale: between 10 and 40, the value 20 gives
        // 0.5 and counts half on each.
        const float t = (safeLog(p.value) - logKnot[u]) / (logKnot[u + 1] - logKnot[u]);
        // Dividing by the similar count keeps a group of like patches from outvoting single ones:
        // value 128 with a count of 4 weighs (128 + 16) / 4 = 36. The added 16 keeps some weight
        // near the ends of the range.
        regress.addRow(true);
        *regress.x(u) = 1.0f - t;
        *regress.x(u + 1) = t;
        *regress.x(K + patchIndex.value(p.patch)) = 1.0f;
        *regress.y(0) = safeLog(p.exposure);
        *regress.weight() = (hat(p.value) + 16.0f) / p.similar;
    }
    // The three factors form the change of slope between neighbouring log segments, times s, so
    // they cancel where the knots lie on a straight line. Equal spacing gives 8, -16 and 8.
    for (int k = 2; k < K; ++k) {
        const float a = logKnot[k - 2], m = logKnot[k - 1], c = logKnot[k];
        const float s = 4.0f * (c - a);
        regress.addRow(true);
        *regress.x(k - 2) = s / (m - a);
        *regress.x(k) = s / (c - m);
        *regress.x(k - 1) = -(s / (m - a) + s / (c - m));
        *regress.weight() = hat(knots[k]) + 16.0f;
    }
    // Adding a constant to the log response at every knot and taking it from every patch offset
    // changes none of the rows above. Holding one knot makes the solution unique; scaleY sets the
    // final level afterwards.
    regress.addRow(true);
    *regress.x(model.intervalIndex(128.0f)) = 1.0f;
    *regress.weight() = 144.0f;
    regress.fit();

    const KsVector coefficients = regress.coefficients();
    for (int i = 0; i < K; ++i)
        model.setY(i, std::exp(coefficients[i]));
    model.setSpline(true);
    model.scaleY(kNormalLevel / model(kNormalLevel));
}

void KsSensorProfile::extendResponseToOrigin(KsVLUT& model)
{
    const float x0 = model.x(0), y0 = model.y(0);
    if (x0 < 0.001f) {
        if (x0 > 0.0f)
            model.addPoint(0.0f, 0.0f);
        return;
    }
    // The added points lie on a quadratic Bezier curve from the origin to the first knot. Its
    // control point sits on the line of the first segment, three quarters of the way to the axis
    // that line meets first, so the slope carries over at the knot. For x0 = 10, y0 = 8 and slope
    // 1 it is (4, 2), and t = 0.5 adds (4.5, 3).
    const float s = (model.y(1) - y0) / (model.x(1) - x0);
    float cx, cy;
    if (y0 - s * x0 <= 0.0f) {
        cx = x0 - 0.75f * y0 / s;
        cy = 0.25f * y0;
    } else {
        cx = 0.25f * x0;
        cy = y0 - 0.75f * x0 * s;
    }
    model.addPoint(0.0f, 0.0f);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        const float a = 2.0f * (1.0f - t) * t, b = t * t;
        model.addPoint(a * cx + b * x0, a * cy + b * y0);
    }
}

void KsSensorProfile::g0AdjustFromDataSets()
{
    // A gain of 1 counts as the profile's own, so lineariseRows will not turn to the caller's
    // fallback pair.
    if (m_dataSets.isEmpty()) {
        setG0Adjust(1.0f, 0.0f);
        return;
    }
    const KsProfileDataSet* nearest = m_dataSets.first();
    const KsProfileDataSet* darkest = m_dataSets.first();
    for (const KsProfileDataSet* set : m_dataSets) {
        // Strict comparisons keep the earlier shot on a tie. With exposures 0.25, 0.9 and 2, the
        // gain comes from the shot at 0.9 and the offset from the one at 0.25.
        if (std::fabs(set->exposure() - 1.0f) < std::fabs(nearest->exposure() - 1.0f))
            nearest = set;
        if (set->exposure() < darkest->exposure())
            darkest = set;
    }
    setG0Adjust(nearest->g0Adj1(), darkest->g0Adj2());
}
