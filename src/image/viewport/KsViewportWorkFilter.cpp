/*
 * Decides which viewport requests still matter by comparing each with the raster, level and
 * visible rectangle last given to update. One lock guards the three values, so a check sees them
 * from a single update.
 */
#include "image/viewport/KsViewportWorkFilter.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsWorkRequestBase.h"
#include "image/viewport/KsViewportRaster.h"
#include "image/viewport/KsViewportWorkRequestBody.h"

KsViewportWorkFilter::KsViewportWorkFilter() = default;

KsViewportWorkFilter::~KsViewportWorkFilter() = default;

bool KsViewportWorkFilter::rejects(const KsWorkRequestBase& rq)
{
    // Empty requests and those of another kind pass. The kind check is also what makes the
    // static_cast below valid.
    if (!rq || rq->kind() != KsViewportWorkRequestBody::kKind)
        return false;
    auto* request = static_cast<KsViewportWorkRequestBody*>(rq.body());
    KsCriticalSectionLocker locker(m_section);
    if (static_cast<KsRaster*>(request->raster()) != m_raster)
        return true;
    // Level 0 requests for the current raster are kept wherever they lie; at other levels both the
    // level and the visible area must match.
    if (request->level() != 0 && (request->level() != m_level || !request->rect().intersects(m_visible)))
        return true;
    request->updateThirdKey(m_visible);
    return false;
}

bool KsViewportWorkFilter::update(KsRaster* raster, int32_t level, const KsRect& visible)
{
    KsCriticalSectionLocker locker(m_section);
    const bool changed = raster != m_raster || level != m_level || visible != m_visible;
    m_raster = raster;
    m_level = level;
    m_visible = visible;
    return changed;
}

KsRaster* KsViewportWorkFilter::raster() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_raster;
}

int32_t KsViewportWorkFilter::level() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_level;
}

KsRect KsViewportWorkFilter::visibleRect() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_visible;
}
