#include "processing/raw/KsClipMask.h"

#include "core/KsEx.h"

#include <QString>

#include <algorithm>
#include <cmath>

uint8_t KsClipBits::hueByte(float hueDegrees)
{
    const float v = std::floor(hueDegrees / 360.0f * 255.0f + 0.5f);
    // A hue is below 360; a NaN or out-of-range angle is held to the byte.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

uint8_t KsClipBits::chromaByte(float chroma)
{
    float v = chroma / 200.0f * 255.0f;
    if (!(v > 0.0f))
        v = 0.0f;
    return static_cast<uint8_t>(std::floor(std::min(v, 255.0f) + 0.5f));
}

KsClipMask::KsClipMask(int32_t width, int32_t height)
{
    resize(width, height);
}

void KsClipMask::resize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        throw KsEx(QString("KsClipMask: invalid size %1 x %2").arg(width).arg(height));
    m_width = width;
    m_height = height;
    m_words.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
}

void KsClipMask::clear()
{
    std::fill(m_words.begin(), m_words.end(), 0u);
}

void KsClipMask::requireSize(int32_t width, int32_t height, const char* pass) const
{
    if (width != m_width || height != m_height)
        throw KsEx(QString("%1: clip mask of %2 x %3 for an image of %4 x %5")
                       .arg(QLatin1String(pass))
                       .arg(m_width)
                       .arg(m_height)
                       .arg(width)
                       .arg(height));
}

KsClipRect KsClipRect::grown(int32_t d, int32_t width, int32_t height) const
{
    KsClipRect r;
    r.left = std::max(0, left - d);
    r.top = std::max(0, top - d);
    r.right = std::min(width - 1, right + d);
    r.bottom = std::min(height - 1, bottom + d);
    return r;
}

KsClipRect KsClipRect::inner(int32_t width, int32_t height) const
{
    KsClipRect r;
    r.left = std::max(1, left);
    r.top = std::max(1, top);
    r.right = std::min(width - 2, right);
    r.bottom = std::min(height - 2, bottom);
    return r;
}
