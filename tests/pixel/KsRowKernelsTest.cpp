/*
 * Holds the row kernels to one rule: each vector path must give what the scalar form gives, for
 * any length and start. A table wraps every kernel in a common signature, and one test runs the
 * table over lengths, offsets and paths, comparing whole buffers so that writes outside the row
 * show up too. The selected path is shared state, so tests change it through a scope object that
 * puts the old one back. The remaining tests pin down values worked out by hand: floors, NaN
 * handling, rounding, edge treatment and the four-row forms.
 */
#include "numerics/KsFastLogExp.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Long enough for several vector blocks plus a tail: 67 is eight blocks of eight and three
// elements over.
constexpr int kMaxLength = 67;
// With offset 3 and length 67 a row covers indices 27 to 93 of 115, which leaves 21 untouched
// elements behind it.
constexpr int kSlack = 24; // room for offsets, window reads and overrun guards
// Lies far outside the random input range of -20 to 300, so an overwritten guard is easy to
// recognise in a failure message.
constexpr float kGuard = -12345.0f;

// Input rows with ordinary values and the special ones that expose a body
// and a tail that disagree: NaN, infinities, signed zeros, tiny, negative.
struct Inputs
{
    std::vector<float> f[4];
    std::vector<uint8_t> u8;
    std::vector<uint16_t> u16;
    std::vector<uint32_t> u32;

    Inputs()
    {
        // The fixed seed repeats the same rows from run to run, so a failure named by kernel,
        // length and offset can be reproduced.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> value(-20.0f, 300.0f);
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f, 1e-38f,
                                  std::numeric_limits<float>::infinity(), -3.5f, 256.0f, 1.0f};
        const int size = kMaxLength + 2 * kSlack;
        for (auto& row : f) {
            // About one element in seven is a special value, some 16 in a row of 115, so they fall
            // in vector bodies as well as tails.
            row.resize(size);
            for (int i = 0; i < size; ++i)
                row[i] = (rng() % 7 == 0) ? specials[rng() % 8] : value(rng);
        }
        for (int i = 0; i < size; ++i) {
            u8.push_back(uint8_t(rng()));
            u16.push_back(uint16_t(rng()));
            u32.push_back(uint32_t(rng()));
        }
    }
};

struct Outputs
{
    std::vector<float> f[3];
    std::vector<uint16_t> u16;
    std::vector<uint32_t> u32;
    // Results that are returned rather than written to a row go here, so that they are compared
    // along with the rows.
    std::vector<uint64_t> scalars;

    Outputs()
    {
        // Every element starts as a guard, including those of rows a kernel never touches; such
        // rows then compare equal by themselves.
        for (auto& row : f)
            row.assign(kMaxLength + 2 * kSlack, kGuard);
        u16.assign(kMaxLength + 2 * kSlack, 0xBEEF);
        u32.assign(kMaxLength + 2 * kSlack, 0xDEADBEEF);
    }
};

// NaN is unequal to itself, so two NaNs need their own test. Zeros of either sign count as equal
// here.
bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// One kernel applied to rows that start `offset` floats into the buffers.
using KernelRun = std::function<void(const Inputs&, Outputs&, int n, int offset)>;
// The name goes into the failure message; the run function hides each kernel's own argument list
// behind the row length and offset.
struct KernelCase
{
    const char* name;
    KernelRun run;
};

// Both macros rely on the parameter names in, out and off of the lambdas below. The offset counts
// floats, so offsets 1 to 3 start a row away from a 16-byte boundary whenever offset 0 is on one.
#define IN(k) (in.f[k].data() + kSlack + off)
#define OUT(k) (out.f[k].data() + kSlack + off)

const float kWeights[4] = {0.25f, -1.5f, 3.0f, 0.125f};
// Twelve entries let one table serve the 3 by 4 transforms as well as the 3 by 3 one.
const float kMatrix[12] = {0.9f, 0.2f, -0.1f, 0.05f, -0.3f, 1.1f, 0.2f, 2.0f, 0.01f, -0.02f, 1.0f, -4.0f};

