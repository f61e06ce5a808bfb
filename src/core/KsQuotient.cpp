/*
 * Divides the second argument by the first in float, so the integers 4 and 10 give 2.5, not 2.
 */
#include "core/KsQuotient.h"

#include <limits>

float ksQuotient(int first, int second)
{
    return first == 0 ? std::numeric_limits<float>::max() : float(second) / float(first);
}

float ksQuotient(float first, float second)
{
    return first == 0.0f ? std::numeric_limits<float>::max() : second / first;
}
