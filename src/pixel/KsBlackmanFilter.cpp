/*
 * The table is built in this constructor because virtual calls made from the base constructor
 * would not reach this window.
 */
#include "pixel/KsBlackmanFilter.h"

#include <cmath>

KsBlackmanFilter::KsBlackmanFilter()
{
    buildTable();
}

float KsBlackmanFilter::window(float x) const
{
    const float u = x * inverseLobes();
    if (std::fabs(u) > 1.0f)
        return 0.0f;
    const float pi = 3.14159274f;
    return 0.42f + 0.5f * std::cos(pi * u) + 0.08f * std::cos(2.0f * pi * u);
}
