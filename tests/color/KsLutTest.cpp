/*
 * Checks the interpolating tables with one to four axes, together with the aligned array that
 * holds their nodes. Most tests fill a table from a known function or from seeded random values,
 * look points up, and compare the result with the function or the packed result with the scalar
 * one. Accuracy against a function is judged with a tolerance, while packed and scalar forms
 * mostly have to agree exactly. The remaining tests cover the ring around the two-axis tables,
 * index limits, copies and failed allocations.
 */
#include "core/KsAlignedArray.h"
#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "color/KsLut1x4.h"
#include "color/KsLut2x1.h"
#include "color/KsLut2x4.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <cstring>
#include <vector>

// The allocation-failure test asks for more memory than the address space
// holds; the sanitizers must report that as a null block, as malloc does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

float lanes(__m128 v, int k)
{
    // _mm_store_ps requires a 16-byte aligned target. k must be 0 to 3.
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[k];
}

// A function linear in the coordinates, different in every output.
float linearValue(const float* x, int dims, int k)
{
    // The weight differs for each axis and output, so swapped axes or lanes change the result. For
    // k = 1 and x = (0.4, 0.2) the value is 0.1 + 0.5 * 0.4 + 0.75 * 0.2 = 0.45.
    float v = 0.1f * float(k);
    for (int d = 0; d < dims; ++d)
        v += float(d + 1 + k) * 0.25f * x[d];
    return v;
}

} // namespace

