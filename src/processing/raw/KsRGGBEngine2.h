#pragma once

#include "numerics/KsMatrix.h"

// The second Bayer demosaicing engine, over the same four half-size raw
// planes as KsRGGBEngine.
class KsRGGBEngine2
{
public:
    // The colour matrix starts as the 3 x 3 identity divided by 256.
    KsRGGBEngine2();

private:
    KsMatrix m_matrix;
};
