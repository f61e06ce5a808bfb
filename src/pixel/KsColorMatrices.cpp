/*
 * Holds four fixed 3 x 3 colour matrices and hands each out by reference from a function-local
 * static, which is constructed from its coefficient array on the first call. A start-up constant
 * calls all four accessors, so calls after start-up find finished objects. A matrix and its
 * inverse must be edited together, since nothing here derives one from the other.
 */
#include "pixel/KsColorMatrices.h"

namespace {

// The second row sums to 1/256 (0.0011251563 + 0.0027807578 + 0.00000034 = 0.00390625), so RGB
// 256, 256, 256 gives Y = 1.
const float kWorkingToXYZ[] = {0.003115918f, 0.0005280938f, 0.00012247422f, 0.0011251563f, 0.0027807578f,
                               3.359375e-07f, 0.0f,          0.0f,           0.0032234765f};
const float kXYZToWorking[] = {344.56064f, -65.435646f, -13.08462f, -139.41734f, 386.09152f,
                               5.2569857f, 0.0f,        0.0f,       310.22336f};
const float kSRGBToXYZ[] = {0.412424f, 0.357579f, 0.180464f, 0.212656f, 0.715158f,
                            0.0721856f, 0.0193324f, 0.119193f, 0.950444f};
const float kXYZToSRGB[] = {3.24071f,   -1.53726f,  -0.498571f, -0.969258f, 1.87599f,
                            0.0415557f, 0.0556352f, -0.203996f, 1.05707f};

// Built on first use, and at the latest during static start-up below, so
// that a static initialiser of another unit may already use them.
const bool kBuiltAtStartUp = [] {
    ksWorkingToXYZ();
    ksXYZToWorking();
    ksLinearSRGBToXYZ();
    ksXYZToLinearSRGB();
    return true;
}();

} // namespace

KsMatrix ksWorkingToXYZMatrix() { return ksWorkingToXYZ(); }
KsMatrix ksXYZToWorkingMatrix() { return ksXYZToWorking(); }

const KsMatrix& ksWorkingToXYZ()
{
    static const KsMatrix m(kWorkingToXYZ, 3, 3);
    return m;
}

const KsMatrix& ksXYZToWorking()
{
    static const KsMatrix m(kXYZToWorking, 3, 3);
    return m;
}

const KsMatrix& ksLinearSRGBToXYZ()
{
    static const KsMatrix m(kSRGBToXYZ, 3, 3);
    return m;
}

const KsMatrix& ksXYZToLinearSRGB()
{
    static const KsMatrix m(kXYZToSRGB, 3, 3);
    return m;
}
