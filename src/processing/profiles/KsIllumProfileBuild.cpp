// Building a light-source profile from its chart shots: the order of the
// fits, the chromaticity samples and the table fit.

#include "processing/profiles/KsIllumProfile.h"

#include "core/KsEx.h"
#include "numerics/KsMatrixInverse.h"
#include "pixel/KsPixelLab.h"
#include "color/KsLut2x4.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsProfileFits.h"
#include "processing/profiles/KsSensorProfile.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace
{
// Share of the sensor's clip levels from which a patch counts as clipped.
constexpr float kClipShare = 0.96f;
// Reference colours closer than this (CIEDE2000) count as similar.
constexpr float kSimilarLimit = 1.0f;
// Floor for the channel sum that gatherSamples divides by, so that a patch summing to zero does
// not divide by zero.
constexpr float kMinSum = 0.00000001f;

QString tr(const char* text) { return QCoreApplication::translate("KsIllumProfile", text); }

// Runs one step of the build; its failure becomes a warning and the build
// goes on.
template <typename Step>
bool warnOnFailure(QList<QString>& warnings, const char* withMessage, const char* unspecified, Step step)
{
    // Changes a step made before it threw are not undone, which is why the matrix steps in build
    // start from an identity as their fallback.
    try {
        step();
        return true;
    } catch (const KsEx& e) {
        warnings.append(tr(withMessage).arg(e.message()));
    } catch (...) {
        warnings.append(tr(unspecified));
    }
    return false;
}

// A patch that is not a number would take every node of the table with it.
void checkFinite(const float c[3], const KsPixel& t, const KsColorSample& patch, const KsProfileDataSet& set)
{
    // Infinities are refused as well as NaN, since either would survive the averaging in
    // gatherSamples.
    const float values[6] = {c[0], c[1], c[2], t.r, t.g, t.b};
    for (float v : values)
        if (!std::isfinite(v))
            throw KsEx(tr("Patch \"%1\" of %2 has a measured or target colour that is not a number")
                           .arg(patch.name(), set.sourceName()));
}
} // namespace

// The multipliers feed the exposure, glare and matrix fits, and gatherSamples reads both
// multipliers and matrix, so these steps cannot trade places. Only the falloff, glare, matrix and
// inversion steps turn a failure into a warning; an exception from another step leaves the call.
QList<QString> KsIllumProfile::build(const KsSensorProfile& sensor, KsStatus* status)
{
    resetTransform();
    m_info.setBuiltIn(false);
    m_warnings.clear();

    // Fresh fits and targets; the user's exclusions stay.
    for (KsProfileDataSet* set : m_dataSets) {
        set->resetFits();
        set->resetSamples();
        set->countSimilar(kSimilarLimit);
    }
    // Clipping is marked before the samples are linearised, with one limit per channel: a clip
    // level of 250 gives a limit of 240.
    for (KsProfileDataSet* set : m_dataSets)
        set->markClipped(kClipShare * sensor.clipLevel(0), kClipShare * sensor.clipLevel(1),
                         kClipShare * sensor.clipLevel(2));
    sensor.lineariseDataSets(m_dataSets);

    warnOnFailure(m_warnings, "Unable to build profile: Error correcting uneven illumination: %1",
                  "Unable to build profile: Unspecified error correcting uneven illumination.",
                  [this] { ksFitFalloff(m_dataSets); });

    float m[3] = {1.0f, 1.0f, 1.0f};
    ksEstimateWhiteBalance(m_dataSets, m);
    // The neutral is the colour that the multipliers bring to 128 in each channel, so a multiplier
    // of 2 gives 64.
    m_info.setNeutral(KsPixel(128.0f / m[0], 128.0f / m[1], 128.0f / m[2], 256.0f));
    m_info.setMultipliers(m);
    ksFitExposures(m_dataSets, m);

    warnOnFailure(m_warnings, "Glare correction failed: %1",
                  "Glare correction failed.  Unspecified error",
                  [this, &m] { ksFitGlare(m_dataSets, m); });

    // The assignment happens only once the fit has returned, so a fit that throws leaves this
    // identity in place.
    KsMatrix matrix = KsMatrix::identity(3, 3);
    warnOnFailure(m_warnings, "Color correction failed for sensor profile: %1",
                  "Color correction failed for sensor profile: Unspecified reason.",
                  [this, &m, &matrix] { matrix = ksFitColorMatrix(m_dataSets, m, true); });
    m_matrix = matrix;
    KsMatrix inverse = KsMatrix::identity(3, 3);
    const bool inverted =
        warnOnFailure(m_warnings, "Unable to invert color matrix: %1  Using identity. ",
                      "Unable to invert color matrix. Using identity. ",
                      [this, &inverse] { inverse = invertMatrix(m_matrix); });
    // The matrix falls back together with its inverse; otherwise m_matrix and m_inverse would no
    // longer undo each other.
    if (!inverted)
        m_matrix = KsMatrix::identity(3, 3);
    m_inverse = inverse;

    // Not wrapped in warnOnFailure: a patch refused by checkFinite ends the build here, after the
    // matrices have been stored but before the table is fitted.
    m_table->optimize(gatherSamples(), true, status);
    return m_warnings;
}

