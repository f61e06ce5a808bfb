#include "processing/raw/KsRGGBEngine.h"

#include "pixel/KsRawPlanes.h"

KsRGGBEngine::KsRGGBEngine()
    : m_colorMatrix(KsMatrix::identity(3, 3) / 256.0f)
{
    initPlaneChannels();
}

KsRGGBEngine::~KsRGGBEngine() = default;

void KsRGGBEngine::setPixelAspectRatio(float ratio)
{
    // Comparisons that fail on NaN let it through the lower limit and
    // replace it by the upper one.
    const float atLeast = ratio < 0.25f ? 0.25f : ratio;
    m_pixelAspectRatio = atLeast < 4.0f ? atLeast : 4.0f;
}

void KsRGGBEngine::initPlaneChannels()
{
    m_channelOfPlane[ksRawPlaneR] = ksChannelRed;
    m_channelOfPlane[ksRawPlaneG1] = ksChannelGreen;
    m_channelOfPlane[ksRawPlaneG2] = ksChannelGreen;
    m_channelOfPlane[ksRawPlaneB] = ksChannelBlue;
}