TEST(KsLut, NewTablesAreZeroEverywhere)
{
    KsLut3x4 t3(5);
    KsLut4x4 t4(3);
    KsLut1x4 t1(4);
    KsLut2x1 t21(4);
    // One point serves the tables of three and four axes. Its third coordinate lies on the upper
    // end, so the last cell is read as well.
    const float p[4] = {0.3f, 0.7f, 1.0f, 0.2f};
    float out[4];
    t3.tetrahedral(p, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(lanes(t3.trilinearPacked(_mm_loadu_ps(p)), 3), 0.0f);
    t4.lookup(p, out);
    EXPECT_EQ(out[2], 0.0f);
    t1.lookup(0.5f, out);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(t21.lookupCubic(0.4f, 0.6f), 0.0f);
    EXPECT_EQ(t3.node(4, 4, 4)[3], 0.0f);
}

TEST(KsLut, EndsOfTheAxisAndNaN)
{
    // The nodes hold the squares 0, 1, 4, 9 and 16, so each cell has its own slope and a wrong
    // cell shows in the value.
    KsLut1x4 t(5);
    for (int i = 0; i < 5; ++i) {
        const float v[4] = {float(i * i), 1, 2, 3};
        t.setNode(i, v);
    }
    float out[4];
    t.lookup(0.0f, out);
    EXPECT_EQ(out[0], 0.0f);
    t.lookup(-2.0f, out);
    EXPECT_EQ(out[0], 0.0f);
    // The last cell at fraction 0.9999 (limit 3.9999 in single precision).
    const float f = (4.0f - 0.0001f) - 3.0f;
    const float last = 9.0f + f * (16.0f - 9.0f);
    for (float x : {1.0f, 7.0f, kNaN}) {
        t.lookup(x, out);
        EXPECT_EQ(out[0], last) << x;
        EXPECT_EQ(lanes(t.lookupPacked(x), 0), last) << x;
    }
}

TEST(KsLut, SetNodeClampsIndicesAndNeverWritesTheRing)
{
    KsLut2x4 t(4);
    const float a[4] = {1, 1, 1, 1};
    const float b[4] = {2, 2, 2, 2};
    // Out-of-range indices go to the nearest node: -5 becomes 0, and 7 becomes 3 in a table of 4.
    t.setNode(-5, 0, a);
    t.setNode(7, 3, b);
    EXPECT_EQ(t.node(0, 0)[0], 1.0f);
    EXPECT_EQ(t.node(3, 3)[0], 2.0f);
    for (int e = 0; e < t.array().size(); ++e) {
        // The array is 6 x 6 with the grid in the middle. A new table is zero, so a 1 or 2 in the
        // outer rows or columns would reveal a write that missed the grid.
        const int row = e / t.stride(), col = e % t.stride();
        if (row == 0 || col == 0 || row == t.stride() - 1 || col == t.stride() - 1) {
            EXPECT_EQ(t.array().at(e)->v[0], 0.0f) << "ring element " << e;
        }
    }
    KsLut3x1 t3(3);
    t3.setNode(1, 9, -1, 5.0f);
    EXPECT_EQ(t3.node(1, 2, 0), 5.0f);
}

// Linear node values are reproduced by every interpolation, and the packed
// forms give the same bits as the scalar ones.
TEST(KsLut, LinearFunctionsAreReproducedAndPackedFormsAgree)
{
    const int n = 5;
    KsLut3x4 t3(n);
    KsLut3x1 t31(n);
    KsLut4x4 t4(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                float x[3];
                t3.nodeCoord(i, j, k, x);
                const float v[4] = {linearValue(x, 3, 0), linearValue(x, 3, 1), linearValue(x, 3, 2), linearValue(x, 3, 3)};
                t3.setNode(i, j, k, v);
                // The single-output table gets output 1 of the same function, so its lookups can
                // be compared exactly with lane 1 of the trilinear result.
                t31.setNode(i, j, k, v[1]);
                for (int l = 0; l < n; ++l) {
                    float y[4];
                    t4.nodeCoord(i, j, k, l, y);
                    const float w[4] = {linearValue(y, 4, 0), linearValue(y, 4, 1), linearValue(y, 4, 2), linearValue(y, 4, 3)};
                    t4.setNode(i, j, k, l, w);
                }
            }
    std::mt19937 random(7);
    // Stopping at 0.999 keeps the position at 3.996 or less, under the limit of 3.9999 at the top
    // of the axis. Closer to 1 the held position would differ from the linear function by more
    // than the tolerance.
    std::uniform_real_distribution<float> unit(0.0f, 0.999f);
    for (int trial = 0; trial < 500; ++trial) {
        // The fourth value is a coordinate for the four-axis table and must have no effect on the
        // packed lookups with three axes.
        alignas(16) float p[4] = {unit(random), unit(random), unit(random), unit(random)};
        if (trial % 5 == 0)
            p[2] = p[0]; // ties between fractions
        // When the trial number is a multiple of 35 both assignments apply and the three fractions
        // are equal.
        if (trial % 7 == 0)
            p[1] = p[0];
        float tet[4], tri[4], quad[4];
        t3.tetrahedral(p, tet);
        t3.trilinear(p, tri);
        t4.lookup(p, quad);
        const __m128 packed = _mm_load_ps(p);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(tet[k], linearValue(p, 3, k), 2e-5f);
            EXPECT_NEAR(tri[k], linearValue(p, 3, k), 2e-5f);
            EXPECT_NEAR(quad[k], linearValue(p, 4, k), 2e-5f);
            EXPECT_EQ(lanes(t3.tetrahedralPacked(packed), k), tet[k]);
            EXPECT_EQ(lanes(t3.trilinearPacked(packed), k), tri[k]);
            EXPECT_EQ(lanes(t4.lookupPacked(packed), k), quad[k]);
        }
        EXPECT_EQ(t31.lookup(p), tri[1]);
        EXPECT_EQ(t31.lookupPacked(packed), tri[1]);
    }
}

TEST(KsLut, EqualFractionsTakeTheFirstTetrahedron)
{
    EXPECT_EQ(ksTetrahedron(0.3f, 0.3f, 0.3f), 0);
    EXPECT_EQ(ksTetrahedron(0.5f, 0.2f, 0.5f), 1);
    // Comparisons with NaN are false, and the answer is then 6 instead of one of the values that
    // stand for an order of the fractions.
    EXPECT_EQ(ksTetrahedron(kNaN, 0.2f, 0.5f), 6);
    // A table whose only non-zero node is (1, 1, 0) of the first cell: the
    // first tetrahedron reads it through c110 - c100, the others not at all.
    KsLut3x4 t(2);
    const float v[4] = {1, 1, 1, 1};
    t.setNode(1, 1, 0, v);
    const float p[3] = {0.5f, 0.5f, 0.5f};
    float out[4];
    // The point lies on the cell's diagonal, where the node's two contributions cancel: 0.5 * (1 -
    // 0) + 0.5 * (0 - 1) = 0.
    t.tetrahedral(p, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

// Over a table of unrelated node values a wrong tetrahedron shows: the
// packed form picks the one the scalar form picks for every order of the
// fractions, ties included.
TEST(KsLut, PackedFormPicksTheScalarTetrahedronForEveryOrder)
{
    const int n = 5;
    KsLut3x4 t(n);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 2.0f);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const float v[4] = {value(random), value(random), value(random), value(random)};
                t.setNode(i, j, k, v);
            }
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (float fx : fractions)
        for (float fy : fractions)
            for (float fz : fractions) {
                // With 4 intervals per axis these points lie in cell (1, 2, 1) at the chosen
                // fractions. Quarters divided by 4 are exact in binary, as in 1.25 / 4 = 0.3125,
                // so equal fractions remain exact ties.
                alignas(16) float p[4] = {(1.0f + fx) / 4.0f, (2.0f + fy) / 4.0f, (1.0f + fz) / 4.0f, 0.0f};
                float scalar[4];
                t.tetrahedral(p, scalar);
                const __m128 packed = t.tetrahedralPacked(_mm_load_ps(p));
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(lanes(packed, c), scalar[c]) << fx << " " << fy << " " << fz << " lane " << c;
            }
}

