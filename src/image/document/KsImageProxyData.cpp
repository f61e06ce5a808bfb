/*
 * Copies, swaps and compares the image reference under one mutex, while the busy bit changes
 * atomically without it.
 */
#include "image/document/KsImageProxyData.h"

KsImageProxyData::KsImageProxyData(int32_t mode, const QString& path, int32_t copyIndex, bool registered)
    : m_mode(mode), m_path(path), m_copyIndex(copyIndex), m_registered(registered)
{
}

KsImageProxyData::~KsImageProxyData() = default;

KsImageRef KsImageProxyData::image() const
{
    std::lock_guard<std::mutex> hold(m_imageLock);
    return m_image;
}

void KsImageProxyData::setImage(const KsImageRef& image)
{
    // Outlives the inner block: after the swap it holds the previous reference, whose release may
    // destroy an image.
    KsImageRef old = image;
    {
        std::lock_guard<std::mutex> hold(m_imageLock);
        m_image.swap(old);
    }
}

// Compares addresses without taking a reference; null matches when no image is set.
bool KsImageProxyData::holdsImage(const KsImage* image) const
{
    std::lock_guard<std::mutex> hold(m_imageLock);
    return m_image.get() == image;
}

void KsImageProxyData::setBackgroundBusy(bool busy)
{
    if (busy)
        m_flags.fetch_or(BackgroundBusy);
    else
        m_flags.fetch_and(~uint32_t(BackgroundBusy));
}
