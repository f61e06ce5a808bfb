#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsPixelRaster.h"
#include "raster/KsRaster.h"

// Level 0 of a raster seen as a pixel raster of four planes, under the
// raster's image lock. Reads compute the rectangle through the tile
// machinery; writes go straight into the raster's tiles.
class KsRasterAdapter : public KsPixelRaster
{
public:
    explicit KsRasterAdapter(KsRaster* raster);
    ~KsRasterAdapter() override;

    int32_t planes(const KsReadLocker& lock) const override;
    int32_t width(const KsReadLocker& lock) const override;
    int32_t height(const KsReadLocker& lock) const override;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                       const KsReadLocker& lock) const override;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                       const KsReadLocker& lock) const override;
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                       const KsReadLocker& lock) override;
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                       const KsReadLocker& lock) override;

    KsRaster* raster() const { return m_raster.get(); }

private:
    KsRefPtr<KsRaster> m_raster;
};
