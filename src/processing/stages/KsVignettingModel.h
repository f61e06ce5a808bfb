#pragma once

#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"

#include <QSharedData>
#include <QSharedDataPointer>

#include <cstdint>

class KsChunkyData;
struct KsCalcStatus;

// The curve V(r) = 1 / (1 + (r / h)^p)^2 - c r over the normalised radius
// r (1 at the corners).
struct KsVignettingCurve
{
    float h = 1.0f;
    float p = 2.0f;
    float c = 0.0f;

    float operator()(float r) const;
};

// Fits (h, p, c) so that V(1) = base and V passes near base^(1/3) at
// radius a and base^(2/3) at radius b (a <= b), by a quasi-random search.
KsVignettingCurve ksFitVignettingCurve(float a, float b, float base);

// The radial brightness gain of the vignetting stage: fitted to an inner
// radius, an outer radius and a corner falloff (below 1 lifts the corners
// by up to 1 / falloff, above 1 darkens them to 1 / falloff). Implicitly
// shared like KsDistortionModel.
class KsVignettingModel
{
public:
    KsVignettingModel();
    KsVignettingModel(const KsVignettingModel& other);
    KsVignettingModel& operator=(const KsVignettingModel& other);
    ~KsVignettingModel();

    void setImageSize(float width, float height);
    // Stores the smaller radius as the inner one. The falloff is clamped
    // into 0.0625 to 16; NaN counts as 1.
    void setVignetting(float r1, float r2, float falloff);

    float width() const { return d->width; }
    float height() const { return d->height; }
    float innerRadius() const { return d->r1; }
    float outerRadius() const { return d->r2; }
    float falloff() const { return d->falloff; }
    KsVignettingCurve curve() const { return d->curve; }
    bool isDirty() const { return d->dirty != 0; }

    void update();

    // Multiplies the colour channels of rect (buffer coordinates) of the
    // buffer, whose top-left pixel lies at level position origin, by the
    // gain; invScale is 1 / s of the level. Stops between rows when the
    // status is aborted.
    void apply(KsChunkyData& buffer, const KsPoint& origin, const KsRect& rect, float invScale,
               const KsCalcStatus& status) const;

private:
    struct Data : QSharedData
    {
        int32_t dirty = 1;
        float width = 0.0f;
        float height = 0.0f;
        float r1 = 0.55f;
        float r2 = 0.85f;
        float falloff = 1.0f;
        KsVignettingCurve curve;
    };


    QSharedDataPointer<Data> d;
};