const std::vector<KernelCase>& kernelCases()
{
    // Built on the first call and kept, so callers may hold the reference. The lambdas capture
    // nothing; all they use comes in as arguments.
    static const std::vector<KernelCase> cases = {
        {"CopyWords", [](const Inputs& in, Outputs& out, int n, int off) {
             ksCopyWords(in.u32.data() + kSlack + off, out.u32.data() + kSlack + off, n); }},
        {"ReverseFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksReverseFloats(IN(0), OUT(0), n); }},
        {"FillWords", [](const Inputs&, Outputs& out, int n, int off) {
             ksFillWords(out.u32.data() + kSlack + off, 0x12345678u, n); }},
        {"FillFloats", [](const Inputs&, Outputs& out, int n, int off) { ksFillFloats(OUT(0), 3.25f, n); }},
        {"FillShorts", [](const Inputs&, Outputs& out, int n, int off) {
             ksFillShorts(out.u16.data() + kSlack + off, 0x1234, n); }},
        {"AllShortsEqual", [](const Inputs& in, Outputs& out, int n, int off) {
             // The extra element keeps the vector non-empty at n = 0. Flag and value are packed
             // into one number: a row of 77s gives 1 * 1000 + 77 = 1077, a mismatch leaves v at 1
             // and gives 1, and an empty row gives 1001.
             std::vector<uint16_t> row(n + 1, 77);
             uint16_t v = 1;
             out.scalars.push_back(ksAllShortsEqual(row.data(), v, n) * 1000 + v);
             // Changing only the last element catches a tail that is not compared. At n = 1 the
             // row is still uniform, and the result is 1078.
             if (n > 0)
                 row[n - 1] = 78;
             // The call before may have stored 77 in v, so it is reset to show whether this call
             // writes it.
             v = 1;
             out.scalars.push_back(ksAllShortsEqual(row.data(), v, n) * 1000 + v);
             v = 1;
             out.scalars.push_back(ksAllShortsEqual(in.u16.data() + kSlack + off, v, n) * 1000 + v); }},
        {"Average2x2Floats", [](const Inputs& in, Outputs& out, int n, int off) { ksAverage2x2Floats(IN(0), IN(1), OUT(0), n); }},
        {"Unpack8ToFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksUnpack8ToFloats(in.u8.data() + kSlack + off, OUT(0), n, 256.0f); }},
        {"Unpack16ToFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksUnpack16ToFloats(in.u16.data() + kSlack + off, OUT(0), n, 256.0f); }},
        {"Unpack8ToUnitFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksUnpack8ToUnitFloats(in.u8.data() + kSlack + off, OUT(0), n); }},
        {"Unpack16ToUnitFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksUnpack16ToUnitFloats(in.u16.data() + kSlack + off, OUT(0), n); }},
        {"PackFloatsTo16", [](const Inputs& in, Outputs& out, int n, int off) {
             ksPackFloatsTo16(IN(0), out.u16.data() + kSlack + off, n, 1.0f / 256.0f); }},
        {"ScaleFloatsToUnit", [](const Inputs& in, Outputs& out, int n, int off) { ksScaleFloatsToUnit(IN(0), OUT(0), n); }},
        {"HashWords", [](const Inputs& in, Outputs& out, int n, int off) {
             out.scalars.push_back(ksHashWords(in.u32.data() + kSlack + off, n));
             out.scalars.push_back(ksHashWordsSwapped(in.u32.data() + kSlack + off, n)); }},
        {"AverageFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksAverageFloats(IN(0), IN(1), OUT(0), n); }},
        {"AddFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksAddFloats(IN(0), IN(1), OUT(0), n); }},
        {"Add3Floats", [](const Inputs& in, Outputs& out, int n, int off) { ksAdd3Floats(IN(0), IN(1), IN(2), OUT(0), n); }},
        {"SubtractFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksSubtractFloats(IN(0), IN(1), OUT(0), n); }},
        {"MultiplyFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksMultiplyFloats(IN(0), IN(1), OUT(0), n); }},
        {"MultiplyAddFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             // This kernel adds to what the destination already holds, so the row is loaded with a
             // third input first. The copy stops at n to leave the guards alone.
             for (int i = 0; i < n; ++i)
                 OUT(0)[i] = IN(2)[i];
             ksMultiplyAddFloats(IN(0), IN(1), OUT(0), n); }},
        {"ScaleFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksScaleFloats(IN(0), 0.7f, OUT(0), n); }},
        {"OffsetFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksOffsetFloats(IN(0), -1.3f, OUT(0), n); }},
        {"ScaleOffsetFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksScaleOffsetFloats(IN(0), 0.7f, 2.5f, OUT(0), n); }},
        {"LerpFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksLerpFloats(IN(0), IN(1), 0.3f, OUT(0), n); }},
        {"WeightedSum3Floats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksWeightedSum3Floats(IN(0), IN(1), IN(2), OUT(0), n, kWeights); }},
        {"WeightedSum4Floats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksWeightedSum4Floats(IN(0), IN(1), IN(2), IN(3), OUT(0), n, kWeights); }},
        {"MaxFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksMaxFloats(IN(0), IN(1), OUT(0), n); }},
        {"MinFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksMinFloats(IN(0), IN(1), OUT(0), n); }},
        {"ClampFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksClampFloats(IN(0), 0.0f, 256.0f, OUT(0), n); }},
        {"SelectFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksSelectFloats(IN(0), IN(1), 50.0f, OUT(0), n); }},
        {"ThresholdFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksThresholdFloats(IN(0), 100.0f, OUT(0), n); }},
        {"AbsFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksAbsFloats(IN(0), OUT(0), n); }},
        {"SquareFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksSquareFloats(IN(0), OUT(0), n); }},
        {"CubeFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksCubeFloats(IN(0), OUT(0), n); }},
        {"SqrtFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksSqrtFloats(IN(0), OUT(0), n); }},
        {"SqrtFloatsEstimate", [](const Inputs& in, Outputs& out, int n, int off) { ksSqrtFloatsEstimate(IN(0), OUT(0), n); }},
        {"SqrtEncodeFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksSqrtEncodeFloats(IN(0), OUT(0), n); }},
        {"SqrtEncodeFloatsEstimate", [](const Inputs& in, Outputs& out, int n, int off) { ksSqrtEncodeFloatsEstimate(IN(0), OUT(0), n); }},
        {"SqrtDecodeFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksSqrtDecodeFloats(IN(0), OUT(0), n); }},
        {"CbrtEncodeFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksCbrtEncodeFloats(IN(0), OUT(0), n); }},
        {"CbrtDecodeFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksCbrtDecodeFloats(IN(0), OUT(0), n); }},
        {"CbrtFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksCbrtFloats(IN(0), OUT(0), n); }},
        {"DivideFloatsEstimate", [](const Inputs& in, Outputs& out, int n, int off) { ksDivideFloatsEstimate(IN(0), IN(1), OUT(0), n); }},
        {"DivideFloats", [](const Inputs& in, Outputs& out, int n, int off) { ksDivideFloats(IN(0), IN(1), 1e-3f, OUT(0), n); }},
        {"ReciprocalFloatsEstimate", [](const Inputs& in, Outputs& out, int n, int off) {
             ksReciprocalFloatsEstimate(IN(0), 0.5f, OUT(0), n); }},
        {"LogFloorFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksLogFloorFloats(IN(0), 1e-3f, OUT(0), n); }},
        {"LogOffsetFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksLogOffsetFloats(IN(0), 0.5f, OUT(0), n); }},
        {"ExpFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksExpFloats(IN(0), OUT(0), n); }},
        {"ExpOffsetFloats", [](const Inputs& in, Outputs& out, int n, int off) {
             ksExpOffsetFloats(IN(0), 2.0f, OUT(0), n); }},
        {"Transform3Planes", [](const Inputs& in, Outputs& out, int n, int off) {
             ksTransform3Planes(IN(0), IN(1), IN(2), OUT(0), OUT(1), OUT(2), n, kMatrix); }},
        {"Transform4To3Planes", [](const Inputs& in, Outputs& out, int n, int off) {
             ksTransform4To3Planes(IN(0), IN(1), IN(2), IN(3), OUT(0), OUT(1), OUT(2), n, kMatrix); }},
        {"AffineTransform3Planes", [](const Inputs& in, Outputs& out, int n, int off) {
             ksAffineTransform3Planes(IN(0), IN(1), IN(2), OUT(0), OUT(1), OUT(2), n, kMatrix); }},
        {"ForwardDifferences", [](const Inputs& in, Outputs& out, int n, int off) {
             ksForwardDifferences(IN(0), IN(1), OUT(0), OUT(1), n); }},
        {"GradientMagnitudeRow", [](const Inputs& in, Outputs& out, int n, int off) {
             ksGradientMagnitudeRow(IN(0), IN(1), OUT(0), n); }},
    };
    return cases;
}

// Whole buffers are compared, slack included, so a vector form that writes past its row fails even
// if the row itself is right. A failed ASSERT leaves only this helper; the calling test goes on
// with the next combination.
void expectSameOutputs(const Outputs& a, const Outputs& b, const std::string& where)
{
    for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < a.f[k].size(); ++i)
            ASSERT_TRUE(sameValue(a.f[k][i], b.f[k][i]))
                << where << " row " << k << " index " << i << ": " << a.f[k][i] << " vs " << b.f[k][i];
    ASSERT_EQ(a.u16, b.u16) << where;
    ASSERT_EQ(a.u32, b.u32) << where;
    ASSERT_EQ(a.scalars, b.scalars) << where;
}

// Restoring in the destructor matters because a failed ASSERT returns from the test early, and the
// forced path would otherwise stay in force for the tests that follow.
class KernelPathScope
{
public:
    // The old path is saved in the initialiser, before the body changes it. Nested scopes
    // therefore unwind in the right order.
    explicit KernelPathScope(KsKernelPath path) : m_saved(ksKernelPath()) { ksSetKernelPath(path); }
    ~KernelPathScope() { ksSetKernelPath(m_saved); }

private:
    KsKernelPath m_saved;
};

std::vector<KsKernelPath> vectorPaths()
{
    std::vector<KsKernelPath> paths{KsKernelPath::Sse2};
    // A request for AVX2 on a machine without it ends up on the best path there is, so listing it
    // then would only repeat another path.
    if (ksBestKernelPath() == KsKernelPath::Avx2)
        paths.push_back(KsKernelPath::Avx2);
    return paths;
}

} // namespace

// Every kernel, every length from 0 to 67 and four unaligned starts: the
// vector paths give exactly what the scalar forms give, and nothing is
// written outside the row.
TEST(KsRowKernels, VectorPathsMatchScalarForms)
{
    // One constant set of inputs serves all runs, while the outputs are made afresh for each, so
    // no run can see results of an earlier one.
    const Inputs in;
    for (const KernelCase& c : kernelCases()) {
        for (int n = 0; n <= kMaxLength; ++n) {
            for (int off = 0; off < 4; ++off) {
                Outputs expected;
                {
                    // The braces end the scalar scope before the vector runs start, so each of
                    // those begins from the original path.
                    KernelPathScope scalar(KsKernelPath::Scalar);
                    c.run(in, expected, n, off);
                }
                for (KsKernelPath path : vectorPaths()) {
                    Outputs actual;
                    KernelPathScope scope(path);
                    c.run(in, actual, n, off);
                    expectSameOutputs(expected, actual,
                                      std::string(c.name) + " n=" + std::to_string(n) + " offset=" +
                                          std::to_string(off) + " path=" + std::to_string(int(path)));
                }
                // The scalar result stays inside the row.
                for (int k = 0; k < 3; ++k) {
                    // The vector results have already been matched to the scalar ones, guards
                    // included, so checking the scalar buffers bounds the vector writes as well.
                    // For n = 67 and offset 3 the guards are indices 0 to 26 and 94 to 114.
                    for (int i = 0; i < kSlack + off; ++i)
                        ASSERT_EQ(expected.f[k][i], kGuard) << c.name;
                    for (size_t i = kSlack + off + n; i < expected.f[k].size(); ++i)
                        ASSERT_EQ(expected.f[k][i], kGuard) << c.name << " n=" << n;
                }
            }
        }
    }
}

TEST(KsRowKernels, ForcedPathIsReported)
{
    {
        KernelPathScope scope(KsKernelPath::Scalar);
        EXPECT_EQ(ksKernelPath(), KsKernelPath::Scalar);
    }
    // Asking for AVX2 must not select what the processor lacks: the path reported afterwards is
    // the best available one, whether that is AVX2 or not.
    KernelPathScope scope(KsKernelPath::Avx2);
    EXPECT_EQ(ksKernelPath(), ksBestKernelPath());
}

TEST(KsRowKernels, LogAndExpRowsApplyTheirFloorsAndOffsets)
{
    const float src[6] = {-1.0f, 0.0f, 1.0f, 2.718281828f, 100.0f, 0.25f};
    float dst[6];
    // The floor of 0.5 replaces -1, 0 and 0.25 before the logarithm is taken, so dst[0] is
    // log(0.5) rather than NaN.
    ksLogFloorFloats(src, 0.5f, dst, 6);
    EXPECT_EQ(dst[0], ksFastLog(0.5f)) << "floored";
    EXPECT_EQ(dst[2], 0.0f);
    EXPECT_NEAR(dst[3], 1.0f, 1e-6f);
    // For -1 the result is again log(0.5), as if the input were 0; for 1 it is log(1 + 0.5).
    ksLogOffsetFloats(src, 0.5f, dst, 6);
    EXPECT_EQ(dst[0], ksFastLog(0.5f));
    EXPECT_EQ(dst[2], ksFastLog(1.5f));
    ksExpFloats(src, dst, 6);
    EXPECT_EQ(dst[1], 1.0f);
    // e^100 is too large for a float, so the argument is held at 88.3762626, giving about 2.4e38.
    // The tolerance of 1e33 is thus a relative error of roughly 4e-6.
    EXPECT_NEAR(dst[4], std::exp(100.0f > 88.3762626f ? 88.3762626f : 100.0f), 1e33f);
    ksExpOffsetFloats(src, 2.0f, dst, 6);
    EXPECT_EQ(dst[1], 0.0f) << "e^0 - 2 is floored at 0";
    EXPECT_NEAR(dst[2], 2.718281828f - 2.0f, 1e-6f);
}

TEST(KsRowKernels, MatrixFormsOfThePlaneTransforms)
{
    // Five columns make one block of four and a tail of one. The fourth plane alternates 1 and 0,
    // so its coefficient counts in some columns and not in others.
    const float in[4][5] = {{1, 2, 3, 4, 5}, {0, -1, 2, 0.5f, 8}, {3, 3, 3, 3, 3}, {1, 0, 1, 0, 1}};
    const KsMatrix m3(kMatrix, 3, 3);
    const KsMatrix m4(kMatrix, 3, 4);
    float a[3][5], b[3][5];
    ksTransform3Planes(in[0], in[1], in[2], a[0], a[1], a[2], 5, kMatrix);
    ksTransform3Planes(in[0], in[1], in[2], b[0], b[1], b[2], 5, m3);
    // The matrix overload must give the same bits as the raw coefficients, hence memcmp over all
    // fifteen floats.
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    ksTransform4To3Planes(in[0], in[1], in[2], in[3], a[0], a[1], a[2], 5, kMatrix);
    ksTransform4To3Planes(in[0], in[1], in[2], in[3], b[0], b[1], b[2], 5, m4);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    ksAffineTransform3Planes(in[0], in[1], in[2], a[0], a[1], a[2], 5, kMatrix);
    ksAffineTransform3Planes(in[0], in[1], in[2], b[0], b[1], b[2], 5, m4);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    // Row 1 of the 3 by 4 matrix is -0.3, 1.1, 0.2, 2.0, and its last entry is added as it stands:
    // -0.3 + 0 + 0.6 + 2 = 2.3.
    EXPECT_FLOAT_EQ(b[1][0], -0.3f * 1 + 1.1f * 0 + 0.2f * 3 + 2.0f);
}

TEST(KsRowKernels, SquareRootHelpers)
{
    EXPECT_EQ(ksFastSqrt(0.0f), 0.0f);
    // Negative input gives 0 instead of the NaN that std::sqrt would return.
    EXPECT_EQ(ksFastSqrt(-4.0f), 0.0f);
    EXPECT_NEAR(ksFastSqrt(4.0f), 2.0f, 2e-6f);
    // The estimate is allowed a relative error of 1.5 / 4096, about 0.0007 at a root of 2, far
    // looser than the refined form above.
    EXPECT_NEAR(ksFastSqrtEstimate(4.0f), 2.0f, 2.0f * 1.5f / 4096.0f);
    EXPECT_TRUE(std::isnan(ksFastSqrtEstimate(std::nanf(""))));
    EXPECT_NEAR(ksFastReciprocal(3.0f), 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(ksFloorToInt(-1.5f), -2);
    EXPECT_EQ(ksFloorToInt(2.0f), 2);
    EXPECT_EQ(ksTruncToInt(-1.5f), -1);
    // 3e9 does not fit an int; the expected value is the one the SSE conversion instruction
    // returns for out-of-range input.
    EXPECT_EQ(ksTruncToInt(3e9f), int(0x80000000));
    EXPECT_EQ(ksByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ksByteSwap64(0x1122334455667788ull), 0x8877665544332211ull);
    // A comparison with NaN is false and the second argument is then returned, so the order of
    // arguments decides whether a NaN survives.
    EXPECT_TRUE(std::isnan(ksMaxf(1.0f, std::nanf(""))));
    EXPECT_EQ(ksMaxf(std::nanf(""), 1.0f), 1.0f);
}

// One quantisation for the whole row, whatever the element's place.
TEST(KsRowKernels, PackTo16IsTheSameInBodyAndTail)
{
    // Nine elements are a body of eight and a tail of one.
    std::vector<float> src(9, 256.0f);
    std::vector<uint16_t> dst(9);
    ksPackFloatsTo16(src.data(), dst.data(), 9, 1.0f / 256.0f);
    for (uint16_t v : dst)
        EXPECT_EQ(v, 65535);
    const float mixed[9] = {-5.0f, std::nanf(""), 128.0f, 1e9f, 0.0f, 1.0f, -5.0f, std::nanf(""), 128.0f};
    ksPackFloatsTo16(mixed, dst.data(), 9, 1.0f / 256.0f);
    // Results are truncated, not rounded: 128 scales to 0.5 * 65535 = 32767.5 and gives 32767, and
    // 1 scales to 255.996 and gives 255. Negative values and NaN give 0, and 1e9 saturates. The
    // last three inputs repeat the first three, so index 8 must agree with index 2.
    const uint16_t expected[9] = {0, 0, 32767, 65535, 0, 255, 0, 0, 32767};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;
}

TEST(KsRowKernels, AverageTwoByTwoIgnoresTheOddColumn)
{
    const float a[9] = {1, 3, 5, 7, 9, 11, 13, 15, 100};
    const float b[9] = {1, 1, 1, 1, 1, 1, 1, 1, 100};
    float dst[5] = {-1, -1, -1, -1, -1};
    // Nine columns make four pairs: dst[0] is (1 + 3 + 1 + 1) / 4 = 1.5 and dst[3] is (13 + 15 + 1
    // + 1) / 4 = 7.5. The ninth column has no partner, so dst[4] keeps its -1.
    ksAverage2x2Floats(a, b, dst, 9);
    EXPECT_FLOAT_EQ(dst[0], 1.5f);
    EXPECT_FLOAT_EQ(dst[3], 7.5f);
    EXPECT_EQ(dst[4], -1.0f);
    ksAverage2x2Floats(a, b, dst + 4, 1);
    EXPECT_EQ(dst[4], -1.0f);
}

TEST(KsRowKernels, AllShortsEqualOnAnEmptyRowReadsNothing)
{
    uint16_t out = 9;
    // An empty row counts as uniform but has no value to report, so the output argument stays as
    // it was. A mismatch leaves it alone too.
    EXPECT_TRUE(ksAllShortsEqual(nullptr, out, 0));
    EXPECT_EQ(out, 9);
    const uint16_t row[3] = {4, 4, 5};
    EXPECT_TRUE(ksAllShortsEqual(row, out, 2));
    EXPECT_EQ(out, 4);
    out = 9;
    EXPECT_FALSE(ksAllShortsEqual(row, out, 3));
    EXPECT_EQ(out, 9);
}

// The hash is a cache key: it must tell apart rows that differ in any
// word, in the order of words or in their length.
TEST(KsRowKernels, HashTellsRowsApart)
{
    // The pairs differ in one respect each where possible: rows of zeros in length alone, {1, 2,
    // 3, 4} and {2, 1, 3, 4} in word order, and the two rows of eight in the order of their
    // halves.
    const std::vector<std::vector<uint32_t>> rows = {
        {}, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {7, 7, 7, 7}, {1, 2, 3, 4}, {2, 1, 3, 4},
        {1, 2, 4, 3}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}, {0}, {0, 0},
    };
    std::vector<uint64_t> hashes;
    for (const auto& r : rows)
        hashes.push_back(ksHashWords(r.data(), int(r.size())));
    for (size_t i = 0; i < hashes.size(); ++i)
        for (size_t j = i + 1; j < hashes.size(); ++j)
            EXPECT_NE(hashes[i], hashes[j]) << i << " and " << j;

    const uint32_t words[5] = {0x01020304, 0x05060708, 0x0A0B0C0D, 0x11121314, 0xAABBCCDD};
    uint32_t swapped[5];
    for (int i = 0; i < 5; ++i)
        swapped[i] = ksByteSwap32(words[i]);
    // The swapped form must equal swapping the bytes of each word first, so 0x01020304 is hashed
    // as 0x04030201. Five words cover a block of four and a leftover.
    EXPECT_EQ(ksHashWordsSwapped(words, 5), ksHashWords(swapped, 5));
}

TEST(KsRowKernels, WindowKernels)
{
    const float ramp[4] = {3, 6, 9, 12};
    float dst[4];
    // At the ends only samples inside the row are averaged: (3 + 6) / 2 = 4.5 and (9 + 12) / 2 =
    // 10.5. Length comes before radius here, while ksBoxSumRow takes the radius first.
    ksBoxAverageRow(ramp, dst, 4, 1);
    const float avg[4] = {4.5f, 6.0f, 9.0f, 10.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(dst[i], avg[i], avg[i] * 4e-4f) << i;

    const float counts[4] = {1, 2, 3, 4};
    ksBoxSumRow(counts, dst, 1, 4);
    // The sums treat the ends differently from the averages: the window keeps its full width and
    // the nearest complete one is repeated, so 1 + 2 + 3 = 6 and 2 + 3 + 4 = 9 each appear twice.
    const float sums[4] = {6, 6, 9, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dst[i], sums[i]) << i;

    const float peaks[4] = {1, 5, 2, 0};
    // The last element also gives 5, because its window is the complete one over 5, 2, 0 and not
    // just 2, 0.
    ksMaxFilterRow(peaks, dst, 4, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dst[i], 5.0f) << i;
    ksMinFilterRow(peaks, dst, 4, 1);
    EXPECT_EQ(dst[1], 1.0f);
    EXPECT_EQ(dst[2], 0.0f);
    ksMaxFilterRow(peaks, dst, 4, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dst[i], peaks[i]);

    // A window wider than the row is narrowed to fit instead of reading
    // outside it.
    ksBoxSumRow(counts, dst, 5, 3);
    // Radius 5 on three elements shrinks to 1, leaving 1 + 2 + 3 = 6.
    EXPECT_EQ(dst[1], 6.0f);

    const float padded[7] = {100, 1, 2, 3, 4, 5, 100};
    const float w[3] = {0.25f, 0.5f, 0.25f};
    // No edge handling here: the caller must provide radius elements on either side. The first
    // result takes in the padding, 0.25 * 100 + 0.5 * 1 + 0.25 * 2 = 26.
    ksConvolveRow(padded + 1, dst, 4, w, 1);
    EXPECT_FLOAT_EQ(dst[0], 26.0f);
    EXPECT_FLOAT_EQ(dst[1], 2.0f);

    // Column sums of squares down a plane of 2 columns with one row of
    // padding above and below.
    const float plane[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float sq[4];
    // The stride of 2 steps from row to row, so dst[0] sums the squares of 1, 3 and 5, and dst[3]
    // those of 4, 6 and 8.
    ksWindowSumSquaresStrided(plane + 2, sq, 1, 2, 4);
    EXPECT_EQ(sq[0], 1 + 9 + 25.0f);
    EXPECT_EQ(sq[3], 16 + 36 + 64.0f);
}

TEST(KsRowKernels, SelectAndThreshold)
{
    const float a[4] = {2, 1, std::nanf(""), 3};
    const float b[4] = {-1, -2, -3, -4};
    float dst[4];
    // An element of a is kept when it is at least the threshold, so 2 passes; 1 and NaN fall
    // through to b.
    ksSelectFloats(a, b, 2.0f, dst, 4);
    EXPECT_EQ(dst[0], 2.0f);
    EXPECT_EQ(dst[1], -2.0f);
    EXPECT_EQ(dst[2], -3.0f);
    const float t[3] = {0.5f, 1.0f, std::nanf("")};
    // The result is 1 only strictly below the threshold: 0.5 gives 1, while 1.0 itself and NaN
    // give 0.
    ksThresholdFloats(t, 1.0f, dst, 3);
    EXPECT_EQ(dst[0], 1.0f);
    EXPECT_EQ(dst[1], 0.0f);
    EXPECT_EQ(dst[2], 0.0f);
}

TEST(KsRowKernels, EdgePadding)
{
    float row[8] = {0, 0, 10, 11, 12, 13, 0, 0};
    ksReplicateRowEdges(row, 2, 5, 8);
    const float replicated[8] = {10, 10, 10, 11, 12, 13, 13, 13};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(row[i], replicated[i]) << i;

    float m[8] = {0, 0, 10, 11, 12, 13, 0, 0};
    // This mirror repeats the edge sample, so 10 is followed outwards by 10, 11.
    ksMirrorRowEdges(m, 2, 5, 8);
    const float mirrored[8] = {11, 10, 10, 11, 12, 13, 13, 12};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m[i], mirrored[i]) << i;

    float p[8] = {0, 0, 10, 11, 12, 13, 0, 0};
    // This form mirrors about the edge sample without repeating it, so 10 is followed outwards by
    // 11, 12. The pointer is to the first real sample, and the padding is written before it.
    ksPadRowMirror(p + 2, 2, 4);
    const float padMirrored[8] = {12, 11, 10, 11, 12, 13, 12, 11};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p[i], padMirrored[i]) << i;
    // Runs on the same array: the four real samples are intact, and the mirrored padding is
    // overwritten.
    ksPadRowReplicate(p + 2, 2, 4);
    EXPECT_EQ(p[0], 10.0f);
    EXPECT_EQ(p[7], 13.0f);
}

TEST(KsRowKernels, FourRowWindowSumsMatchTheOneRowForms)
{
    // Values whose sums round differently in another order: large and
    // small together, signed zeros, and an infinity in one row only.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // A strided window reads r * stride floats beyond either end, at most 10 * 3 = 30 here, which
    // the padding of 40 covers.
    const int pad = 40, width = 37;
    std::vector<std::vector<float>> rows(4, std::vector<float>(size_t(width + 2 * pad)));
    // Near 3e7 neighbouring floats are 2 apart, so adding values below 1 in another order changes
    // the rounded sum.
    for (int q = 0; q < 4; ++q)
        for (size_t k = 0; k < rows[size_t(q)].size(); ++k)
            rows[size_t(q)][k] = k % 11 == 0 ? 3e7f * unit(random) : k % 13 == 0 ? -0.0f : unit(random);
    // The infinity must affect row 2 alone; if it reached another row's sums, their comparison
    // would fail.
    rows[2][size_t(pad + 20)] = std::numeric_limits<float>::infinity();
    const float* in[4];
    for (int q = 0; q < 4; ++q)
        in[q] = rows[size_t(q)].data() + pad;
    for (int n : {1, 2, 3, 5, 8, 37})
        for (int r : {0, 1, 2, 4, 10}) {
            std::vector<float> four(4 * static_cast<size_t>(n)), one(static_cast<size_t>(n));
            // Four output rows of n floats lie end to end in one vector.
            float* out[4] = {&four[0], &four[size_t(n)], &four[2 * size_t(n)], &four[3 * size_t(n)]};
            ksBoxSumRows4(in, out, r, n);
            for (int q = 0; q < 4; ++q) {
                ksBoxSumRow(in[q], one.data(), r, n);
                // Comparing bytes tells -0.0 from 0.0 and lets identical NaNs match, which
                // ASSERT_EQ on floats would do the other way round.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(std::memcmp(&out[q][i], &one[size_t(i)], sizeof(float)), 0)
                        << "box " << n << " " << r << " " << q << " " << i;
            }
            for (int stride : {1, 2, 3}) {
                if (r * stride > pad)
                    continue;
                ksWindowSumSquaresStrided4(in, out, r, stride, n);
                for (int q = 0; q < 4; ++q) {
                    ksWindowSumSquaresStrided(in[q], one.data(), r, stride, n);
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(std::memcmp(&out[q][i], &one[size_t(i)], sizeof(float)), 0)
                            << "squares " << n << " " << r << " " << stride << " " << q << " " << i;
                }
            }
        }
}
