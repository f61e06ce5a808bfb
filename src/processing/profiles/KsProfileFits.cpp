/*
 * Derives clip points, falloff, white balance, exposure, glare and a colour matrix from the
 * patches of one or more shots. The fits hand their results on through the data sets: falloff
 * rebuilds the targets from the reference colours, exposure scales them, glare shifts them, and
 * the matrix is regressed on what they then hold. Running the falloff fit again on sets with flat
 * fields therefore discards the later scaling and shift. Falloff and glare minimise absolute
 * errors, so a few bad patches hardly move them; the matrix fit keeps the regression's own error
 * function.
 */
#include "processing/profiles/KsProfileFits.h"

#include "core/KsEx.h"
#include "numerics/KsMathLists.h"
#include "numerics/KsRegress.h"
#include "pixel/KsColorDifference.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

float component(const KsPixel& p, int c)
{
    return c == 0 ? p.r : c == 1 ? p.g : p.b;
}

void setRobust(KsRegress& fit)
{
    fit.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
}

// Picks the set whose darkest patch measured brightest, the first on ties. The index is only valid
// for a list that is not empty.
int referenceSet(const QVector<KsPixel>& darkest)
{
    int k = 0;
    for (int i = 1; i < darkest.size(); ++i)
        if (darkest.at(i).average() > darkest.at(k).average())
            k = i;
    return k;
}

// The mean of the linearized values of a set's flat fields, 0 without one.
float flatFieldMean(KsProfileDataSet& set)
{
    const QList<KsColorSample*> fields = set.flatFieldSamples();
    float sum = 0.0f;
    for (const KsColorSample* s : fields)
        sum += s->linearized().average();
    return fields.size() > 1 ? sum / float(fields.size()) : sum;
}

// Dividing by the target mean makes errors count relative to brightness, and dividing by the
// similar count lets a group of like patches share one vote. A target mean of 64 with a similar
// count of 2 gives 256 / 64 / 2 = 2. The floor keeps a black target from dividing by zero.
float patchWeight(const KsColorSample& s)
{
    return 256.0f / std::max(s.target().average(), 1e-5f) / float(s.similarCount());
}

} // namespace

bool ksShowsClipping(float darkK, float brightK, float darkI, float brightI)
{
    const float l = darkI + 0.01f;
    const float q = brightK < 128.0f ? 0.75f : 0.9f;
    return darkK / l <= 2.5f && !(brightK / (darkK + 0.01f) > brightI / l) && brightK / (brightI + 0.01f) < q * darkK / l;
}

KsPixel ksEstimateClipPoints(const KsProfileDataSetList& sets)
{
    // Old clip points are cleared first, so the early return below also leaves every set at 256.
    for (KsProfileDataSet* s : sets)
        s->setClipPoint(256.0f, 256.0f, 256.0f);
    if (sets.size() < 2)
        return KsPixel(256.0f, 256.0f, 256.0f, 256.0f);
    QVector<KsPixel> darkest, brightest;
    for (const KsProfileDataSet* s : sets) {
        darkest.append(s->darkestMeasured());
        brightest.append(s->brightestMeasured());
    }
    const int k = referenceSet(darkest);
    const KsPixel& dk = darkest.at(k);
    const KsPixel& bk = brightest.at(k);
    float clip[3] = {256.0f, 256.0f, 256.0f};
    for (int i = 0; i < sets.size(); ++i) {
        if (i == k)
            continue;
        // One set that shows clipping is enough for a channel. The value stored is the reference
        // set's own brightest, so further sets can only write the same number.
        for (int c = 0; c < 3; ++c)
            if (ksShowsClipping(component(dk, c), component(bk, c), component(darkest.at(i), c),
                                component(brightest.at(i), c)))
                clip[c] = component(bk, c);
    }
    float level = 256.0f;
    bool found = false;
    // Takes the highest clip point found in the three channels; without one the level stays 256.
    for (float v : clip) {
        if (v < 256.0f && (!found || v > level)) {
            level = v;
            found = true;
        }
    }
    // An estimate whose channel peaks below 85 % of the level is dropped, then every channel
    // without an estimate takes the level. With estimates 240, none and 200 the level is 240 and
    // the bound 204, so blue loses its 200 and all three end at 240. The drop has to precede the
    // fill.
    for (int c = 0; c < 3; ++c) {
        if (component(bk, c) < 0.85f * level)
            clip[c] = 256.0f;
        if (clip[c] == 256.0f)
            clip[c] = level;
    }
    for (KsProfileDataSet* s : sets)
        s->setClipPoint(clip[0], clip[1], clip[2]);
    return KsPixel(clip[0], clip[1], clip[2], 256.0f);
}

