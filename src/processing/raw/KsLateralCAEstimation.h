#pragma once

// Automatic measurement of lateral chromatic aberration from image
// content. Edges that run across the radius are found tile by tile; at the
// strongest of them the radial shift of the red or blue plane against
// green is searched over -3 .. 3 pixels in steps of 0.1; a linear or cubic
// radial curve is fitted to the shifts by least absolute deviations.
// Every call allocates its own buffers and works on the caller's lists.

#include "core/KsRefPtr.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"
#include "processing/raw/KsLateralCAFeature.h"

#include <QList>

#include <cstdint>
#include <functional>

class KsPixelRaster;
class KsRaster;
class KsReadLocker;
class KsStatus;

using KsPlanarRef = KsRefPtr<KsPlanarData>;
using KsLateralCAFeatures = QList<KsLateralCAFeature>;

// Reads a rectangle of the source as four level-0 planes, edges
// replicated.
using KsCAPlanarReader = std::function<KsPlanarRef(const KsRect& rect)>;

// --- Entry points -----------------------------------------------------------

// Empties both lists, then fills them with the selected and measured
// features of the raster's planes 0, 1 and 2; a raster that develops a
// sensor mosaic (a demosaic stage) is measured on that mosaic's raw planes
// instead, as ksMeasureLateralCARaw does. With a status, progress runs
// over the collection's tiles and then the measured features (setRange
// and showProgress inside the caller's run, which this leaves open); when
// the status is cancelled the measurement stops after the tile or patch
// in hand and leaves both lists empty, and the caller tells the cancel
// from the status. Errors of the source pass through.
void ksMeasureLateralCA(KsRaster* raster, KsLateralCAFeatures& red, KsLateralCAFeatures& blue, KsStatus* status,
                        KsReadLocker& lock);
// The same for a raw source: the four half-size CFA planes of a Bayer
// raster, measured in full-size image coordinates (scale 2) on raw planes
// 0 (red), 1 (green of the even rows) and 3 (blue), with the status as
// above. KsEx for a descriptor that is no four-plane Bayer mosaic.
void ksMeasureLateralCARaw(KsRaster* raw, const KsRawInfo& info, KsLateralCAFeatures& red, KsLateralCAFeatures& blue,
                           KsStatus* status, KsReadLocker& lock);
// The same over a pixel raster, planes 0, 1 and 2.
void ksMeasureLateralCAFromPixels(const KsPixelRaster& pixels, KsLateralCAFeatures& red, KsLateralCAFeatures& blue,
                                  const KsReadLocker& lock);

// Fits one list about the centre (cx, cy). out receives the colour plane's
// radial displacement against green, in image pixels and positive outward,
// at one, two and three thirds of the distance from the centre to the
// image corner (0, 0). Returns the residual ratio of the chosen model, or
// 1.0 with zero outputs when no correction is to be made.
float ksFitLateralCA(const KsLateralCAFeatures& features, float cx, float cy, float out[3]);

// --- The steps --------------------------------------------------------------

// The model choice from the linear and the cubic fit: both ratios above
// 0.93 cancel; the cubic model wins when its ratio is below 0.95 times the
// linear one; an output beyond +-5 pixels, or anything not finite,
// cancels. Returns the chosen ratio, 1.0 when cancelled (outputs 0).
float ksChooseLateralCAModel(float linearRatio, const float linear[3], float cubicRatio, const float cubic[3],
                             float out[3]);
// The robust fit of one model: regressors (r, 0, 0) or (r, r^2, r^3) of the
// distance r to the centre, response the shift. out[k] = -prediction at
// (k + 1) / 3 of the corner radius; returns the residual ratio. A failed
// regression gives zeros and ratio 0.
float ksFitLateralCAModel(const KsLateralCAFeatures& features, float cx, float cy, bool cubic, float out[3]);

// Cuts the interior [8, W - 8) x [8, H - 8) into tiles of 512 grown by 8,
// detects in each and keeps the strongest features. planes are the three
// source planes used as red, green and blue; scale multiplies source into
// image coordinates.
void ksCollectCAFeatures(const KsCAPlanarReader& reader, int32_t width, int32_t height, const int32_t planes[3],
                         int32_t scale, KsLateralCAFeatures& red, KsLateralCAFeatures& blue);
// One tile: one red and one blue feature per block. origin is the tile's
// top-left corner, centre the detection centre in source coordinates.
void ksDetectCAFeatures(const KsPlanarRef& tile, const int32_t planes[3], const KsPoint& origin,
                        const KsPointF& centre, int32_t scale, KsLateralCAFeatures& red, KsLateralCAFeatures& blue);
// Sorts by score, strongest first, and keeps the features that together
// make up 99 percent of the total score.
void ksSelectStrongFeatures(KsLateralCAFeatures& features);

// The three strength maps of a patch (red, green, blue planes in
// planes 0 .. 2, already in the cube-root or square-root scale):
// smoothed, differentiated and weighted radially.
KsPlanarRef ksPatchStrength(const KsPlanarRef& patch, const KsPointF& origin, const KsPointF& centre);
// The 61-step shift search of one feature on a 32 x 32 strength patch,
// for colour 0 (red) or 2 (blue) against plane 1 (green).
void ksMeasureFeatureShift(KsLateralCAFeature& feature, const KsPlanarRef& strength, int32_t colour);
// Reads the feature's 32 x 32 patch from an RGB source of the given size
// and measures its shift.
void ksMeasureFeatureShiftRGB(const KsCAPlanarReader& reader, int32_t width, int32_t height,
                              KsLateralCAFeature& feature, int32_t colour);
// Reads the feature's 16 x 16 raw patch (raw plane coordinates), brings it
// to the square-root scale, demosaics it into 32 x 32 and measures.
// rawWidth and rawHeight are the raw planes' size.
void ksMeasureRawFeatureShift(const KsCAPlanarReader& reader, const KsRawInfo& info, int32_t rawWidth,
                              int32_t rawHeight, KsLateralCAFeature& feature, int32_t colour);
// Pearson correlation of the colour plane's window at integer positions
// with the green plane sampled bilinearly at the same positions plus
// e x direction.
float ksShiftedCorrelation(const KsPlanarRef& strength, int32_t colour, const KsRect& window,
                           const KsPointF& direction, float e);

// Mean of plane p over a window, and the first position of its maximum
// in row order.
float ksWindowMean(const KsPlanarData& plane, int32_t p, const KsRect& window);
KsPoint ksWindowArgMax(const KsPlanarData& plane, int32_t p, const KsRect& window);
