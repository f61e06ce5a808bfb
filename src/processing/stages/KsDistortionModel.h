#pragma once

#include "numerics/KsMatrix.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "pixel/KsPixel.h"

#include <QSharedData>
#include <QSharedDataPointer>

#include <cstdint>

class KsChunkyData;
struct KsCalcStatus;

// Lens distortion (with an optional fisheye term), rotation and two-axis
// perspective of the geometry stage, plus an automatic zoom. Maps points
// and rectangles between the stage's output and its source and resamples
// source pixels into output tiles.
//
// An implicitly shared value: copies share one record, every setter first
// takes a private copy when the record is shared. A copy, once taken, may
// be read on any thread without a lock.
//
// Centred points are full-resolution source positions relative to the
// centre ((width - 1) / 2, (height - 1) / 2). Level points become
// full-resolution points when multiplied by the level factor s.
class KsDistortionModel
{
public:
    KsDistortionModel();
    KsDistortionModel(const KsDistortionModel& other);
    KsDistortionModel& operator=(const KsDistortionModel& other);
    ~KsDistortionModel();

    // Throws KsEx when either is below 1 (or not a number).
    void setImageSize(float width, float height);
    void setLensDistortion(float fisheye, float first, float second);
    void setRotation(float degrees);
    void setHorizPerspective(float value);
    void setVertPerspective(float value);
    void setFillPixel(const KsPixel& pixel);

    float fisheye() const { return d->fisheye; }
    float distortion1() const { return d->first; }
    float distortion2() const { return d->second; }
    float width() const { return d->width; }
    float height() const { return d->height; }
    float rotation() const { return d->rotation; }
    float horizPerspective() const { return d->horizPerspective; }
    float vertPerspective() const { return d->vertPerspective; }
    KsPixel fillPixel() const { return d->fill; }
    float k1() const { return d->k1; }
    float k2() const { return d->k2; }
    float zoom() const { return d->zoom; }
    float maxRadius() const { return d->maxRadius; }
    bool isDirty() const { return d->dirty != 0; }

    // Builds the matrices, fits the inverse, chooses the zoom and the
    // maximum radius when dirty; otherwise does nothing.
    void update();

    // Centred output point to centred source point.
    KsPointF applyDistortion(float x, float y) const;
    // Centred source point to centred output point (approximate inverse).
    KsPointF removeDistortion(float x, float y) const;
    // applyDistortion over n points in place, four at a time, as the warp
    // uses it: beyond the maximum radius a point is returned unchanged,
    // without the zoom.
    void applyDistortionRow(float* x, float* y, int n) const;

    // Level points. A point behind the perspective horizon, or one whose
    // mapping is not finite, gives (NaN, NaN).
    KsPointF mapToSource(const KsPointF& p, float s) const;
    KsPointF mapFromSource(const KsPointF& p, float s) const;
    // The bounding box of the mapped border of the rectangle (points every
    // few pixels along each edge), grown by 10 pixels. Empty when no border
    // point maps.
    KsRect mapRectToSource(const KsRect& rect, float s) const;
    KsRect mapRectFromSource(const KsRect& rect, float s) const;

    // Fills the output tile (origin at level position outOrigin) from the
    // source buffer (origin srcOrigin) by clamped bicubic resampling; the
    // fill pixel where the source has no data. Returns at once, between
    // rows, when the status is aborted.
    void warp(const KsChunkyData& source, const KsPoint& srcOrigin, KsChunkyData& output, const KsPoint& outOrigin,
              float s, const KsCalcStatus& status) const;

    // Four-channel cubic-convolution sample at (i, j) + (fx, fy), each
    // channel clamped to the range of the four nearest pixels. (i, j) must
    // have one pixel before and two after it in both directions.
    static KsPixel bicubicSample(const KsChunkyData& source, int i, int j, float fx, float fy);
    static KsPixel bilinearSample(const KsChunkyData& source, int i, int j, float fx, float fy);

    // How many updates found the model dirty and refitted, over the process.
    static uint64_t refitCount();

private:
    struct Data : QSharedData
    {
        int32_t dirty = 1;
        float width = 0.0f;
        float height = 0.0f;
        float rotation = 0.0f;
        float horizPerspective = 0.0f;
        float vertPerspective = 0.0f;
        float fisheye = 0.0f;
        float first = 0.0f;
        float second = 0.0f;
        KsPixel fill{32.0f, 32.0f, 32.0f, 256.0f};
        float k1 = 0.0f;
        float k2 = 0.0f;
        float maxRadius = 999.0f;
        float q[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        float radiusNorm = 1.0f;
        float invRadiusNorm = 1.0f;
        float zoom = 1.0f;
        float invZoom = 1.0f;
        KsMatrix g = KsMatrix::identity(3, 3);
        KsMatrix gInv = KsMatrix::identity(3, 3);
    };

    void buildMatrices();
    void fitInverse();
    void chooseZoom();
    void findMaxRadius();
    // applyDistortion's radial part on an already zoomed point.
    KsPointF distortZoomed(float x, float y) const;
    // Centred undistorted point of a full-resolution output point; false
    // behind the horizon or when not finite.
    bool outputToCentred(float X, float Y, float& x, float& y) const;
    void warpRow(const KsChunkyData& source, const KsPoint& srcOrigin, KsPixel* out, int width, int outX, int outY,
                 float s, float* sx, float* sy) const;

    QSharedDataPointer<Data> d;
};