// Pairs patches within 2 of the channel's maximum with patches of lower reference and asks whether
// the measured step between them is as large as the reference predicts. A linear channel gives
// ratios near 1, a saturated one near 0.
float ksEstimateClipPoint(const KsProfileDataSet& set, int channel)
{
    const QVector<KsColorSample>& patches = set.patches();
    const float top = component(set.maxMeasured(), channel);
    QList<QPair<float, float>> ratios;
    for (int i = 0; i < patches.size(); ++i) {
        const KsColorSample& p = patches.at(i);
        const float mp = component(p.measured(), channel);
        if (p.isFlatField() || top - mp > 2.0f)
            continue;
        const float rp = component(p.referenceRgb(), channel);
        for (int j = i + 1; j < patches.size(); ++j) {
            const KsColorSample& q = patches.at(j);
            const float rq = component(q.referenceRgb(), channel);
            const float delta = rp - rq;
            // The darker partner must lie above a third of the maximum less 2, and the two colours
            // must differ by at least 5 in CIEDE2000, so that near-equal colours do not supply
            // noisy ratios.
            if (q.isFlatField() || delta <= 1.0f || rq <= top / 3.0f - 2.0f
                || ksDeltaE2000(p.referenceLab(), q.referenceLab()) < 5.0f)
                continue;
            // Both steps are relative to the brighter patch. Measured 250 and 245 against
            // references 240 and 200 give 0.02 / 0.167 = 0.12, with a weight of 10 / sqrt(1700) =
            // 0.24; wider reference steps weigh less.
            const float measuredStep = (mp - component(q.measured(), channel)) / std::max(mp, 1e-8f);
            const float referenceStep = delta / std::max(rp, 1e-8f);
            ratios.append(qMakePair(measuredStep / referenceStep, 10.0f / std::sqrt(100.0f + delta * delta)));
        }
    }
    // A single pair is not enough evidence, and the median must show at most half the expected
    // step.
    if (ratios.size() > 1 && ksWeightedMedian(ratios) <= 0.5f)
        return top;
    return 256.0f;
}

KsPixel ksEstimateClipPoints(const KsProfileDataSet& set)
{
    return KsPixel(ksEstimateClipPoint(set, 0), ksEstimateClipPoint(set, 1), ksEstimateClipPoint(set, 2), 256.0f);
}

void ksFitFalloff(const KsProfileDataSetList& sets)
{
    // All sets share one fit. Each flat field is divided by its own set's mean, which takes the
    // exposure out before the logarithms are compared.
    KsRegress fit(4, 1, 64);
    setRobust(fit);
    for (KsProfileDataSet* set : sets) {
        const float mean = flatFieldMean(*set);
        for (const KsColorSample* s : set->flatFieldSamples()) {
            const float v = s->linearized().average();
            // A flat field measured at or below black says nothing about
            // the light; its logarithm would poison the fit.
            if (!(v > 0.0f && mean > 0.0f))
                continue;
            const float dx = s->offsetX(), dy = s->offsetY();
            fit.addRow();
            *fit.x(0) = dx;
            *fit.x(1) = dy;
            *fit.x(2) = dx * dx + dy * dy;
            *fit.x(3) = 1.0f;
            *fit.y(0) = std::log(v / mean);
        }
    }
    if (fit.rowCount() == 0)
        return;
    fit.fit();
    const KsVector c = fit.coefficients();
    const float ln2 = std::log(2.0f);
    for (KsProfileDataSet* set : sets) {
        for (KsColorSample& s : set->patches()) {
            if (s.isFlatField())
                continue;
            const float dx = s.offsetX(), dy = s.offsetY();
            // The fitted constant c[3] is left out on purpose of scale: a patch at offset 0, 0
            // gets a gain of exactly 1.
            const float gain = std::exp(c[0] * dx + c[1] * dy + c[2] * (dx * dx + dy * dy));
            const KsPixel& ref = s.referenceRgb();
            s.setTarget(KsPixel(ref.r * gain, ref.g * gain, ref.b * gain, 256.0f));
        }
        // Dividing by ln 2 turns natural logarithms into stops: a coefficient of -0.693 is stored
        // as -1.
        set->setFalloff(c[0] / ln2, c[1] / ln2, c[2] / ln2);
    }
}

