#pragma once

#include "numerics/KsPointF.h"

#include <QList>

class KsDistortionModel;
class KsRaster;
class KsReadLocker;

// Estimates of lens-correction values: the distortion from guide lines
// drawn along features that ought to be straight, the vignetting from the
// image itself. Both give the same result for the same input on every
// call.

using KsGuideLine = QList<KsPointF>;

// The straightness error of one guide line (full-resolution source
// pixels) under the model's radial inverse; the model must be updated.
float ksGuideLineError(const KsDistortionModel& model, const KsGuideLine& line);
float ksGuideLinesError(const KsDistortionModel& model, const QList<KsGuideLine>& lines);

struct KsDistortionCandidate
{
    float error = 1e38f;
    float fisheye = 0.0f;
    float first = 0.0f;
    float second = 0.0f;
};

KsDistortionCandidate ksSearchDistortionGrid(KsDistortionModel& model, const QList<KsGuideLine>& lines);
KsDistortionCandidate ksSearchDistortionRandom(KsDistortionModel& model, const QList<KsGuideLine>& lines);

// True when some line can tell distortions apart: three or more points,
// not all on one line through the image centre.
bool ksHasUsableGuideLine(const KsDistortionModel& model, const QList<KsGuideLine>& lines);

// Sets the best fisheye, first and second distortion in the model and
// updates it; returns true. Without a usable line the model is left as it
// was and the result is false.
bool ksFitDistortionToLines(KsDistortionModel& model, const QList<KsGuideLine>& lines);

// One block of the analysed image.
struct KsVignettingSample
{
    float dx = 0.0f;
    float dy = 0.0f;
    float r = 0.0f;
    float value = 0.0f;
    float logValue = 0.0f;
    float corrected = 0.0f;
};

using KsVignettingSamples = QList<KsVignettingSample>;

// Block medians of a one-plane image of w x h pixels (row stride in floats).
KsVignettingSamples ksCollectVignettingSamples(const float* plane, int w, int h, int stride);
KsVignettingSample ksBlockMedianSample(const float* plane, int stride, int x0, int y0, int s, int w, int h);
// Takes the linear brightness tilt out of the log values.
void ksRemoveIlluminationTilt(KsVignettingSamples& samples);
// Fitted log levels at the centre (samples up to the radius q) and at the
// corners (samples from q on); 1.0 without samples.
float ksFitCentreLevel(const KsVignettingSamples& samples, float q);
float ksFitCornerLevel(const KsVignettingSamples& samples, float q);
// The radius at which the fitted log level is v; 0.5 without samples.
float ksRadiusAtLevel(const KsVignettingSamples& samples, float v);
float ksVignettingResidual(const KsVignettingSamples& samples, float r1, float r2, float falloff);
// The estimate from samples (r1 <= r2, falloff <= 1); the defaults 0.55,
// 0.85 and 1 without samples.
void ksEstimateVignettingFromSamples(KsVignettingSamples samples, float& r1, float& r2, float& falloff);

// Computes the raster at a level about 512 pixels across and estimates the
// inner radius, outer radius and corner falloff from it. Errors of the
// computation propagate; the outputs are then unchanged.
void ksEstimateVignetting(KsRaster& raster, float& r1, float& r2, float& falloff, KsReadLocker& lock);
