/*
 * Checks the conversion of three-channel rows and planes to Lab and back, and the noise estimate
 * that goes with it. The forward path clamps inputs to the limit, applies the matrix, takes the
 * Lab curve and combines the three curve values; the way back undoes the last three steps. Fused
 * vector rows must match the scalar path or the hand-chained steps bit for bit, so a change of
 * arithmetic order in one form has to be made in the other. The kernel path outlives a test, so
 * tests that switch it hold a PathRestorer.
 */
#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsWhitePoint.h"
#include "pixel/KsXYZTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The rows each sum to 1, as in 0.9 + 0.15 - 0.05, so equal channels come out as equal channels.
// The negative terms let saturated inputs give negative values.
KsMatrix camera()
{
    const float m[9] = {0.9f, 0.15f, -0.05f, 0.05f, 1.1f, -0.15f, 0.02f, -0.2f, 1.18f};
    return KsMatrix(m, 3, 3);
}

// Inputs whose F-image is (1, 1, 1): the white itself.
void whiteInput(const KsXYZTransform& t, float out[3])
{
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    t.inverseMatrix().map3(ones, out);
}

TEST(KsXYZTransformTest, WhiteAndBlackMapToTheEndsOfLightness)
{
    struct Case
    {
        KsMatrix matrix;
        KsPixelXYZ white;
        bool adapt;
    };
    const Case cases[] = {
        {KsMatrix::identity(3, 3), whitePointD50(), false},
        {camera(), whitePointD50(), false},
        {camera(), whitePointD65(), true},
    };
    for (const Case& c : cases) {
        KsXYZTransform t(c.matrix);
        t.setWhitePoint(c.white, c.adapt);
        float in[3];
        whiteInput(t, in);
        float L, a, b;
        t.toLabRow(&in[0], &in[1], &in[2], &L, &a, &b, 1);
        EXPECT_NEAR(L, 100.0f, 1e-3f);
        EXPECT_NEAR(a, 0.0f, 1e-3f);
        EXPECT_NEAR(b, 0.0f, 1e-3f);
        const float zero = 0.0f;
        t.toLabRow(&zero, &zero, &zero, &L, &a, &b, 1);
        EXPECT_NEAR(L, 0.0f, 1e-4f);
        // Zero inputs give three identical curve values, so a and b cancel exactly. L is 116 *
        // 0.13793103 - 16, which can miss zero by rounding and gets a tolerance.
        EXPECT_EQ(a, 0.0f);
        EXPECT_EQ(b, 0.0f);
    }
    // The working space's white is D50: with the identity matrix, equal
    // channels of 256 are the white, and stay white adapted to D65.
    KsXYZTransform adapted;
    adapted.setWhitePoint(whitePointD65(), true);
    const float full = 256.0f;
    float L, a, b;
    adapted.toLabRow(&full, &full, &full, &L, &a, &b, 1);
    EXPECT_NEAR(L, 100.0f, 0.05f);
    EXPECT_NEAR(a, 0.0f, 0.05f);
    EXPECT_NEAR(b, 0.0f, 0.05f);
}

TEST(KsXYZTransformTest, LabCurveTakesTheLinearBranchAtTheThresholdInVectorAndScalarForms)
{
    std::vector<float> t(19);
    // A period of three puts the threshold samples in varying lanes, and 19 samples leave a tail
    // of three after groups of four or of eight.
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = i % 3 == 0 ? 0.008856452f : float(i) / 7.0f;
    std::vector<float> whole(t.size()), single(t.size());
    ksLabCurve(t.data(), whole.data(), int(t.size()));
    for (size_t i = 0; i < t.size(); ++i)
        ksLabCurve(&t[i], &single[i], 1);
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(whole[i], single[i]) << i;
        // The threshold itself belongs to the linear branch, where 0.06897 + 0.13793 gives about
        // 0.2069. The other samples start at 1/7 and lie on the cube root.
        if (i % 3 == 0)
            EXPECT_EQ(whole[i], 7.7870374f * 0.008856452f + 0.13793103f);
        else
            EXPECT_NEAR(whole[i], std::cbrt(t[i]), 1e-6f * std::cbrt(t[i]));
    }
    float inverse[2];
    const float v[2] = {0.5f, 0.1f};
    ksLabCurveInverse(v, inverse, 2);
    EXPECT_FLOAT_EQ(inverse[0], 0.125f);
    // 0.1 lies below the bend at about 0.2069, so the inverse is linear there. It gives about
    // -0.00487 and isn't clipped at zero.
    EXPECT_FLOAT_EQ(inverse[1], (0.1f - 0.13793103f) * 0.12841855f);
}

