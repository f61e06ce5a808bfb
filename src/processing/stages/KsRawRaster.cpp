#include "processing/stages/KsRawRaster.h"

KsRawRaster::KsRawRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }

void KsRawRaster::setCFAPattern(const KsCFAPattern& pattern)
{
    m_info.pattern = pattern;
    for (int plane = 0; plane < 4; ++plane)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                if (pattern.planeAt(r, c) == plane) {
                    m_info.rowParity[plane] = r;
                    m_info.column[plane] = c;
                }
}

void KsRawRaster::setChannelMaxima(float red, float green, float blue, float alpha)
{
    m_maxima[0] = red;
    m_maxima[1] = green;
    m_maxima[2] = blue;
    m_maxima[3] = alpha;
}

void KsRawRaster::setGreenBalance(float gain, float offset)
{
    m_greenGain = gain;
    m_greenOffset = offset;
}

void KsRawRaster::invalidate(KsReadLocker& lock)
{
    for (int i = 0; i < dependantCount(); ++i)
        dependant(i)->invalidate(lock);
}

void KsRawRaster::loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker&)
{
    const uint16_t* samples =
        static_cast<const uint16_t*>(tile) + (size_t(row) * size_t(tileWidth()) + size_t(x)) * 4;
    for (int32_t i = 0; i < count * 4; ++i)
        destination[i] = float(samples[i]) * (1.0f / 256.0f);
}
