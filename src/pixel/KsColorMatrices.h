#pragma once

#include "numerics/KsMatrix.h"

// The constant colour matrices, built before main runs. A matrix maps a
// column vector v to M v.
//
// Internal linear RGB (0 to 256) to XYZ with the white at Y = 1: the ROMM
// RGB matrix divided by 256; and its inverse times 256.
KsMatrix ksWorkingToXYZMatrix();
KsMatrix ksXYZToWorkingMatrix();
const KsMatrix& ksWorkingToXYZ();
const KsMatrix& ksXYZToWorking();
// Linear sRGB on a 0 to 1 scale to XYZ (D65), and back.
const KsMatrix& ksLinearSRGBToXYZ();
const KsMatrix& ksXYZToLinearSRGB();

// Applies a 3 x 3 matrix to the first three floats of a record in place.
template <typename Record>
void ksApplyMatrix3(const KsMatrix& m, Record& record)
{
    float* v = reinterpret_cast<float*>(&record);
    m.map3(v, v);
}
