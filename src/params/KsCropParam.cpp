/*
 * Keeps a crop rectangle, its default and an aspect constraint, signalling after each accepted
 * change.
 */
#include "params/KsCropParam.h"

namespace {

bool sameRect(const KsRect& a, const KsRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

KsCropParam::KsCropParam() : KsParamSpec(CropParam) {}

void KsCropParam::setCropRect(const KsRect& rect, void* caller, bool force)
{
    // Force signals even for an equal rectangle. The comparison is exact, without a tolerance.
    if (!force && sameRect(rect, m_rect))
        return;
    m_rect = rect;
    notifyChanged(caller);
}

void KsCropParam::setDefaultRect(const KsRect& rect)
{
    if (sameRect(rect, m_defaultRect))
        return;
    m_defaultRect = rect;
    emit defaultChanged();
}

// Only records the constraint; the rectangle isn't reshaped to fit it.
void KsCropParam::setAspect(int mode, int width, int height, void* caller)
{
    if (mode == m_aspectMode && width == m_aspectWidth && height == m_aspectHeight)
        return;
    m_aspectMode = mode;
    m_aspectWidth = width;
    m_aspectHeight = height;
    notifyChanged(caller);
}
