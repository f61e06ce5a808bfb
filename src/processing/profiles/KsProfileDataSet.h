#pragma once

#include "numerics/KsMatrix.h"
#include "processing/profiles/KsColorSample.h"

#include <QList>
#include <QString>
#include <QVector>

class KsByteStream;

// One measured shot of a colour chart: a copy of the chart's patches with
// their measurements, and what the fits found for the shot (exposure,
// illumination falloff, glare and clip points). The green-balance pair and
// the raw clip levels are the raw source's at measurement. Profiles own
// their data sets and hold them through pointers in lists.
class KsProfileDataSet
{
public:
    // Most patches a stored data set may declare.
    static constexpr int kMaxPatches = 65536;

    KsProfileDataSet();

    // Empty names and patches; every field at its default.
    void clear();
    // Exposure 1, no falloff or glare, clip points 256; G0 values kept.
    void resetFits();
    // Per patch: target back to the reference, not clipped (unless it was
    // never measured), similar count 1, not rejected for glare. The user's
    // exclusions and the enabled flags stay.
    void resetSamples();
    // Every usable patch that is not a flat field counts the other such
    // patches of its gloss whose reference colours lie within the given
    // CIEDE2000 difference, itself included.
    void countSimilar(float threshold);
    // Every patch (flat fields too) is clipped exactly when a measured
    // colour component reaches its channel's level or the patch was never
    // measured.
    void markClipped(float red, float green, float blue);
    // Per component; all 0 without patches.
    KsPixel maxMeasured() const;

    // Enabled, not excluded, not flat-field patches, without clipped ones
    // unless asked, without gloss ones unless asked.
    QList<KsColorSample*> usableSamples(bool includeClipped, bool includeGloss);
    int countUsableSamples(bool includeClipped, bool includeGloss) const;
    // The neutral ones of the usable patches, never clipped.
    QList<KsColorSample*> neutralSamples(bool includeGloss);
    int countNeutralSamples(bool includeGloss) const;
    QList<KsColorSample*> flatFieldSamples();
    int countFlatFieldSamples() const;

    // The measured value of the measured non-flat-field patch of lowest
    // reference L* below 100, and of highest above 0 (the first on ties);
    // zero without one.
    KsPixel darkestMeasured() const;
    KsPixel brightestMeasured() const;

    // Fits the exposure to the usable patches (neither clipped nor glossy)
    // by least absolute deviations, then scales every non-flat-field
    // target by it. Without usable patches nothing changes.
    void fitExposure(const float whiteBalance[3]);

    void setG0Adjust(float gain, float offset);
    float g0Adj1() const { return m_g0Adj1; }
    float g0Adj2() const { return m_g0Adj2; }
    // The levels at which the shot's raw data saturate, red, green and blue
    // on the 0 to 256 scale; 256 each when not known. A single shot shows
    // the fits no compression to find its clip points by, so these are
    // what tells its saturated patches.
    const float* rawClipLevels() const { return m_rawClipLevels; }
    void setRawClipLevels(float red, float green, float blue);

    const QString& sourceName() const { return m_sourceName; }
    void setSourceName(const QString& name) { m_sourceName = name; }
    const QString& chartName() const { return m_chartName; }
    void setChartName(const QString& name) { m_chartName = name; }
    const QVector<KsColorSample>& patches() const { return m_patches; }
    QVector<KsColorSample>& patches() { return m_patches; }
    void setPatches(const QVector<KsColorSample>& patches) { m_patches = patches; }

    float exposure() const { return m_exposure; }
    void setExposure(float e) { m_exposure = e; }
    float falloffHorizontal() const { return m_falloffHorizontal; }
    float falloffVertical() const { return m_falloffVertical; }
    float falloffRadial() const { return m_falloffRadial; }
    void setFalloff(float horizontal, float vertical, float radial);
    float glare() const { return m_glare; }
    void setGlare(float g) { m_glare = g; }
    const float* clipPoint() const { return m_clipPoint; }
    void setClipPoint(float red, float green, float blue);

    // Tagged object form: type 10020, the patches written last (tag 11).
    // Reading clears the data set first; a patch count that is negative,
    // above kMaxPatches or beyond the bytes present is refused before
    // anything is allocated.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);

private:
    void readPatches(KsByteStream& nested);

    QString m_sourceName;
    QString m_chartName;
    QVector<KsColorSample> m_patches;
    float m_exposure = 1.0f;
    float m_falloffHorizontal = 0.0f;
    float m_falloffVertical = 0.0f;
    float m_falloffRadial = 0.0f;
    float m_glare = 0.0f;
    float m_clipPoint[3] = {256.0f, 256.0f, 256.0f};
    float m_g0Adj1 = 1.0f;
    float m_g0Adj2 = 0.0f;
    float m_rawClipLevels[3] = {256.0f, 256.0f, 256.0f};
};

using KsProfileDataSetList = QList<KsProfileDataSet*>;

// The mean of the colour components multiplied by the white balance.
float ksBalancedMean(const KsPixel& p, const float whiteBalance[3]);
