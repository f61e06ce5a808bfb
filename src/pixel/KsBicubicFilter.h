#pragma once

#include "pixel/KsLinearFilter.h"

// Keys' cubic convolution kernel with shape parameter a (-0.5 reproduces
// quadratics; the viewport zooms with -0.75). Support 2.
class KsBicubicFilter : public KsLinearFilter
{
public:
    explicit KsBicubicFilter(float shape = -0.5f) : m_shape(shape) {}

    void setShape(float shape) { m_shape = shape; }
    float shape() const { return m_shape; }

    int support() const override { return 2; }
    float kernel(float x) const override;
    // kernel(x + 1), kernel(x), kernel(1 - x), kernel(2 - x) for the samples
    // -1, 0, +1, +2; they sum to 1 without normalising.
    int weights(float x, float* out) const override;

    // The process-wide kernel of shape -0.75 that the viewport builds its
    // zoom taps from; created on first use, destroyed at exit.
    static const KsBicubicFilter& viewportFilter();

private:
    float m_shape;
};
