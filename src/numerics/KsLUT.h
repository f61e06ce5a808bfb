#pragma once

#include "numerics/KsMathSolve.h"

#include <cstdint>
#include <vector>

class KsByteStream;
class KsVLUT;

// One-dimensional table of values on a uniform grid, evaluated by linear
// or natural-cubic-spline interpolation. A table that is evaluated has at
// least two entries.
//
// Evaluation of a spline table computes the second derivatives on first
// use, so a shared spline table is evaluated once before it is shared.
class KsLUT
{
public:
    KsLUT() = default;

    void init(float x0, float x1, int count);
    // Becomes v resampled at count grid points over its x range.
    void resampleFrom(const KsVLUT& v, int count);

    int size() const { return m_count; }
    float x(int i) const { return m_x[i]; }
    float y(int i) const { return m_y[i]; }
    float firstX() const { return m_x[0]; }
    float lastX() const { return m_x[m_count - 1]; }
    void setY(int i, float v);
    void scaleY(float f);
    float minY() const;
    float maxY() const;
    void setSpline(bool on) { m_spline = on; }
    bool spline() const { return m_spline; }
    bool isStrictlyIncreasing() const;
    // The index of the grid interval that holds x (at most size() - 2).
    int gridIndex(float x) const;
    // Becomes t * a + (1 - t) * b entry by entry; b has a's size.
    void blend(const KsLUT& a, const KsLUT& b, float t);

    // Inside the table; x at or beyond an end gives that end's value.
    float operator()(float x) const;
    void apply(const float* in, float* out, int n) const;
    // Linear extrapolation beyond both ends, with true divisions.
    float evalExtrapolated(float x) const;
    float evalExtrapolatedAbove(float x) const;
    void applyExtrapolatedAbove(const float* in, float* work, float* out, int n) const;
    float evalExtrapolatedBelow(float x) const;

    // What a vector form needs to evaluate the table as operator() and
    // evalExtrapolatedAbove do; a spline table is prepared first. Valid
    // while the table is not changed.
    struct Terms
    {
        const float* y;
        const float* d2;
        bool spline;
        float x0, invStep, clampLimit, lastInterval, stepSquaredOver6;
        // The top point, the last interval's rise and 1 / its width.
        float xTop, yTop, dyTop, slopeScale;
    };
    Terms terms() const;
    // The x at which the table reaches the target (negative targets count
    // as 0), by the root finder.
    float inverse(float target, float tolerance) const;

    // Tagged object form (type 10006): the values as floats, or compact as
    // half floats. Reading refuses tables of fewer than two entries.
    void write(KsByteStream& stream, bool compact) const;
    void read(KsByteStream& stream);

    // The most entries a stored table may declare.
    static constexpr int kMaxStoredCount = 1 << 20;

private:
    void prepareSpline() const;
    // Position of x in grid units, clamped to [0, clampLimit]; NaN gives
    // clampLimit.
    float position(float x) const;
    float interpolate(float p) const;
    float slopeAboveScale() const;

    bool m_spline = false;
    mutable bool m_prepared = false;
    std::vector<float> m_x;
    std::vector<float> m_y;
    mutable std::vector<float> m_d2;
    int32_t m_count = 0;
    // The top grid position, count - 1, so that the top value is reached.
    float m_clampLimit = 0.0f;
    float m_step = 1.0f;
    float m_stepSquaredOver6 = 1.0f;
    float m_invStep = 1.0f;
};

// The whole groups of eight of apply and applyExtrapolatedAbove on AVX2,
// each sample as the scalar form gives it; return the first sample left
// over.
int ksLUTApplyAvx2(const KsLUT::Terms& t, const float* in, float* out, int n);
int ksLUTApplyExtrapolatedAboveAvx2(const KsLUT::Terms& t, const float* in, float* out, int n);

KsByteStream& operator<<(KsByteStream& stream, const KsLUT& lut);
KsByteStream& operator>>(KsByteStream& stream, KsLUT& lut);

// The table as a function for the root finder, extrapolated linearly on
// both sides.
class LUTInvertFunc : public KsMath::UnaryFunc
{
public:
    explicit LUTInvertFunc(const KsLUT* lut) : m_lut(lut) {}
    double evaluate(double x) const override { return m_lut->evalExtrapolated(static_cast<float>(x)); }

private:
    const KsLUT* m_lut;
};
