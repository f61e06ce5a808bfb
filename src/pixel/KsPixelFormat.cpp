/*
 * Sizes a stored pixel from its layout codes; an unknown sample type gives 0 bytes, which callers
 * must handle.
 */
#include "pixel/KsPixelFormat.h"

int32_t KsPixelFormat::bytesPerSample() const
{
    switch (m_sampleType) {
    case UInt8:
        return 1;
    case UInt16:
        return 2;
    case Float32:
        return 4;
    default:
        return 0;
    }
}

int32_t KsPixelFormat::samplesPerPixel() const
{
    return colorChannels() + (hasAlpha() ? 1 : 0) + m_leadingSamples + m_trailingSamples;
}
