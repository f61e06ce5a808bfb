#pragma once

#include "pixel/KsWindowedSincFilter.h"

// sinc windowed by 0.42 + 0.5 cos(pi u) + 0.08 cos(2 pi u), u = x / L.
class KsBlackmanFilter : public KsWindowedSincFilter
{
public:
    KsBlackmanFilter();
    float window(float x) const override;
};
