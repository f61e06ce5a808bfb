/*
 * Supplies the sinc window and fills the kernel table on construction.
 */
#include "pixel/KsLanczosFilter.h"

#include "pixel/KsResampleMath.h"

KsLanczosFilter::KsLanczosFilter()
{
    buildTable();
}

float KsLanczosFilter::window(float x) const
{
    return ksSinc(x * inverseLobes());
}