// Merges the usable patches of all data sets into one averaged sample per patch name, in order of
// first appearance. Neutral patches share a single sample whatever their names.
QList<KsIllumProfile::Sample> KsIllumProfile::gatherSamples() const
{
    QList<Sample> samples;
    QHash<QString, int> index;
    const float* m = m_info.multipliers();
    for (KsProfileDataSet* set : m_dataSets) {
        for (const KsColorSample* patch : set->usableSamples(false, true)) {
            const QString key = patch->isNeutral() ? QStringLiteral("Neutral") : patch->name();
            auto found = index.constFind(key);
            // The hash holds positions rather than pointers, because appending can move the
            // samples. The reference s is taken after the append for the same reason.
            if (found == index.constEnd()) {
                found = index.insert(key, samples.size());
                samples.append(Sample());
            }
            Sample& s = samples[*found];
            const KsPixel& lin = patch->linearized();
            float c[3] = {lin.r * m[0], lin.g * m[1], lin.b * m[2]};
            m_matrix.map3(c, c);
            // Name, Lab colour and neutral flag come from the first patch of the group and are not
            // averaged.
            if (s.count == 0) {
                s.name = key;
                s.lab = KsPixel(c[0], c[1], c[2], 256.0f).scaledToMean(100.0f).toLab();
                s.neutral = patch->isNeutral();
            }
            const KsPixel& t = patch->target();
            checkFinite(c, t, *patch, *set);
            // Both the position and the offsets are divided by the measured sum, not the target's.
            // Measured (50, 100, 50) with target (60, 90, 50) has sum 200, giving u 0.25, v 0.5
            // and offsets 0.05, -0.05, 0.
            const float sum = std::max(c[0] + c[1] + c[2], kMinSum);
            s.u += c[0] / sum;
            s.v += c[1] / sum;
            s.d0 += (t.r - c[0]) / sum;
            s.d1 += (t.g - c[1]) / sum;
            s.d2 += (t.b - c[2]) / sum;
            ++s.count;
        }
    }
    // A sample is created only when a patch is about to be added to it, so count is at least 1
    // here.
    for (Sample& s : samples) {
        const float n = float(s.count);
        s.u /= n;
        s.v /= n;
        s.d0 /= n;
        s.d1 /= n;
        s.d2 /= n;
        // The third share follows from the other two: the example above ends at 0.30, 0.45 and
        // 0.25.
        s.targetChromaticity[0] = s.u + s.d0;
        s.targetChromaticity[1] = s.v + s.d1;
        s.targetChromaticity[2] = 1.0f - s.u - s.v + s.d2;
        s.targetChromaticity[3] = 256.0f;
    }
    return samples;
}
