#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsCFAPattern.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "raster/KsRaster.h"

class KsSensorProfile;

// The raw source raster of a raw image: the sensor's mosaic, undemosaiced,
// as four-channel pixels at half the sensor's width and height. Channel c
// of a pixel holds the sample of its 2 x 2 block whose colour index (in the
// raster's CFA pattern) is c. Tiles keep four 16-bit samples a pixel on the
// 0 to 65535 scale; loaded, they are floats on the pipeline's 0 to 256
// scale. The decoder writes every level-0 tile once; the reduced levels are
// computed from the level above by the decimating filter. Measurements of
// the raw data read its planes through the raw-plane interface.
class KsRawRaster : public KsRaster, public KsRawPlaneRaster
{
    Q_OBJECT

public:
    KsRawRaster(KsImageCore* image, KsReadLocker& lock);

    void setCFAPattern(const KsCFAPattern& pattern) { m_pattern = pattern; }
    const KsCFAPattern& cfaPattern() const { return m_pattern; }
    KsRawInfo rawInfo() const { return m_pattern; }

    // Red, green (both greens) and blue on the 0 to 256 scale, and 256.
    const float* channelMaxima() const { return m_maxima; }
    // Takes red, green and blue of the point; the fourth is always 256.
    void setChannelMaxima(const KsPixel& point);

    // Odd-row green = gain x even-row green + offset, on the 0 to 256 scale.
    void setGreenBalance(float gain, float offset);
    float greenGain() const { return m_greenGain; }
    float greenOffset() const { return m_greenOffset; }

    // The four raw planes of the contents' rectangle at its level. An
    // aborted calculation gives 64 everywhere. The planes then go through
    // the given sensor profile or, without one, the image's while its camera
    // profile is in use, with this raster's green balance as the fallback.
    KsRefPtr<KsPlanarData> calcRawPlanes(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock,
                                         const KsSensorProfile* sensorProfile);

    // The raw planes as measurements read them: level 0, raw-plane
    // coordinates, edges replicated.
    int32_t rawPlaneWidth(KsReadLocker& lock) override;
    int32_t rawPlaneHeight(KsReadLocker& lock) override;
    KsRefPtr<KsPlanarData> calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                         KsReadLocker& lock) override;

    // The tiles never change once written: only the dependants recompute.
    void invalidate(KsReadLocker& lock) override;
    // s x 256 / 65535.
    void loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker& lock) override;
    // v x 65535 / 256, clamped to 0..65535 and truncated.
    void storeTile(const float* source, void* tile, int32_t row, int32_t x, int32_t count,
                   KsReadLocker& lock) override;
    // Levels from 1: the level above, doubled and grown by 4, halved.
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;

    // The sample conversions of the tiles.
    static float sampleToFloat(uint16_t sample) { return float(sample) * (256.0f / 65535.0f); }
    static uint16_t floatToSample(float value);

private:
    static KsRect doubledWithMargin(const KsRect& rect);

    KsCFAPattern m_pattern;
    float m_maxima[4] = {256.0f, 256.0f, 256.0f, 256.0f};
    float m_greenGain = 1.0f;
    float m_greenOffset = 0.0f;
};
