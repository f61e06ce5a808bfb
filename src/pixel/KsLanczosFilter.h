#pragma once

#include "pixel/KsWindowedSincFilter.h"

// sinc windowed by sinc(x / L).
class KsLanczosFilter : public KsWindowedSincFilter
{
public:
    KsLanczosFilter();
    float window(float x) const override;
};