TEST(KsLut, BicubicPassesThroughNodesAndBorderContinuesLinearValues)
{
    const int n = 6;
    KsLut2x4 t(n);
    KsLut2x1 s(n);
    // The slopes have different sizes and signs, so exchanged axes or a ring filled from the wrong
    // side would show.
    auto f = [](float a, float b) { return 3.0f * a - 2.0f * b + 0.5f; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float x[2];
            t.nodeCoord(i, j, x);
            const float v[4] = {f(x[0], x[1]), 1, 2, 3};
            t.setNode(i, j, v);
            s.setNode(i, j, v[0]);
        }
    t.fillBorder();
    s.fillBorder();
    // A copy of the whole array, ring included. The ring has to depend on the grid alone; if old
    // ring values fed into it, a second fill would shift them.
    const KsAlignedArray<KsFloat4> before = t.array();
    t.fillBorder();
    for (int e = 0; e < before.size(); ++e)
        EXPECT_EQ(before.at(e)->v[0], t.array().at(e)->v[0]) << "a second fillBorder changes nothing";
    const float step = 1.0f / float(n - 1);
    for (int j = 0; j < n; ++j) {
        const float* ring = t.array().at(0 * t.stride() + j + 1)->v; // node (-1, j)
        EXPECT_NEAR(ring[0], f(-step, float(j) * step), 1e-5f);
        // Row j + 1, column n + 1 is the ring cell of node (j, n), one step past the upper end.
        // For j = 0 that is f(0, 1.2) = -1.9.
        EXPECT_NEAR(*s.array().at((j + 1) * s.stride() + n + 1), f(float(j) * step, float(n) * step), 1e-5f);
    }
    // This corner follows a rule of its own, the mean of two diagonal nodes: (0.5 + 0.7) / 2 =
    // 0.6, where continuing the linear function would give 0.3.
    EXPECT_FLOAT_EQ(t.array().at(0)->v[0], (t.node(0, 0)[0] + t.node(1, 1)[0]) / 2.0f);
    float out[4];
    t.lookupCubic(2 * step, 3 * step, out);
    EXPECT_NEAR(out[0], t.node(2, 3)[0], 1e-5f);
    EXPECT_NEAR(s.lookupCubic(2 * step, 3 * step), s.node(2, 3), 1e-5f);
    // Bilinear reproduces a linear function; the cubic kernel of parameter
    // +0.5 keeps constants (lanes 1 to 3) and its packed form agrees.
    t.lookup(0.37f, 0.61f, out);
    EXPECT_NEAR(out[0], f(0.37f, 0.61f), 1e-5f);
    t.lookupCubic(0.37f, 0.61f, out);
    EXPECT_NEAR(out[2], 2.0f, 1e-5f);
    // Lane 0 of the cubic result is compared just with the packed form, not with f.
    EXPECT_NEAR(lanes(t.lookupCubicPacked(0.37f, 0.61f), 0), out[0], 1e-6f);
    EXPECT_NEAR(s.lookup(0.37f, 0.61f), f(0.37f, 0.61f), 1e-5f);
    EXPECT_NEAR(lanes(t.lookupPacked(0.37f, 0.61f), 0), f(0.37f, 0.61f), 1e-5f);
}