namespace {

// Saves the kernel path when built and puts it back when destroyed, which also covers a test left
// early by a fatal assertion. Declare it before the test's first ksSetKernelPath, or the switched
// path is what gets saved.
struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

// Samples at the curves' branch points and the edges of the float range,
// then ordinary values, cycled so each lane of a vector meets each kind.
std::vector<float> edgeSamples(int n, int shift)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f,
                             std::numeric_limits<float>::denorm_min(), -1e-40f, 1e-37f, 0.008856452f,
                             0.0088564525f, 0.2068998f, 0.20689982f, 256.0f, 300.0f, 1e38f, -3.0f, -120.0f, 100.0f};
    const int kinds = int(sizeof(special) / sizeof(special[0]));
    // At least one element, so that data() points to real storage even for n = 0.
    std::vector<float> v(size_t(std::max(n, 1)));
    for (int i = 0; i < n; ++i) {
        // The 18 special values and 5 ordinary ones make a cycle of 23, which shares no factor
        // with 8, so a kind changes lanes from one cycle to the next. With shift 0, i = 18 is the
        // first ordinary sample: 666 % 101 = 60, then 45 - 20 = 25.
        const int k = (i + shift) % (kinds + 5);
        v[size_t(i)] = k < kinds ? special[k] : float(i * 37 % 101) * 0.75f - 20.0f;
    }
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b, int n)
{
    // Comparing bytes makes a NaN equal to an identical NaN and tells -0 from +0; the float
    // operator == does neither.
    return std::memcmp(a.data(), b.data(), sizeof(float) * size_t(n)) == 0;
}

struct LabRows
{
    std::vector<float> out[3];
};

// In place, the inputs are copied into the output rows and read from there. Otherwise the outputs
// start at 7, so a sample that one path leaves unwritten stands out against the other path's
// result.
LabRows convertRows(KsXYZTransform& t, const std::vector<float> (&in)[3], int n, bool toLab, bool inPlace)
{
    LabRows r;
    for (int c = 0; c < 3; ++c)
        r.out[c] = inPlace ? in[c] : std::vector<float>(in[c].size(), 7.0f);
    const float* src[3] = {inPlace ? r.out[0].data() : in[0].data(), inPlace ? r.out[1].data() : in[1].data(),
                           inPlace ? r.out[2].data() : in[2].data()};
    if (toLab)
        t.toLabRow(src[0], src[1], src[2], r.out[0].data(), r.out[1].data(), r.out[2].data(), n);
    else
        t.fromLabRow(src[0], src[1], src[2], r.out[0].data(), r.out[1].data(), r.out[2].data(), n);
    return r;
}

} // namespace

// The fused vector rows give the bits of the chained row functions for
// every sample: NaN, infinities, signed zeros, subnormals and the curves'
// thresholds, rows of every length across the vector width and its tail,
// apart and in place, with a limit and without.
TEST(KsXYZTransformTest, VectorRowsGiveTheScalarBitsOnEdgeValues)
{
    PathRestorer restore;
    for (const float limit : {1e38f, 256.0f}) {
        KsXYZTransform t(camera());
        t.setLimit(limit);
        // Lengths 0 to 37 cover up to four groups of eight and every tail from 0 to 7.
        for (int n = 0; n <= 37; ++n)
            for (const bool toLab : {true, false})
                for (const bool inPlace : {false, true}) {
                    const std::vector<float> in[3] = {edgeSamples(n, 0), edgeSamples(n, 7), edgeSamples(n, 13)};
                    ksSetKernelPath(KsKernelPath::Scalar);
                    const LabRows scalar = convertRows(t, in, n, toLab, inPlace);
                    ksSetKernelPath(ksBestKernelPath());
                    const LabRows vector = convertRows(t, in, n, toLab, inPlace);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_TRUE(sameBits(scalar.out[c], vector.out[c], n))
                            << "n " << n << " channel " << c << (toLab ? " to" : " from") << " Lab"
                            << (inPlace ? " in place" : "");
                }
    }
}

