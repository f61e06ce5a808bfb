#pragma once

#include "raster/KsRaster.h"

// The raster that renders an image's active layer for the screen and for
// renders. It keeps no tiles of its own and for now shows its source as it
// is; it carries the display orientation that the view applies.
class KsViewportRaster : public KsRaster
{
    Q_OBJECT

public:
    KsViewportRaster(KsImageCore* image, KsReadLocker& lock);

    // The image transform code (0 identity to 7 transverse) the picture is
    // shown with.
    void setOrientation(int32_t code, KsReadLocker& lock);
    int32_t orientation() const { return m_orientation; }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;

private:
    int32_t m_orientation = 0;
};
