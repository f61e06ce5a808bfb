#pragma once

#include "pixel/KsWindowedSincFilter.h"

// sinc windowed by I0(beta sqrt(1 - u^2)) / I0(beta), u = x / L; beta 4.
class KsKaiserFilter : public KsWindowedSincFilter
{
public:
    KsKaiserFilter();

    // Stores beta and 1 / I0(beta) and rebuilds the table.
    void setBeta(float beta);
    float beta() const { return m_beta; }
    float window(float x) const override;

private:
    float m_beta = 4.0f;
    float m_inverseI0Beta;
};
