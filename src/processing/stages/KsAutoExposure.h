#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsHistogram.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>

class KsImageCore;
class KsMetadata;

// ln(max(x, 1e-6)) / ln 2.
float ksLog2(float x);

// The exposure of the tone stage: a white level (the input level that
// becomes white), a black level, a smart-lighting level, an exposure shift
// in EV between the white that reproduces the camera's own rendering (its
// embedded preview) and the white smart lighting would use, and a
// highlight-compression strength. Levels are on the pipeline scale, 256 =
// white; several statistics are taken on the cube-root code
// 256 cbrt(v / 256). One object lives in each tone stage, which runs it
// under its own process-wide lock: the object takes no lock. Results are
// kept between runs.
class KsAutoExposure
{
    Q_DECLARE_TR_FUNCTIONS(KsAutoExposure)

public:
    enum Mode { AsShot = 0, SmartLighting = 1, Unadjusted = 2, Absolute = 3 };
    // What to do with the camera's exposure compensation.
    enum CompPolicy { KeepCompensation = 0, Reverse = 1, ReverseIfPositive = 2, ReverseIfNegative = 3 };

    KsAutoExposure() = default;

    // rows: the whole image as four-float pixels (R, G, B, alpha), about
    // 512 pixels on the longer side. Sets every result; without a preview
    // in the two automatic modes, level and exposureShift are kept.
    void run(const KsChunkyData& rows, KsImageCore& image);

    // The white that keeps the highlights of the last analysis unclipped,
    // given the image's sensor clip levels; at least 1.
    float whiteFromSensor(const KsImageCore& image) const;
    // The gain that makes the rows' brightness match the camera's preview
    // histogram; fills the working histogram with the rows' mean brightness.
    float matchReference(const KsChunkyData& rows, const KsHistogram& reference);
    // Strength of the highlight compression that brings the highlight P
    // under the white W, given the upper percentile Q: 0 when P <= W, else
    // in 0.1..1.
    static float highlightStrength(float white, float highlight, float upper);

    static QString modeLabel(int mode);
    static QString compPolicyLabel(int policy);

    // Fills the histogram (256 bins over [0, 256)) with the mean of the
    // 8-bit channels of every pixel of the file's embedded preview, about
    // 512 pixels in internal linear RGB. False when the record has no path
    // or the file no readable preview (a broken one is logged).
    static bool loadPreviewHistogram(KsMetadata& metadata, KsHistogram& histogram);

    // The smallest of the image's three sensor clip levels.
    static float smallestClipLevel(const KsImageCore& image);
    // Every sample of plane 0 into the histogram, weight 1.
    static void addPlaneToHistogram(const KsPlanarData& plane, KsHistogram& histogram);

    int mode() const { return m_mode; }
    void setMode(int v) { m_mode = v; }
    int compPolicy() const { return m_compPolicy; }
    void setCompPolicy(int v) { m_compPolicy = v; }
    float highlight() const { return m_highlight; }
    void setHighlight(float v) { m_highlight = v; }
    float peak() const { return m_peak; }
    void setPeak(float v) { m_peak = v; }
    float shoulder() const { return m_shoulder; }
    void setShoulder(float v) { m_shoulder = v; }
    float upper() const { return m_upper; }
    void setUpper(float v) { m_upper = v; }
    float bright() const { return m_bright; }
    void setBright(float v) { m_bright = v; }
    float mean() const { return m_mean; }
    void setMean(float v) { m_mean = v; }
    float black() const { return m_black; }
    void setBlack(float v) { m_black = v; }
    float white() const { return m_white; }
    void setWhite(float v) { m_white = v; }
    float exposureShift() const { return m_exposureShift; }
    void setExposureShift(float v) { m_exposureShift = v; }
    float strength() const { return m_strength; }
    void setStrength(float v) { m_strength = v; }
    float level() const { return m_level; }
    void setLevel(float v) { m_level = v; }
    const KsHistogram& histogram() const { return m_histogram; }

private:
    void analyse(const KsChunkyData& rows);
    void measureBlack(const KsChunkyData& rows);
    void searchLevel(float gain, float reference);
    static float exposureBias(const KsImageCore& image);

    int32_t m_mode = SmartLighting;
    int32_t m_compPolicy = KeepCompensation;
    float m_highlight = 256.0f;
    float m_peak = 256.0f;
    float m_shoulder = 256.0f;
    float m_upper = 256.0f;
    float m_bright = 256.0f;
    float m_mean = 40.0f;
    float m_black = 0.0f;
    float m_white = 256.0f;
    float m_exposureShift = 0.0f;
    float m_strength = 0.0f;
    float m_level = 0.0f;
    KsHistogram m_histogram;
};
