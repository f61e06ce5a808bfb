#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsWorkRequestFilter.h"
#include "numerics/KsRect.h"

#include <cstdint>

class KsRaster;

// The viewport queue's filter: it drops requests for another raster and
// requests of a level other than 0 unless they are of the shown level and
// meet the visible rectangle, and it re-keys every request that passes by
// its distance from the visible rectangle's centre. Level 0 always passes:
// its requests are the background prefetch of the full-resolution image.
// The queue calls rejects under its own lock; the viewport updates the
// state from the GUI thread, so the state has a leaf lock of its own.
class KsViewportWorkFilter : public KsWorkRequestFilter
{
public:
    KsViewportWorkFilter();
    ~KsViewportWorkFilter() override;

    bool rejects(const KsWorkRequestBase& rq) override;
    // Stores the three; true when any of them changed.
    bool update(KsRaster* raster, int32_t level, const KsRect& visible);

    KsRaster* raster() const;
    int32_t level() const;
    KsRect visibleRect() const;

private:
    mutable KsCriticalSection m_section;
    KsRaster* m_raster = nullptr;
    int32_t m_level = 0;
    KsRect m_visible;
};
