#pragma once

#include <cstdint>

// Maps between integer slider steps and parameter values.
class KsStepFunc
{
public:
    virtual ~KsStepFunc() = default;
    virtual int stepFromValue(float value) const = 0;
    virtual float valueFromStep(int step) const = 0;
    // A new object of the same kind and settings, owned by the caller.
    virtual KsStepFunc* clone() const = 0;
    // Same class and equal defining fields (exact float comparison).
    virtual bool equals(const KsStepFunc& other) const = 0;
};

// Evenly spaced values; both ends land on whole multiples of the step.
class KsLinearStepFunc : public KsStepFunc
{
public:
    KsLinearStepFunc(float min, float max, float step);
    int stepFromValue(float value) const override;
    float valueFromStep(int step) const override;
    KsStepFunc* clone() const override;
    bool equals(const KsStepFunc& other) const override;

    float minValue;
    float maxValue;
    float stepSize;
};

// Unit steps up to linearMax, then a geometric progression of the base.
class KsGeometricStepFunc : public KsStepFunc
{
public:
    KsGeometricStepFunc(float min, float linearMaxValue, float max, float baseValue);
    int stepFromValue(float value) const override;
    float valueFromStep(int step) const override;
    KsStepFunc* clone() const override;
    bool equals(const KsStepFunc& other) const override;

    float minValue;
    float linearMax;
    float maxValue;
    float base;
    int32_t linearSteps;
};

// Angles on a circle; a range that crosses 0 degrees is unrolled.
class KsDegreeStepFunc : public KsStepFunc
{
public:
    KsDegreeStepFunc(float min, float max, float step);
    int stepFromValue(float value) const override;
    float valueFromStep(int step) const override;
    KsStepFunc* clone() const override;
    bool equals(const KsStepFunc& other) const override;

    float minValue;
    float maxValue;
    float stepSize;
};

// Distances spaced by a constant ratio, snapped to readable values; the
// far end stands for infinity.
class KsFocusDistanceStepFunc : public KsStepFunc
{
public:
    KsFocusDistanceStepFunc(float nearDistance, float farDistance, int32_t count);
    int stepFromValue(float value) const override;
    float valueFromStep(int step) const override;
    KsStepFunc* clone() const override;
    bool equals(const KsStepFunc& other) const override;

    float nearValue;
    float farValue;
    float ratio;
    int32_t stepCount;
};
