#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsRawInfo.h"
#include "pixel/KsPlanarData.h"
#include "processing/raw/KsCAResampleRow.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

#include <cstdint>


// Lateral chromatic-aberration correction by radial resampling of the red
// and blue planes. The setting is three radial shifts per colour, in
// full-resolution pixels and positive outward, at one, two and three thirds
// of the half diagonal R; a shift moves the colour's content onto the
// green content. From them come, per colour, a forward map (colour radius
// to the radius where its content belongs) and its inverse, the sampling
// map, each (c0, c1, c2) standing for r -> r (c0 + c1 r + c2 r^2) about the
// image centre ((W - 1) / 2, (H - 1) / 2). All three planes are enlarged by
// one factor E >= 1 so that no sample at the frame's edge midpoints and
// corners comes from outside the frame.
//
// A value type over a counted record: copies share the record until one of
// them changes it (every setter and update detach first). A record is not
// locked: each thread works through its own handle. The maps are refitted
// lazily, by sourceRect, correct and correctRaw, after a change.
class KsLateralCACorrector
{
public:
    // The smallest source the resampling's neighbourhoods fit in.
    static constexpr int32_t kMinSourceWidth = 7;
    static constexpr int32_t kMinSourceHeight = 4;

    struct Map
    {
        float c0 = 1.0f;
        float c1 = 0.0f;
        float c2 = 0.0f;

        // The magnification at radius r.
        float at(float r) const { return c0 + c1 * r + c2 * r * r; }
    };

    // The same as create.
    KsLateralCACorrector();
    KsLateralCACorrector(const KsLateralCACorrector& other);
    KsLateralCACorrector& operator=(const KsLateralCACorrector& other);
    ~KsLateralCACorrector();

    // A new record: size 0, shifts 0, both colours multizoned, fill pixel
    // (32, 32, 32, 256), identity maps, stale.
    static KsLateralCACorrector create();

    // Each marks the maps stale only when a value changes.
    void setSize(float width, float height);
    void setShifts(const float red[3], const float blue[3]);
    // 0: one uniform magnification from the outermost shift; otherwise a
    // cubic radial map through all three shifts.
    void setMultizoned(int32_t red, int32_t blue);
    void setFillPixel(const KsPixel& pixel);

    // Refits the maps and clears the stale flag. A colour whose shifts
    // cannot give a sound map (size 0, a shifted radius at or below 0, a
    // non-finite shift, a regression that fails) gets the identity.
    void update();

    // The source rectangle that a destination rectangle needs at a scale
    // (full-resolution pixels per buffer pixel): 15 image pixels plus one
    // buffer pixel on every side, widened to even corners.
    KsRect sourceRect(const KsRect& rect, int32_t scale);

    // Resamples planes 0 (red), 1 (green) and 2 (blue) of src into dst over
    // rect (destination coordinates); everything else of the three planes
    // gets the fill value. A fourth destination plane receives the
    // source's fourth plane over rect, or 256 everywhere when the source
    // has three planes. Origins are the positions of the buffers' pixel
    // (0, 0) at the scale. KsEx, before anything is written, for fewer
    // than three planes, a rectangle outside dst, a scale below 1 or a
    // source smaller than 7 x 4.
    void correct(const KsPlanarRef& src, const KsPoint& srcOrigin, KsPlanarRef& dst, const KsPoint& dstOrigin,
                 const KsRect& rect, int32_t scale);

    // The same into interleaved pixels: R, G and B are planes 0 to 2 and
    // alpha the fourth, and every pixel of dst outside rect gets the fill
    // value in R, G and B and the fill pixel's alpha. The results inside
    // rect are those of the planar form.
    void correct(const KsPlanarRef& src, const KsPoint& srcOrigin, KsRefPtr<KsChunkyData>& dst,
                 const KsPoint& dstOrigin, const KsRect& rect, int32_t scale);

    // The level pixels (the image at the scale) that correct reads for a
    // destination rectangle of level pixels: every group's position lies
    // within the maps' largest displacement over the rectangle's radii,
    // and a group reads one pixel before to five after it and one row
    // above to two below. Maps without a finite bound give an unbounded
    // rectangle, an empty rectangle an empty one.
    KsRect readRect(const KsRect& rect, int32_t scale);

    // The same for the four half-size CFA planes of a Bayer mosaic (red,
    // green of the even rows, green of the odd rows, blue); origins and
    // rect are half-size. The source planes are left in the cube-root
    // scale 256 cbrt(v / 256), red and blue only where they are read:
    // callers pass a scratch copy. KsEx, before
    // anything is written, for a descriptor that is no four-plane Bayer
    // pattern, fewer than four planes, a rectangle outside dst or a source
    // smaller than 4 x 2.
    void correctRaw(KsPlanarRef& src, const KsPoint& srcOrigin, const KsRawInfo& info, KsPlanarRef& dst,
                    const KsPoint& dstOrigin, const KsRect& rect);

    float width() const;
    float height() const;
    bool isStale() const;
    KsPixel fillPixel() const;
    Map redForward() const;
    Map blueForward() const;
    float greenForwardScale() const;
    Map redSampling() const;
    Map blueSampling() const;
    float greenSamplingScale() const;

private:
    class Record;

    // What one row resampling reads: a source plane, its origin and the
    // map with its centre and scale.
    using RowSource = KsCARowSource;

    explicit KsLateralCACorrector(Record* record);
    void detach();
    void ensureMaps();
    RowSource rowSource(const KsPlanarData& plane, int32_t index, const KsPoint& origin, const Map& map,
                        float scale) const;

    // Row y of a destination plane, columns [x0, x1), in groups of four
    // sharing one source position; the rest of the row gets fill.
    static void resampleRow(const RowSource& src, float* dst, int32_t dstWidth, int32_t y, const KsPoint& dstOrigin,
                            int32_t x0, int32_t x1, float fill);
    // The rows of one CFA colour: each full-size row of its parity inside
    // the doubled rectangle is resampled into scratch and every second
    // sample, from the colour's column, stored into the half-size plane,
    // back to linear inside rect.
    static void resampleCfaRows(const RowSource& src, int32_t rowParity, int32_t column, KsPlanarData& dst,
                                int32_t plane, const KsPoint& dstOrigin, const KsRect& rect, float* scratch,
                                float fill);

    KsRefPtr<Record> d;
};
