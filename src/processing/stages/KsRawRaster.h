#pragma once

#include "pixel/KsCFAPattern.h"
#include "pixel/KsRawInfo.h"
#include "raster/KsRaster.h"

// The raw source raster of a raw image: the sensor's mosaic as four
// half-size planes (R, G1, G2, B). Its level-0 tiles hold four 16-bit
// integer channels a pixel, one per plane, on the 0 to 65535 scale; they
// are written once by the decoder and read by the demosaicing stage as
// floats on the pipeline's 0 to 256 scale.
class KsRawRaster : public KsRaster
{
    Q_OBJECT

public:
    KsRawRaster(KsImageCore* image, KsReadLocker& lock);

    void setCFAPattern(const KsCFAPattern& pattern);
    const KsCFAPattern& cfaPattern() const { return m_info.pattern; }
    // On the 0 to 256 scale.
    void setChannelMaxima(float red, float green, float blue, float alpha);
    const float* channelMaxima() const { return m_maxima; }
    // Odd-row green = gain x even-row green + offset.
    void setGreenBalance(float gain, float offset);
    float greenGain() const { return m_greenGain; }
    float greenOffset() const { return m_greenOffset; }
    KsRawInfo rawInfo() const { return m_info; }

    // The tiles never change once written: only the dependants recompute.
    void invalidate(KsReadLocker& lock) override;
    void loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker& lock) override;

private:
    KsRawInfo m_info;
    float m_maxima[4] = {256.0f, 256.0f, 256.0f, 256.0f};
    float m_greenGain = 1.0f;
    float m_greenOffset = 0.0f;
};
