#pragma once

#include "numerics/KsPointF.h"
#include "numerics/KsPolygon.h"
#include "numerics/KsRectF.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsSpectrum.h"

#include <QString>
#include <QVector>

#include <cstdint>

class KsByteStream;

// One patch of a colour chart as the profiling code sees it: where it
// lies on the chart and in the image, its known colour, what the camera
// recorded, what a fitted profile should reproduce, and the state flags
// the fits consult. A plain value type, held by value in QVectors.
//
// targetLab is always the Lab of target; centroid, innerPolygon and
// bounds always follow polygon. Lab values are against the D50 white.
class KsColorSample
{
public:
    KsColorSample();

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    const KsPixel& measured() const { return m_measured; }
    // Sets measured and linearized; marks the sample clipped exactly when
    // a colour component is negative.
    void setMeasured(const KsPixel& p);
    // A colour component of the measurement is negative: no colour the fits
    // can use, and the chart's mark for a patch it could not measure. Such
    // a patch stays clipped through every fit.
    bool isUnmeasured() const { return m_measured.r < 0.0f || m_measured.g < 0.0f || m_measured.b < 0.0f; }
    const KsPixel& linearized() const { return m_linearized; }
    void setLinearized(const KsPixel& p) { m_linearized = p; }

    const KsPixel& referenceRgb() const { return m_referenceRgb; }
    const KsPixelLab& referenceLab() const { return m_referenceLab; }
    // Sets the reference colour and the neutral flag (|a*| < 1.5 and
    // |b*| < 2.5) and resets the target to it; returns the target's L*.
    float setReferenceLab(const KsPixelLab& lab);
    // The same from XYZ (white Y = 1) held in the first three components.
    float setReferenceXYZ(const KsPixel& xyz);

    const KsPixel& target() const { return m_target; }
    const KsPixelLab& targetLab() const { return m_targetLab; }
    // Each returns the new target's L*.
    float setTarget(const KsPixel& p);
    // Scales the colour components so that their mean is m; alpha kept.
    float setTargetMean(float m);
    float resetTarget();

    int similarCount() const { return m_similarCount; }
    void setSimilarCount(int n) { m_similarCount = n; }

    const KsSpectrum& spectrum() const { return m_spectrum; }
    KsSpectrum& spectrum() { return m_spectrum; }

    const KsRectF& rect() const { return m_rect; }
    // Stores the chart rectangle and makes the polygon its corners (x1, y1),
    // (x2, y1), (x2, y2), (x1, y2).
    void setRect(const KsRectF& r);
    KsPolygon polygon() const { return m_polygon; }
    void setPolygon(const KsPolygon& p);
    const KsPolygon& innerPolygon() const { return m_innerPolygon; }
    const KsRectF& bounds() const { return m_bounds; }
    const KsPointF& centroid() const { return m_centroid; }

    // The centroid's offset from the image centre.
    void setOffset(float dx, float dy);
    float offsetX() const { return m_offset[0]; }
    float offsetY() const { return m_offset[1]; }
    float offsetLength() const;

    bool isUsable() const { return m_enabled && !m_excluded && !m_clipped; }
    bool isFlatField() const { return m_flatField; }
    void setFlatField(bool on) { m_flatField = on; }
    bool isGloss() const { return m_gloss; }
    void setGloss(bool on) { m_gloss = on; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool isExcluded() const { return m_excluded; }
    void setExcluded(bool on) { m_excluded = on; }
    bool isNeutral() const { return m_neutral; }
    bool isClipped() const { return m_clipped; }
    void setClipped(bool on) { m_clipped = on; }
    bool glareRejected() const { return m_glareRejected; }
    // Rejecting also disables; clearing the mark does not enable again.
    void setGlareRejected(bool on);
    bool inSensorSet() const { return m_inSensorSet; }
    void setInSensorSet(bool on) { m_inSensorSet = on; }
    // Enabled again, not rejected for glare.
    void resetState();

    // The flags as stored: bits 0 to 7 flat field, gloss, enabled,
    // excluded, neutral, clipped, glare-rejected, not in the sensor set.
    uint32_t flags() const;
    void setFlags(uint32_t bits);

    // Tagged object form: type 10016. Reading empties the spectrum and
    // keeps the fields whose tags are missing.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);

private:
    void updateTargetLab();

    QString m_name;
    KsPixel m_measured{0.0f, 0.0f, 0.0f, 0.0f};
    KsPixel m_linearized{0.0f, 0.0f, 0.0f, 0.0f};
    KsPixel m_referenceRgb{0.0f, 0.0f, 0.0f, 0.0f};
    KsPixelLab m_referenceLab;
    KsPixel m_target{0.0f, 0.0f, 0.0f, 0.0f};
    KsPixelLab m_targetLab;
    int32_t m_similarCount = 1;
    KsSpectrum m_spectrum;
    KsRectF m_rect;
    KsPolygon m_polygon;
    KsPolygon m_innerPolygon;
    KsRectF m_bounds;
    KsPointF m_centroid;
    float m_offset[2] = {0.0f, 0.0f};
    bool m_flatField = false;
    bool m_gloss = false;
    bool m_enabled = true;
    bool m_excluded = false;
    bool m_neutral = true;
    bool m_clipped = false;
    bool m_glareRejected = false;
    bool m_inSensorSet = true;
};

// Marks clipped every sample whose measured red, green or blue reaches
// the level of its channel; other marks stay.
void ksMarkClippedSamples(QVector<KsColorSample>& samples, const float levels[3]);