TEST(KsLut, CopiesAreIndependentAndInitStartsOver)
{
    KsLut3x4 a(3);
    const float v[4] = {1, 2, 3, 4};
    a.setNode(1, 1, 1, v);
    KsLut3x4 b(a);
    const float w[4] = {9, 9, 9, 9};
    b.setNode(1, 1, 1, w);
    EXPECT_EQ(a.node(1, 1, 1)[0], 1.0f);
    // Separate buffers are what keeps a write to one table out of the other.
    EXPECT_NE(a.array().data(), b.array().data());
    KsLut2x4 c(3);
    c.setNode(1, 1, v);
    c.init(5);
    EXPECT_EQ(c.size(), 5);
    EXPECT_EQ(c.node(1, 1)[0], 0.0f);
    // 7 x 7 elements: 5 nodes a side plus the ring.
    EXPECT_EQ(c.array().size(), 49);
}

// A buffer that cannot be had is a KsEx, and the array keeps its buffer.
TEST(KsAlignedArray, AllocationFailureThrowsAndKeepsTheArray)
{
    struct Huge
    {
        char bytes[1 << 20];
    };
    KsAlignedArray<Huge> huge(1);
    Huge* first = huge.data();
    ASSERT_NE(first, nullptr);
    try {
        // Elements of 1 MiB keep the count, 2^27, within an int while the size reaches 2^47 bytes.
        huge.resize(1 << 27, true); // 128 TiB
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("KsAlignedArray: Out of memory"));
    }
    // The old buffer may be given up only once the new one exists, so the address and the size
    // must both be unchanged after the failure.
    EXPECT_EQ(huge.data(), first);
    EXPECT_EQ(huge.size(), 1);
    KsAlignedArray<float> floats(4);
    // At 4 bytes each this is just under 8 GiB, more than a 32-bit byte count can hold. It must
    // end in a KsEx as well, with the old size kept.
    EXPECT_THROW(floats.resize(INT32_MAX, false), KsEx);
    EXPECT_EQ(floats.size(), 4);
}

// Coordinates off the cube, non-numbers, grid points and equal fractions:
// the packed form gives the scalar form's bits for every combination.
TEST(KsLut, PackedTetrahedralAgreesOnEdgeCoordinates)
{
    const int n = 9;
    KsLut3x4 t(n);
    std::mt19937 random(13);
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const float v[4] = {value(random), value(random), value(random), value(random)};
                t.setNode(i, j, k, v);
            }
    const float inf = std::numeric_limits<float>::infinity();
    // Both signs of NaN, infinity and zero are here, along with a value too small for a normal
    // float and values on either side of 1.
    std::vector<float> coordinates = {kNaN, -kNaN, inf, -inf, -0.0f, 0.0f, -1e-30f, 1e-40f, 0.99999f, 1.0f, 1.5f, 1e30f};
    for (int g = 0; g < n; ++g)
        coordinates.push_back(float(g) / float(n - 1)); // grid points
    // With 8 intervals, grid points and midpoints are exact in binary, so fractions of 0 and 0.5
    // occur exactly and tie across axes.
    for (int g = 0; g < n - 1; ++g)
        coordinates.push_back((float(g) + 0.5f) / float(n - 1)); // equal fractions across axes
    for (float x : coordinates)
        for (float y : coordinates)
            for (float z : coordinates) {
                // NaN in the unused fourth lane would surface in the result if the packed form let
                // that lane take part.
                alignas(16) float p[4] = {x, y, z, kNaN};
                float scalar[4];
                t.tetrahedral(p, scalar);
                alignas(16) float packed[4];
                _mm_store_ps(packed, t.tetrahedralPacked(_mm_load_ps(p)));
                // Comparing bytes is stricter than ==: it tells -0 from 0 and would accept a NaN
                // only with the same bits.
                EXPECT_EQ(std::memcmp(packed, scalar, sizeof(packed)), 0) << x << " " << y << " " << z;
            }
    // A copy of the table reads its own nodes.
    KsLut3x4 copy = t;
    const float v[4] = {7, 7, 7, 7};
    copy.setNode(0, 0, 0, v);
    alignas(16) float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(lanes(copy.tetrahedralPacked(_mm_load_ps(p)), 0), 7.0f);
    // The original's nodes are random values up to 1.2, so 7 can appear here only if the copy
    // shared its nodes.
    EXPECT_NE(lanes(t.tetrahedralPacked(_mm_load_ps(p)), 0), 7.0f);
}