// With the identity matrix the samples reach the curves unchanged, so the
// branch points themselves are met; the eight-wide rows give the bits of
// the chained row functions.
TEST(KsXYZTransformTest, EightWideRowsMeetTheCurvesThresholdsWithTheScalarBits)
{
    if (ksBestKernelPath() != KsKernelPath::Avx2)
        GTEST_SKIP() << "no AVX2";
    PathRestorer restore;
    // With Scalar selected, the chained functions serve as the reference. The Avx2 rows below are
    // called by name, whatever path is selected.
    ksSetKernelPath(KsKernelPath::Scalar);
    const float identity[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const int n = 48;
    const std::vector<float> in[3] = {edgeSamples(n, 0), edgeSamples(n, 5), edgeSamples(n, 11)};
    std::vector<float> f[3], chained[3], fused[3];
    for (int c = 0; c < 3; ++c) {
        f[c] = chained[c] = fused[c] = std::vector<float>(size_t(n));
        // The fused row gets 256 as its limit and clamps before the matrix, so the chain has to
        // clamp first as well.
        ksClampRowAbove(in[c].data(), 256.0f, f[c].data(), n);
    }
    ksTransform3Planes(f[0].data(), f[1].data(), f[2].data(), f[0].data(), f[1].data(), f[2].data(), n, identity);
    for (auto& row : f)
        ksLabCurve(row.data(), row.data(), n);
    ksLabFromCurves(f[0].data(), f[1].data(), f[2].data(), chained[0].data(), chained[1].data(), chained[2].data(), n);
    // The return value counts the converted samples. 48 is six groups of eight, so no tail remains
    // for the caller.
    EXPECT_EQ(ksToLabRowAvx2(in[0].data(), in[1].data(), in[2].data(), 256.0f, identity, fused[0].data(),
                             fused[1].data(), fused[2].data(), n),
              n);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(sameBits(chained[c], fused[c], n)) << "to Lab, channel " << c;

    ksCurvesFromLab(in[0].data(), in[1].data(), in[2].data(), f[0].data(), f[1].data(), f[2].data(), n);
    for (auto& row : f)
        ksLabCurveInverse(row.data(), row.data(), n);
    ksTransform3Planes(f[0].data(), f[1].data(), f[2].data(), chained[0].data(), chained[1].data(),
                       chained[2].data(), n, identity);
    EXPECT_EQ(ksFromLabRowAvx2(in[0].data(), in[1].data(), in[2].data(), identity, fused[0].data(), fused[1].data(),
                               fused[2].data(), n),
              n);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(sameBits(chained[c], fused[c], n)) << "from Lab, channel " << c;
}

// Rows converted from pairs of half rows on the 16 sqrt(v) scale give the
// bits of decoding them, interleaving them and converting the full row, on
// every kernel path: edge values in both halves, odd counts and the tails
// beside the groups of eight, with a limit and without.
TEST(KsXYZTransformTest, PairsOfEncodedRowsGiveTheBitsOfTheDecodedRow)
{
    PathRestorer restore;
    for (const float limit : {1e38f, 256.0f}) {
        KsXYZTransform t(camera());
        t.setLimit(limit);
        for (int n = 0; n <= 37; ++n) {
            std::vector<float> even[3], odd[3], full[3];
            for (int c = 0; c < 3; ++c) {
                even[c] = edgeSamples(n, 3 * c);
                odd[c] = edgeSamples(n, 5 * c + 2);
                std::vector<float> e(even[c].size()), o(odd[c].size());
                // The encoding is u = 16 sqrt(v), so a sample decodes to (u / 16) squared: 64
                // becomes 16, and 256 stays 256.
                ksSqrtDecodeFloats(even[c].data(), e.data(), n);
                ksSqrtDecodeFloats(odd[c].data(), o.data(), n);
                full[c].assign(size_t(std::max(2 * n, 1)), 0.0f);
                for (int k = 0; k < n; ++k) {
                    // Pair k fills samples 2k and 2k + 1. The n passed to toLabRowSqrt16Pairs
                    // below counts pairs, while its output rows need room for 2n samples.
                    full[c][size_t(2 * k)] = e[size_t(k)];
                    full[c][size_t(2 * k + 1)] = o[size_t(k)];
                }
            }
            ksSetKernelPath(KsKernelPath::Scalar);
            const LabRows expected = convertRows(t, full, 2 * n, true, false);
            for (const KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
                ksSetKernelPath(path);
                LabRows pairs;
                for (auto& row : pairs.out)
                    row.assign(size_t(std::max(2 * n, 1)), 7.0f);
                const float* const e[3] = {even[0].data(), even[1].data(), even[2].data()};
                const float* const o[3] = {odd[0].data(), odd[1].data(), odd[2].data()};
                t.toLabRowSqrt16Pairs(e, o, pairs.out[0].data(), pairs.out[1].data(), pairs.out[2].data(), n);
                for (int c = 0; c < 3; ++c)
                    EXPECT_TRUE(sameBits(expected.out[c], pairs.out[c], 2 * n))
                        << "n " << n << " channel " << c << " limit " << limit << " path " << int(path);
            }
        }
    }
}

TEST(KsXYZTransformTest, InputsAboveTheLimitConvertLikeTheLimit)
{
    KsXYZTransform t(camera());
    EXPECT_EQ(t.limit(), 1e38f);
    t.setLimit(256.0f);
    // The two columns differ in the first channel alone, 300 against the limit of 256, so equal
    // results mean that 300 was taken as 256.
    const float in[3][2] = {{300.0f, 256.0f}, {120.0f, 120.0f}, {40.0f, 40.0f}};
    float L[2], a[2], b[2];
    t.toLabRow(in[0], in[1], in[2], L, a, b, 2);
    EXPECT_EQ(L[0], L[1]);
    EXPECT_EQ(a[0], a[1]);
    EXPECT_EQ(b[0], b[1]);
}

TEST(KsXYZTransformTest, PlanesRoundTripThroughLab)
{
    const int w = 13, h = 3; // vector body and scalar tail
    KsRefPtr<KsPlanarData> src = KsPlanarData::create(3, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                src->row(p, y)[x] = float((x * 37 + y * 11 + p * 53) % 250) + 0.25f * p;
    for (bool adapt : {false, true}) {
        KsXYZTransform t(camera());
        t.setWhitePoint(adapt ? whitePointD65() : whitePointD50(), adapt);
        KsRefPtr<KsPlanarData> lab = KsPlanarData::create(3, w, h);
        KsRefPtr<KsPlanarData> back = KsPlanarData::create(3, w, h);
        t.toLab(src, lab);
        KsXYZTransform copy(t); // a copy converts the same without the scratch
        copy.fromLab(lab, back);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_NEAR(back->row(p, y)[x], src->row(p, y)[x], 2e-3f + 2e-5f * src->row(p, y)[x]);
        // In place, too.
        t.toLab(src, back);
        t.fromLab(back, back);
        EXPECT_NEAR(back->row(1, 2)[7], src->row(1, 2)[7], 2e-3f);
    }
    KsXYZTransform t;
    KsRefPtr<KsPlanarData> small = KsPlanarData::create(3, w - 1, h);
    EXPECT_THROW(t.toLab(src, small), KsEx);
}

TEST(KsXYZTransformTest, ChromaScaleKeepsLightness)
{
    KsXYZTransform t(camera());
    const float c[3] = {200.0f, 90.0f, 30.0f};
    float o[3], L0, a0, b0, L1, a1, b1;
    t.toLabRow(&c[0], &c[1], &c[2], &L0, &a0, &b0, 1);
    // The scaling is defined in Lab, so its result is judged by converting it again, not by its
    // channel values.
    t.scaleChromaRow(&c[0], &c[1], &c[2], 0.5f, &o[0], &o[1], &o[2], 1);
    t.toLabRow(&o[0], &o[1], &o[2], &L1, &a1, &b1, 1);
    EXPECT_NEAR(L1, L0, 1e-3f);
    EXPECT_NEAR(a1, 0.5f * a0, 1e-2f);
    EXPECT_NEAR(b1, 0.5f * b0, 1e-2f);
}

// Equal nodes make sigma independent of the signal, so the variance expected by hand is plain
// sigma squared, wherever the curve is read.
KsLUT constantCurve(float sigma)
{
    KsLUT lut;
    lut.init(0.0f, 256.0f, 8);
    for (int i = 0; i < 8; ++i)
        lut.setY(i, sigma);
    return lut;
}

TEST(KsXYZTransformTest, NoisePropagatesThroughTheMatrixAndTheCurve)
{
    KsXYZTransform t(camera());
    const float s[3] = {100.0f, 1.0f, 60.0f};
    float sL, sa, sb, lightness;
    EXPECT_THROW(t.labNoiseRow(&s[0], &s[1], &s[2], &sL, &sa, &sb, 1), KsEx);

    const KsLUT c0 = constantCurve(2.0f), c1 = constantCurve(3.0f), c2 = constantCurve(1.5f);
    // The curves are handed over by address and live to the end of the test, past the last noise
    // call.
    t.setNoiseCurves(&c0, &c1, &c2);
    t.labNoiseRow(&s[0], &s[1], &s[2], &sL, &sa, &sb, 1);
    t.lightnessNoiseRow(&s[0], &s[1], &s[2], &lightness, 1);

    // By hand: constant curves give the squared sigmas as channel
    // variances; Y and its variance through F and F squared; then the
    // slope of f at Y.
    const KsMatrix& f = t.forwardMatrix();
    const double var[3] = {4.0, 9.0, 2.25};
    double xyz[3], vxyz[3];
    for (int r = 0; r < 3; ++r) {
        xyz[r] = vxyz[r] = 0.0;
        for (int c = 0; c < 3; ++c) {
            xyz[r] += f(r, c) * s[c];
            // For independent channels a linear map adds variances with squared coefficients, so
            // the negative matrix terms add noise too.
            vxyz[r] += f(r, c) * f(r, c) * var[c];
        }
    }
    auto curveVariance = [](double t, double v) {
        // The derivative of the Lab curve: above the threshold 1 / (3 cbrt(t * t)), which is 1 /
        // 0.75 = 1.33 at t = 0.125, and below it the constant slope of the linear part.
        const double slope = t > 0.008856452 ? 1.0 / (3.0 * std::cbrt(t * t)) : 7.7870374;
        return slope * slope * v;
    };
    const double vfx = curveVariance(xyz[0], vxyz[0]), vfy = curveVariance(xyz[1], vxyz[1]),
                 vfz = curveVariance(xyz[2], vxyz[2]);
    // The factors are the squares of 116, 500 and 200 from L = 116 f(Y) - 16, a = 500 (f(X) -
    // f(Y)) and b = 200 (f(Y) - f(Z)). The variances in a difference add, its two terms being
    // treated as independent.
    EXPECT_NEAR(sL, std::sqrt(13456.0 * vfy), 1e-3 * sL);
    EXPECT_NEAR(sa, std::sqrt(250000.0 * (vfx + vfy)), 1e-3 * sa);
    EXPECT_NEAR(sb, std::sqrt(40000.0 * (vfy + vfz)), 1e-3 * sb);
    EXPECT_FLOAT_EQ(lightness, sL);

    // Plane forms agree with the rows.
    KsRefPtr<KsPlanarData> signal = KsPlanarData::create(3, 1, 1);
    for (int p = 0; p < 3; ++p)
        signal->row(p, 0)[0] = s[p];
    KsRefPtr<KsPlanarData> noise = KsPlanarData::create(3, 1, 1);
    KsRefPtr<KsPlanarData> light = KsPlanarData::create(1, 1, 1);
    t.labNoise(signal, noise);
    t.lightnessNoise(signal, light);
    EXPECT_EQ(noise->row(2, 0)[0], sb);
    EXPECT_EQ(light->row(0, 0)[0], lightness);
}

TEST(KsXYZTransformTest, ChannelVarianceRaisesTheSignalToTwiceItsNoise)
{
    KsLUT curve; // sigma = u / 16 = sqrt(s)
    // The curve is read at u = 16 sqrt(s), so its end at 1024 stands for s = 64 * 64 = 4096.
    curve.init(0.0f, 1024.0f, 2);
    curve.setY(0, 0.0f);
    curve.setY(1, 64.0f);
    const float s[3] = {-5.0f, 1.0f, 100.0f};
    float v[3];
    ksChannelVariance(s, curve, v, 3);
    // A negative signal counts as zero, which has no noise on this curve. The variance is read at
    // the larger of s and 2e: s = 1 is raised to 2 and gives 2, while s = 100 exceeds 2 * 10 and
    // stays.
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[1], 2.0f, 1e-4f);   // e = 1, s' = 2
    EXPECT_NEAR(v[2], 100.0f, 1e-3f); // e = 10, s' = 100
}

} // namespace