float ksEstimateWhiteBalance(const KsProfileDataSetList& sets, float whiteBalance[3])
{
    QList<float> red, blue;
    for (KsProfileDataSet* set : sets) {
        for (const KsColorSample* s : set->neutralSamples(true)) {
            const KsPixel& ref = s->referenceRgb();
            const KsPixel& lin = s->linearized();
            // The factor that brings the measured red to green ratio to the reference one. For a
            // grey reference with green 80 and red 40 it is 2.
            red.append(ref.r / ref.g * lin.g / std::max(lin.r, 1e-8f));
            blue.append(ref.b / ref.g * lin.g / std::max(lin.b, 1e-8f));
        }
    }
    if (red.isEmpty())
        throw KsEx(QCoreApplication::translate("KsProfileDataSet",
                                               "No usable neutral patch for the white balance: the chart has no "
                                               "grey patches, or all of them are clipped or excluded"));
    const float x = ksMedian(red), z = ksMedian(blue);
    // Green counts as 1 before scaling. Medians 0.5 and 1.6 give the multipliers 1, 2 and 3.2, and
    // 2 is returned.
    const float smallest = std::min(std::min(x, 1.0f), z);
    whiteBalance[0] = x / smallest;
    whiteBalance[1] = 1.0f / smallest;
    whiteBalance[2] = z / smallest;
    return whiteBalance[1];
}

void ksFitExposures(const KsProfileDataSetList& sets, const float whiteBalance[3])
{
    for (KsProfileDataSet* set : sets)
        set->fitExposure(whiteBalance);
}

void ksFitGlare(const KsProfileDataSetList& sets, const float whiteBalance[3])
{
    for (KsProfileDataSet* set : sets)
        set->setGlare(0.0f);
    float darkTarget = 999999.0f, darkMeasured = 999999.0f;
    bool haveDark = false;
    KsRegress fit(1, 1, 64);
    setRobust(fit);
    for (KsProfileDataSet* set : sets) {
        const float e = set->exposure();
        for (const KsColorSample& s : set->patches()) {
            if (!s.isUsable() || s.isFlatField())
                continue;
            const float t = s.target().average();
            const float m = ksBalancedMean(s.linearized(), whiteBalance);
            // Dividing by the exposure makes patches of different shots comparable, so the darkest
            // one is sought over all sets.
            if (!haveDark || t / e < darkTarget) {
                darkTarget = t / e;
                darkMeasured = m / e;
                haveDark = true;
            }
            // With a constant as the only input and absolute errors, the fit amounts to a weighted
            // median of the differences, in which neutral patches count eightfold.
            fit.addRow();
            *fit.x(0) = 1.0f;
            *fit.y(0) = (m - t) / e;
            *fit.weight() = (s.isNeutral() ? 8.0f : 1.0f) / float(s.similarCount());
        }
    }
    if (fit.rowCount() == 0)
        return;
    fit.fit();
    // For a darkest target of 4 measured as 3, a fitted -3 is raised to 1.5 - 4 = -2.5, which
    // leaves the target at 1.5.
    float g = fit.coefficients()[0];
    // Glare cannot take the darkest patch's target below half of what was
    // measured for it.
    if (g < 0.0f)
        g = std::max(g, 0.5f * darkMeasured - darkTarget);
    for (KsProfileDataSet* set : sets) {
        // The fitted level belongs to exposure 1, so each set gets it scaled: 0.5 becomes 1 at
        // exposure 2.
        const float glare = set->exposure() * g;
        set->setGlare(glare);
        for (KsColorSample& s : set->patches())
            if (!s.isFlatField())
                s.setTargetMean(s.target().average() + glare);
    }
}

KsMatrix ksFitColorMatrix(const KsProfileDataSetList& sets, const float whiteBalance[3], bool anchor)
{
    KsRegress fit(3, 3, 64);
    for (KsProfileDataSet* set : sets) {
        for (const KsColorSample* s : set->usableSamples(false, true)) {
            const KsPixel& lin = s->linearized();
            const KsPixel& t = s->target();
            fit.addRow();
            *fit.x(0) = lin.r * whiteBalance[0];
            *fit.x(1) = lin.g * whiteBalance[1];
            *fit.x(2) = lin.b * whiteBalance[2];
            *fit.y(0) = t.r;
            *fit.y(1) = t.g;
            *fit.y(2) = t.b;
            *fit.weight() = patchWeight(*s);
        }
    }
    // Tested before the anchor is added, because that row alone would make the count nonzero.
    if (fit.rowCount() == 0)
        throw KsEx(QCoreApplication::translate("KsProfileDataSet",
                                               "No usable patch for the colour matrix: every patch is clipped, "
                                               "excluded or rejected"));
    // The extra row asks that equal inputs of 100 give equal outputs of 100. It only pulls the row
    // sums towards 1; the normalization after the fit makes them exact.
    if (anchor) {
        fit.addRow();
        for (int i = 0; i < 3; ++i) {
            *fit.x(i) = 100.0f;
            *fit.y(i) = 100.0f;
        }
        *fit.weight() = 8.0f;
    }
    fit.fit();
    KsMatrix m = fit.coefficientMatrix();
    if (anchor)
        m.normalizeRows();
    return m;
}
