/*
 * Manages the storage of the recovery passes' mask words and the clamping of their rectangles.
 * Sized construction and copying go through resize, which keeps the block and the dimensions in
 * step: a zero area has a null block, so copy and clear test the size before touching memory. A
 * move hands over the block and leaves its source 0 x 0.
 */
#include "processing/raw/KsClipMask.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Masks from this size on are freed with their pages given back in bands.
constexpr size_t kDiscardInBandsBytes = size_t(16) << 20;
} // namespace

uint8_t KsClipBits::hueByte(float hueDegrees)
{
    // Rounds to the nearest step: 180 degrees gives 127.5 + 0.5, so byte 128.
    const float v = std::floor(hueDegrees / 360.0f * 255.0f + 0.5f);
    // A hue is below 360; a NaN or out-of-range angle is held to the byte.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

uint8_t KsClipBits::chromaByte(float chroma)
{
    float v = chroma / 200.0f * 255.0f;
    // The negated test also catches a NaN, which would otherwise reach the cast; a chroma of 100
    // gives 127.5 and so byte 128.
    if (!(v > 0.0f))
        v = 0.0f;
    return static_cast<uint8_t>(std::floor(std::min(v, 255.0f) + 0.5f));
}

KsClipMask::KsClipMask(int32_t width, int32_t height)
{
    resize(width, height);
}

KsClipMask::KsClipMask(const KsClipMask& other)
{
    resize(other.m_width, other.m_height);
    if (size() != 0)
        std::memcpy(m_words.get(), other.m_words.get(), size() * sizeof(uint32_t));
}

KsClipMask& KsClipMask::operator=(const KsClipMask& other)
{
    // The copy is complete before the old block is released, so a failed allocation leaves this
    // mask unchanged.
    if (this != &other)
        *this = KsClipMask(other);
    return *this;
}

KsClipMask::KsClipMask(KsClipMask&& other) noexcept
    : m_words(std::move(other.m_words)), m_width(other.m_width), m_height(other.m_height)
{
    other.m_width = 0;
    other.m_height = 0;
}

KsClipMask& KsClipMask::operator=(KsClipMask&& other) noexcept
{
    m_words = std::move(other.m_words);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    return *this;
}

void KsClipMask::FreeWords::operator()(uint32_t* p) const
{
    // The deleter carries the byte count because free does not take one; a 2048 x 2048 mask is
    // exactly 16 MiB and already goes back in bands.
    if (bytes >= kDiscardInBandsBytes)
        ksDiscardPagesInBands(p, bytes);
    std::free(p);
}

void KsClipMask::resize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        throw KsEx(QString("KsClipMask: invalid size %1 x %2").arg(width).arg(height));
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The old block goes first so that the two are never held together.
    m_words.reset();
    // The dimensions stay zero while the allocation may fail, so a throw leaves a valid empty mask
    // rather than a size without a block.
    m_width = 0;
    m_height = 0;
    if (count != 0) {
        m_words = std::unique_ptr<uint32_t[], FreeWords>(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))),
                                                         FreeWords{count * sizeof(uint32_t)});
        if (!m_words)
            throw KsEx(QString("KsClipMask: no memory for %1 x %2 words").arg(width).arg(height));
    }
    m_width = width;
    m_height = height;
}

void KsClipMask::clear()
{
    if (size() != 0)
        std::fill(m_words.get(), m_words.get() + size(), 0u);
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
    // An image under 3 pixels wide has no such columns: a width of 2 gives left at least 1 and
    // right at most 0, so the result is empty.
    r.right = std::min(width - 2, right);
    r.bottom = std::min(height - 2, bottom);
    return r;
}
