#pragma once

#include "pixel/KsPixel.h"
#include "raster/KsRaster.h"

#include <QList>

#include <cstdint>

class KsWriteLocker;

// The top raster of every image: what every view and every render of the
// image reads. It shows its source (the image's active layer) with what
// only the screen needs: the display orientation, the display colour
// transform of the colour manager, and a checkerboard under pixels that are
// not opaque. It also tells the views what to repaint, through signals that
// they connect to with queued connections. Its tiles are kept in the tile
// cache like a stage's; each computation takes the display transform of
// the moment, and a view invalidates the raster when the display profile
// changes.
//
// Orientation codes: 0 as stored, 1 rotated 90 degrees clockwise, 2 rotated
// 180, 3 rotated 90 degrees counter-clockwise, 4 mirrored left-right,
// 5 mirrored top-bottom, 6 transposed, 7 transverse. Coordinates are
// continuous (pixel edges): with the source's level-0 size W x H, code 1
// maps the source point (x, y) to (H - y, x), so [0, W) x [0, H) becomes
// exactly [0, H) x [0, W).
class KsViewportRaster : public KsRaster
{
    Q_OBJECT

public:
    // The squares under pixels that are not opaque.
    static constexpr KsPixel kDarkChecker{128.0f, 128.0f, 128.0f, 256.0f};
    static constexpr KsPixel kLightChecker{256.0f, 256.0f, 256.0f, 256.0f};
    // What the source gives for the part of a rectangle outside it.
    static constexpr KsPixel kOutsideFill{128.0f, 128.0f, 128.0f, 256.0f};
    // Every pixel of a rectangle computed without a source.
    static constexpr KsPixel kNoSourceFill{255.0f, 255.0f, 255.0f, 0.0f};

    KsViewportRaster(KsImageCore* image, KsReadLocker& lock);

    // --- Orientation -------------------------------------------------------

    int32_t orientation() const { return m_orientation; }
    // Shows the picture with the code. A code outside 0 to 7 is a KsEx and
    // changes nothing.
    void setOrientation(int32_t code, KsWriteLocker& lock);
    // Applies the operation code after the current orientation, then drops
    // the image's cached preview and marks the image modified. A code
    // outside 0 to 7 is a KsEx and changes nothing.
    void transformOrientation(int32_t operation, KsWriteLocker& lock);

    // --- Mapping -------------------------------------------------------------

    // A rectangle of this raster's level-`level` pixels to the source's, and
    // back. Translations scale with the level and are truncated.
    KsRect mapRectToSource(const KsRect& rect, int32_t level) const;
    KsRect mapRectFromSource(const KsRect& rect, int32_t level) const;

    // Composes count pixels of a row over the checkerboard, in place: the
    // first pixel lies at (x, y) of this raster's level. Squares are 4 x 4,
    // dark where bit 2 of x equals bit 2 of y. A pixel with alpha below 256
    // gets (1 - a) colour + a channel for red, green and blue (a = alpha /
    // 256); alpha and opaque pixels stay as they are. The vector and the
    // scalar form (chosen by the kernel path) give equal results.
    static void composeOverChecker(KsPixel* pixels, int32_t count, int32_t x, int32_t y);

    // --- Reading resident tiles as 8-bit words ---------------------------------

    // Copies a rectangle of a level straight out of this raster's tiles as
    // the opaque words of ksHalfPixelsToRgb32, row i at words + i x stride:
    // the words a copy through calcChunkyInto and ksPixelsToArgb32 gives,
    // with alpha 255, without the float pixels between. Only where the
    // rectangle lies inside the level and every tile it touches is resident
    // and valid at status.requiredQuality; status.quality is then lowered
    // to the worst tile's. Returns false otherwise (a tile missing, stale or
    // not resident, the raster inactive or uncached, a decoder of a
    // processor module installed), possibly after writing part of the
    // rows: the caller then computes the rectangle the ordinary way.
    bool copyResidentRgb32(int32_t level, const KsRect& rect, uint32_t* words, ptrdiff_t stride,
                           KsCalcStatus& status, KsReadLocker& lock);

    // --- Overrides of the raster ---------------------------------------------

    void invalidate(KsReadLocker& lock) override;
    KsPointF mapPointToSource(const KsPointF& point, KsReadLocker& lock) override;
    KsPointF mapPointFromSource(const KsPointF& point, KsReadLocker& lock) override;
    void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock) override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    KsRect sourceRect(KsRaster* source, const KsRect& rect) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    void sourceChanged(KsReadLocker& lock) override;
    void regionsInvalidated(const QList<KsRect>& rects, KsReadLocker& lock) override;
    void updateDimensions(KsReadLocker& lock) override;

signals:
    // Rectangles of this raster's level-0 pixels.
    void regionsInvalidated(QList<KsRect> rects);
    void dimensionsChanged();
    void orientationChanged();

private:
    // Pixels of one band of a computed rectangle.
    static constexpr int32_t kBandPixels = 4096;

    // x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5].
    using Map = float[6];

    void updateMaps();
    void applyOrientation(KsWriteLocker& lock);
    void checkCode(int32_t code, const char* operation) const;
    KsRect wholeLevelZero() const;
    static KsRect mapRect(const Map& map, const KsRect& rect, int32_t level);
    static KsPointF mapPoint(const Map& map, const KsPointF& point);

    int32_t m_orientation = 0;
    // From the source to this raster (A) and back (B).
    Map m_fromSource = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    Map m_toSource = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
};
