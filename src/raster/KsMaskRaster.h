#pragma once

#include "raster/KsTileRaster.h"

#include <vector>

// A single-plane tile raster for masks. A tile whose samples all have one
// value keeps just that value and no tile memory; reads of it are fills,
// and a write that leaves a tile uniform gives its memory back. Only
// planar access is offered.
class KsMaskRaster : public KsTileRaster
{
public:
    // Marks a tile that holds samples: the lowest finite float.
    static constexpr float kSamplesMarker = -3.4028235e+38f;

    explicit KsMaskRaster(KsReadWriteLock* lock);
    ~KsMaskRaster() override;

    void setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker& lock) override;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                       const KsReadLocker& lock) const override;
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                       const KsReadLocker& lock) const override;
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                       const KsReadLocker& lock) override;
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                       const KsReadLocker& lock) override;

    // False when the tile holds samples; else true and its value.
    bool tileValue(int32_t row, int32_t column, float& out) const;
    float& valueCell(int32_t row, int32_t column) { return m_values[size_t(row * tilesAcross() + column)]; }
    // Makes the tile uniform with the value (giving its memory back).
    void setTileValue(int32_t row, int32_t column, float value);

protected:
    bool tilesAreComplete() const override { return false; }
    // From another mask: shares its tiles and takes over its values; from
    // any other raster: copies the samples, collapsing uniform tiles.
    void copyLocked(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock) override;

private:
    void putFragment(const KsTileFragment& f, const KsRefPtr<KsPlanarData>& source);
    void expandTile(KsTileEntry& entry, float value);
    // The value as a stored sample reads back, so that a uniform tile and a
    // stored one give the same samples.
    static float asStored(float value);

    std::vector<float> m_values;
};
