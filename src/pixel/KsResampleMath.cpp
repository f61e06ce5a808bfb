#include "pixel/KsResampleMath.h"

#include "pixel/KsRowKernels.h"

#include <cmath>

float ksSinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    const float t = 3.14159274f * x;
    return std::sin(t) * ksFastReciprocal(t);
}

double ksBesselI0(double z)
{
    const double q = z * z / 4.0;
    double sum = 1.0;
    double term = 1.0;
    // The terms fall once k^2 exceeds q, so the loop always ends.
    for (int k = 1; k < 1000; ++k) {
        term *= q / (double(k) * double(k));
        if (!(term > 1e-6))
            break;
        sum += term;
    }
    return sum;
}
