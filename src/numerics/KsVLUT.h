#pragma once

#include "numerics/KsMathSolve.h"
#include "numerics/KsPointF.h"

#include <QList>

#include <atomic>

class KsByteStream;
class KsLUT;

// Lookup table on freely placed, non-decreasing x positions, evaluated by
// linear or natural-cubic-spline interpolation. Evaluation needs at least
// two points. Tables may be evaluated from several threads; the lazy spline
// preparation is serialised and published only when complete. Changing a
// table while another thread evaluates it is not allowed.
class KsVLUT
{
public:
    KsVLUT() = default;
    KsVLUT(const KsVLUT& other);
    KsVLUT& operator=(const KsVLUT& other);
    ~KsVLUT() = default;

    void clear();
    // Keeps x sorted; a point at an existing x goes after it.
    void addPoint(float x, float y);
    void setX(int i, float v);
    void setY(int i, float v);
    void scaleY(float f);

    int size() const { return m_x.size(); }
    float x(int i) const { return m_x.at(i); }
    float y(int i) const { return m_y.at(i); }
    float firstX() const { return m_x.first(); }
    float lastX() const { return m_x.last(); }
    float minY() const;
    float maxY() const;
    bool spline() const { return m_spline; }
    void setSpline(bool on) { m_spline = on; }
    int intervalIndex(float x) const;
    bool isStrictlyIncreasing() const;

    // Below the first point y[0], above the last y[n - 1]; NaN gives NaN.
    float operator()(float x) const;
    void apply(const float* in, float* out, int n) const;
    float evalExtrapolated(float x) const;
    float evalExtrapolatedAbove(float x) const;
    float evalExtrapolatedBelow(float x) const;
    float inverse(float target, float tolerance) const;

    void fromLUT(const KsLUT& lut);
    // A straight line of slope contrast through (0.5, 0.5) below 1, else an
    // S-curve with that slope in the middle, a toe and a shoulder.
    void makeContrastCurve(float contrast, float lowerRange, float upperRange);
    void makeShoulderCurve(float gain, float knee);
    // Where the toe, and where the shoulder, of the contrast curve join its
    // middle.
    static KsPointF contrastLowerJoin(float contrast, float lowerRange);
    static KsPointF contrastUpperJoin(float contrast, float upperRange);

    // Tagged object form (type 10007). Reading throws KsEx when x and y
    // differ in length or the x positions are not strictly increasing.
    void write(KsByteStream& stream) const;
    void readFromStream(KsByteStream& stream);

private:
    void prepareSpline() const;
    int searchInterval(float x) const;
    float slopeAbove(float x) const;
    float slopeBelow(float x) const;

    bool m_spline = false;
    mutable std::atomic<bool> m_prepared{false};
    QList<float> m_x;
    QList<float> m_y;
    mutable QList<float> m_d2;
};

KsByteStream& operator<<(KsByteStream& stream, const KsVLUT& lut);
KsByteStream& operator>>(KsByteStream& stream, KsVLUT& lut);

// The table as a function for the root finder, extrapolated on both sides.
class VLUTInvertFunc : public KsMath::UnaryFunc
{
public:
    explicit VLUTInvertFunc(const KsVLUT* lut) : m_lut(lut) {}
    double evaluate(double x) const override { return m_lut->evalExtrapolated(static_cast<float>(x)); }

private:
    const KsVLUT* m_lut;
};
