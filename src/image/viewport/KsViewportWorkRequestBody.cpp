/*
 * Builds the request that paints one viewport tile, makes it comparable with other requests and
 * turns it into raster work. The constructor negates its keys because the queue takes the smallest
 * first. expand lists a prefetch request for each source tile still lacking the quality, and
 * execute hands the request to the viewport's tileReady. Both first tell the viewport whether the
 * work lies in what it shows, judged from the filter's state.
 */
#include "image/viewport/KsViewportWorkRequestBody.h"

#include "core/KsHashStep.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkRequestBase.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "pixel/KsRowKernels.h"
#include "raster/KsRasterPrefetchRequestBody.h"

#include <cmath>

KsViewportWorkRequestBody::KsViewportWorkRequestBody(KsViewport* viewport, KsViewportRaster* raster, int32_t level,
                                                     const KsRect& rect, int32_t column, int32_t row,
                                                     int32_t quality, int32_t weight, const KsRect& visible)
    : m_viewport(viewport)
    , m_raster(raster)
    , m_level(level)
    , m_rect(rect)
    , m_column(column)
    , m_row(row)
    , m_quality(quality)
    , m_weight(weight)
{
    m_kind = kKind;
    // Quality 2 gives -1 and quality 3 gives 0, so a quality-2 tile sorts ahead.
    setPriority(-(3 - quality));
    updateThirdKey(visible);
}

KsViewportWorkRequestBody::~KsViewportWorkRequestBody() = default;

// The weight is left out: a request asked again with another weight is the
// same work.
bool KsViewportWorkRequestBody::equals(const KsWorkRequestBody& other) const
{
    if (other.kind() != kKind)
        return false;
    const auto& that = static_cast<const KsViewportWorkRequestBody&>(other);
    return that.m_raster == m_raster && that.m_level == m_level && that.m_rect == m_rect
        && that.m_quality == m_quality;
}

// Leaves out right and bottom, which equals does compare: equal requests still hash alike, and
// rectangles sharing a top left corner merely collide.
uint32_t KsViewportWorkRequestBody::hash() const
{
    const uint64_t address = reinterpret_cast<uintptr_t>(m_raster.get());
    uint32_t h = ksHashCombine(uint32_t(address), uint32_t(address >> 32));
    h = ksHashCombine(h, uint32_t(m_level));
    h = ksHashCombine(h, uint32_t(m_rect.left));
    h = ksHashCombine(h, uint32_t(m_rect.top));
    return ksHashCombine(h, uint32_t(m_quality));
}

// With a tile centred on (300, 400), the visible centre at (0, 0) and weight 1, the distance is
// about 500 and the key 10000 - 500 = 9500. One weight step thus outranks any difference in
// distance below 10000 pixels.
int32_t KsViewportWorkRequestBody::thirdKeyFor(const KsRect& rect, const KsRect& visible, int32_t weight)
{
    const float dx = float((rect.left + rect.right) / 2 - (visible.left + visible.right) / 2);
    const float dy = float((rect.top + rect.bottom) / 2 - (visible.top + visible.bottom) / 2);
    const float d = std::floor(ksFastSqrtEstimate(dx * dx + dy * dy) + 0.5f);
    return weight * 10000 - int32_t(d);
}

void KsViewportWorkRequestBody::updateThirdKey(const KsRect& visible)
{
    m_subPriority = -thirdKeyFor(m_rect, visible, m_weight);
}

// Runs under the queue's lock, where the viewport's lock must not be
// taken (the GUI thread takes the queue's lock under it): the flag is set
// from the filter, which holds what the viewport last showed.
void KsViewportWorkRequestBody::noteVisibleRendering() const
{
    const KsViewportWorkFilter& filter = m_viewport->m_filter;
    const bool visible = m_level == filter.level() && m_rect.intersects(filter.visibleRect());
    m_viewport->m_renderingVisible.store(visible ? 1 : 0, std::memory_order_relaxed);
}

void KsViewportWorkRequestBody::expand(KsWorkRequestList& prerequisites)
{
    noteVisibleRendering();
    if (!m_raster)
        return;
    KsReadLocker locker(m_raster->imageLock());
    // The level count and the tiles are read under the image lock, whose locker setTile also
    // receives; a level the image does not have adds no prerequisites.
    if (m_level >= m_raster->levelCount())
        return;
    const KsRect range = m_raster->tileRange(m_level, m_rect, locker);
    for (int32_t r = range.top; r < range.bottom; ++r) {
        for (int32_t c = range.left; c < range.right; ++c) {
            if (!m_raster->needsComputing(m_level, r, c, m_quality))
                continue;
            KsRefPtr<KsRasterPrefetchRequestBody> sub = KsRasterPrefetchRequestBody::create();
            sub->setTile(m_raster.get(), m_level, r, c, m_quality, locker);
            prerequisites.push_back(KsWorkRequestBase(sub.get()));
        }
    }
}

bool KsViewportWorkRequestBody::execute()
{
    noteVisibleRendering();
    m_viewport->tileReady(*this);
    return true;
}
