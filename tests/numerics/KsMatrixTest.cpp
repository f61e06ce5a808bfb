/*
 * Exercises KsMatrix from storage and arithmetic up to decomposition, pseudo-inverse and tagged
 * streaming. Small cases use hand-worked values, while the larger decompositions are compared with
 * LAPACK over a shared table of shapes that includes wide, single-column and rank-deficient ones.
 * Singular vectors are not compared directly, since their signs are not unique; the product of the
 * factors is checked instead. Failure cases start from known contents, so that they can also show
 * that a rejected call left its targets alone.
 */
#include "LapackReference.h"

#include "core/KsEx.h"
#include "core/KsRandom.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsSVD.h"
#include "numerics/KsVector.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Draws row by row from the caller's generator, so the contents depend on all earlier draws;
// reordering the shape table changes the later matrices too.
KsMatrix randomMatrix(KsRandom& rng, int rows, int cols)
{
    KsMatrix m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = rng.gaussian(0.0f, 1.0f);
    return m;
}

// Small integers, with some columns exact sums of others, so that the
// float matrix itself is exactly rank-deficient.
KsMatrix rankDeficient(KsRandom& rng, int rows, int cols, int rank)
{
    KsMatrix m(rows, cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < rank; ++j)
            m(i, j) = static_cast<float>(rng.nextInt(9)) - 4.0f;
        // Each dependent column adds two of the first rank columns, which are already filled. With
        // rank 2, columns 2 and 3 are both column 0 plus column 1. The sums are small integers and
        // exact in float. rank must be at least 1 because of the modulo.
        for (int j = rank; j < cols; ++j)
            m(i, j) = m(i, j % rank) + m(i, (j + 1) % rank);
    }
    return m;
}

// Used as the scale for relative tolerances; an empty matrix gives 0.
float maxAbs(const KsMatrix& m)
{
    float r = 0.0f;
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            r = std::max(r, std::fabs(m(i, j)));
    return r;
}

// Forms U diag(w) V^T without building the diagonal matrix: scaling column k of a copy of u by
// w[k] has the same effect. v is passed untransposed, as computeSvd returns it.
KsMatrix reconstruct(const KsMatrix& u, const KsVector& w, const KsMatrix& v)
{
    KsMatrix us = u;
    us.scaleColumns(w);
    return us * v.transposed();
}

// One entry of the table shared by the LAPACK comparisons. The field order matters, since the
// entries are filled by position.
struct Shape
{
    int rows;
    int cols;
    int rank; // 0: full random matrix
};

// One column (tall, as a robust fit of one coefficient gives, and 1 x 1)
// takes its own path.
const Shape kShapes[] = {{3, 3, 0}, {8, 5, 0}, {40, 9, 0}, {5, 8, 0}, {1, 4, 0},  {6, 4, 2},
                         {7, 7, 3}, {4, 6, 2}, {30, 9, 4}, {2961, 1, 0}, {1, 1, 0}};

// Rank 0 must be sent to randomMatrix here, as rankDeficient would divide by it.
KsMatrix shapeMatrix(KsRandom& rng, const Shape& s)
{
    return s.rank == 0 ? randomMatrix(rng, s.rows, s.cols)
                       : rankDeficient(rng, s.rows, s.cols, s.rank);
}

// QByteArray copies the bytes, so the result does not depend on the stream's buffer afterwards.
QByteArray bytesOf(KsMemoryStream& stream)
{
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

} // namespace

TEST(KsMatrixShape, AddRowGrowsByDoublingFromSixteenAndByAQuarterWhenLarge)
{
    KsMatrix m;
    // No rows are reserved, so the first addRow has to allocate: capacity goes from 0 to 16, and
    // the 17th row takes it to 32.
    m.reset(0, 3);
    m.addRow();
    EXPECT_EQ(m.rows(), 1);
    EXPECT_EQ(m.rowCapacity(), 16);
    for (int i = 1; i < 16; ++i)
        m.addRow();
    m(15, 2) = 7.0f;
    EXPECT_EQ(m.rowCapacity(), 16);
    m.addRow();
    EXPECT_EQ(m.rowCapacity(), 32);
    EXPECT_EQ(m(15, 2), 7.0f) << "existing rows survive growth";

    KsMatrix big;
    big.reset(4000000, 3);
    for (int i = 0; i < 4000000; ++i)
        big.addRow();
    EXPECT_EQ(big.rowCapacity(), 4000000);
    // The reserved rows are used up, so this one grows the array by a quarter: 4000000 + 1000000.
    // Doubling would have given 8000000.
    big.addRow();
    EXPECT_EQ(big.rowCapacity(), 5000000);
}

TEST(KsMatrixShape, ResizeAndResetKeepTheArrayOnlyForTheSameShape)
{
    const float values[] = {1, 2, 3, 4, 5, 6};
    KsMatrix m(values, 2, 3);
    m.resize(2, 3);
    EXPECT_EQ(m, KsMatrix(values, 2, 3));
    // Both shapes hold six values, so a test on the element count alone would miss this change.
    // Contents are not checked after it.
    m.resize(3, 2);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(m.rowCapacity(), 3);

    m.reset(10, 2);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.rowCapacity(), 10);
    m.addRow();
    m(0, 0) = 9.0f;
    // Kept to show by address that a second reset to the same shape reuses the allocation.
    const float* array = m.data();
    m.reset(10, 2);
    EXPECT_EQ(m.data(), array);

    KsMatrix copy = m;
    // The copy holds one row. Had it inherited the capacity of 10, this row would have fitted and
    // the capacity would still be 10; instead it grows to the minimum of 16.
    copy.addRow();
    EXPECT_EQ(copy.rowCapacity(), 16) << "a copy has no spare rows";
}

TEST(KsMatrixCompare, EqualityIdentityAndZeroTreatNaNAsUnequal)
{
    const float nanValues[] = {1, kNaN, 0, 1};
    const KsMatrix withNaN(nanValues, 2, 2);
    // Comparing an object with itself rules out a shortcut on the address, which would call it
    // equal despite the NaN.
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
    EXPECT_FALSE(withNaN.isIdentity());
    EXPECT_TRUE(KsMatrix(0, 3) == KsMatrix(0, 3));
    // Neither matrix has any elements, so the shape alone makes them differ.
    EXPECT_FALSE(KsMatrix(0, 3) == KsMatrix(3, 0));
    EXPECT_TRUE(KsMatrix::identity(3, 4).isIdentity());
    EXPECT_TRUE(KsMatrix().isIdentity());

    const float negZero[] = {-0.0f, 0.0f};
    // -0.0f equals 0.0f as a value but has other bits, so a bytewise test for zero would fail
    // here.
    EXPECT_TRUE(KsMatrix(negZero, 1, 2).isZero());
    const float nanZero[] = {kNaN, 0.0f};
    EXPECT_FALSE(KsMatrix(nanZero, 1, 2).isZero());
}

TEST(KsMatrixArithmetic, ProductsTransposeAndElementwiseOperations)
{
    const float a[] = {1, 2, 3, 4, 5, 6};
    const float b[] = {1, 0, 2, -1, 0, 1, 1, 2, 3, -1, 0, 1};
    const KsMatrix ma(a, 2, 3);
    const KsMatrix mb(b, 3, 4);
    const KsMatrix p = ma * mb;
    ASSERT_EQ(p.rows(), 2);
    ASSERT_EQ(p.cols(), 4);
    // The first entry is row 0 of ma times column 0 of mb: 1 * 1 + 2 * 0 + 3 * 3 = 10.
    const float expected[] = {10, -1, 4, 6, 22, -1, 13, 12};
    EXPECT_EQ(p, KsMatrix(expected, 2, 4));

    KsMatrix q = ma;
    q.postMultiply(mb);
    EXPECT_EQ(q, p);

    const KsVector v = ma * KsVector(1.0f, -1.0f, 2.0f);
    EXPECT_EQ(v, KsVector(5.0f, 11.0f));

    KsMatrix t = ma;
    t.transpose();
    EXPECT_EQ(t, ma.transposed());
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t(2, 1), 6.0f);

    // += and -= work on flat indices whatever the other's shape.
    KsMatrix sum = ma;
    // Both matrices hold 1 to 6 in row order, so flat index 5, which is (1, 2) in sum, becomes 6 +
    // 6 = 12. The subtraction then brings back ma exactly.
    sum += KsMatrix(a, 3, 2);
    EXPECT_EQ(sum(1, 2), 12.0f);
    sum -= ma;
    EXPECT_EQ(sum, ma);
    sum *= 2.0f;
    sum /= 4.0f;
    EXPECT_EQ(sum(1, 1), 2.5f);

    KsMatrix scaled = ma;
    scaled.scaleRows(KsVector(2.0f, 10.0f));
    // Row and column factors multiply: the entry (1, 2) is 6 * 10 * -1 = -60, and the middle
    // column vanishes.
    scaled.scaleColumns(KsVector(1.0f, 0.0f, -1.0f));
    const float scaledValues[] = {2, 0, -6, 40, 0, -60};
    EXPECT_EQ(scaled, KsMatrix(scaledValues, 2, 3));
}

TEST(KsMatrixArithmetic, RowsColumnsAndPointMaps)
{
    const float a[] = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30};
    KsMatrix m(a, 3, 4);
    EXPECT_EQ(m.row(1), KsVector(4.0f, 5.0f, 6.0f, 20.0f));
    EXPECT_EQ(m.column(3), KsVector(10.0f, 20.0f, 30.0f));
    // Deliberately the wrong size and filled with ones, so getColumn has to resize it to the three
    // rows.
    KsVector out(7, 1.0f);
    m.getColumn(0, out);
    EXPECT_EQ(out, KsVector(1.0f, 4.0f, 7.0f));
    m.setColumn(0, KsVector(0.0f, 0.0f, 0.0f));
    m.setRow(2, KsVector(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(m(2, 0), 1.0f);
    EXPECT_EQ(m(1, 0), 0.0f);

    const KsMatrix affine(a, 3, 4);
    const float in[3] = {1, -1, 2};
    float o[3];
    // The fourth column is a translation added after the 3 x 3 part: 1 - 2 + 6 + 10 = 15 for the
    // first coordinate.
    affine.mapAffine3(in, o);
    EXPECT_EQ(o[0], 1 - 2 + 6 + 10.0f);
    EXPECT_EQ(o[2], 7 - 8 + 18 + 30.0f);

    const float r3[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const KsMatrix m3(r3, 3, 3);
    m3.map3(in, o);
    EXPECT_EQ(o[1], 4 - 5 + 12.0f);
    // The offset is added to the input before the multiplication: (2, 0, 3) gives 4 * 2 + 5 * 0 +
    // 6 * 3 = 26. Adding it to the output would give 11 + 1 = 12.
    m3.map3Offset(in, KsVector(1.0f, 1.0f, 1.0f), o);
    EXPECT_EQ(o[1], 8 + 0 + 18.0f);

    // In place: the whole input is read before any output is written.
    float p[3] = {1, -1, 2};
    m3.map3(p, p);
    EXPECT_EQ(p[0], 1 - 2 + 6.0f);
    EXPECT_EQ(p[2], 7 - 8 + 18.0f);
    float q[3] = {1, -1, 2};
    affine.mapAffine3(q, q);
    EXPECT_EQ(q[2], 7 - 8 + 18 + 30.0f);
    EXPECT_EQ((m3 / 2.0f)(2, 2), 4.5f);
}

TEST(KsMatrixArithmetic, DivisionMakesANewMatrix)
{
    const KsMatrix id = KsMatrix::identity(3, 3);
    // 1 / 256 is a power of two and exact in float, so the entries can be compared without a
    // tolerance.
    const KsMatrix scaled = id / 256.0f;
    EXPECT_TRUE(id.isIdentity()) << "the divided matrix is unchanged";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(scaled(i, j), i == j ? 0.00390625f : 0.0f);

    const KsMatrix empty = KsMatrix() / 2.0f;
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 0);

    // Division by zero follows IEEE rules rather than raising an error: 1 / 0 is infinite and 0 /
    // 0 is NaN.
    const KsMatrix byZero = id / 0.0f;
    EXPECT_TRUE(std::isinf(byZero(0, 0)));
    EXPECT_TRUE(std::isnan(byZero(0, 1)));
}

TEST(KsMatrixArithmetic, NormalizeRowAndStandardizeColumn)
{
    // Row 0 sums to 4 and becomes 0.25, 0.25, 0.5. Row 1 sums to 1 - 1 = 0 although it has
    // non-zero entries, so it cannot be scaled.
    const float a[] = {1, 1, 2, 1, -1, 0, 0, 0, 0};
    KsMatrix m(a, 3, 3);
    m.normalizeRows();
    EXPECT_NEAR(m(0, 0), 0.25f, 1e-6f);
    EXPECT_NEAR(m(0, 2), 0.5f, 1e-6f);
    EXPECT_EQ(m(1, 0), 1.0f) << "a zero sum leaves the row alone";
    EXPECT_EQ(m(1, 1), -1.0f);

    // The mean is 14 / 4 = 3.5 and the squared deviations sum to 11. The variance 2.75 is 11 / 4,
    // so the divisor is n and not n - 1.
    const float c[] = {1, 5, 3, 5};
    KsMatrix s(c, 4, 1);
    float mean = 0, sd = 0;
    s.standardizeColumn(0, mean, sd);
    EXPECT_FLOAT_EQ(mean, 3.5f);
    EXPECT_NEAR(sd, std::sqrt(2.75f), 1e-5f);
    EXPECT_NEAR(s(0, 0), (1 - 3.5f) / std::sqrt(2.75f), 1e-5f);

    // A constant column has no spread; its values are centred to 0, and a division by the zero
    // deviation would have made them NaN.
    const float constant[] = {2, 2};
    KsMatrix k(constant, 2, 1);
    k.standardizeColumn(0, mean, sd);
    EXPECT_EQ(sd, 0.0f);
    EXPECT_EQ(k(0, 0), 0.0f);
}

TEST(KsMatrixSvd, AgreesWithLapackOnRandomAndRankDeficientMatrices)
{
    KsRandom rng(7);
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.cols) + " rank "
                     + std::to_string(shape.rank));
        const KsMatrix a = shapeMatrix(rng, shape);
        KsMatrix u, v;
        KsVector w;
        ASSERT_TRUE(a.computeSvd(u, w, v));
        ASSERT_EQ(u.rows(), shape.rows);
        ASSERT_EQ(u.cols(), shape.cols);
        ASSERT_EQ(v.rows(), shape.cols);
        ASSERT_EQ(w.size(), shape.cols);

        const LapackSvd ref = lapackSvd(a);
        ASSERT_EQ(ref.info, 0);
        // The largest singular value sets the scale of the tolerance. The values are compared
        // index by index, so w has to come in LAPACK's descending order.
        const double top = ref.s[0];
        for (int k = 0; k < shape.cols; ++k) {
            // A wide matrix has more columns than singular values in the reference. In the 5 x 8
            // case at least three entries of w must be zero.
            const double expected = k < int(ref.s.size()) ? ref.s[k] : 0.0;
            EXPECT_NEAR(w[k], expected, 1e-5 * top) << "singular value " << k;
        }

        const KsMatrix back = reconstruct(u, w, v);
        KsMatrix diff = back;
        diff -= a;
        EXPECT_LE(maxAbs(diff), 1e-5f * maxAbs(a));

        // V is square and can be checked against the identity for each shape. The same test on U
        // would fail for wide matrices, since eight columns of length 5 cannot be orthonormal.
        const KsMatrix vtv = v.transposed() * v;
        KsMatrix off = vtv;
        off -= KsMatrix::identity(shape.cols, shape.cols);
        EXPECT_LE(maxAbs(off), 1e-5f) << "V is orthogonal";
    }
}

TEST(KsMatrixSvd, PseudoInverseAgreesWithLapack)
{
    KsRandom rng(11);
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.cols) + " rank "
                     + std::to_string(shape.rank));
        const KsMatrix a = shapeMatrix(rng, shape);
        const std::vector<double> ref = lapackPseudoInverse(a, 1e-6);
        KsMatrix p = a;
        p.pseudoInverse();
        ASSERT_EQ(p.rows(), shape.cols);
        ASSERT_EQ(p.cols(), shape.rows);
        double refMax = 0, err = 0;
        for (int i = 0; i < p.rows(); ++i)
            for (int j = 0; j < p.cols(); ++j) {
                // The reference is a flat array in row order with the shape of the inverse, so the
                // stride is p.cols().
                const double r = ref[static_cast<size_t>(i) * p.cols() + j];
                refMax = std::max(refMax, std::fabs(r));
                err = std::max(err, std::fabs(p(i, j) - r));
            }
        EXPECT_LE(err, 1e-5 * refMax);
    }
}

TEST(KsMatrixSvd, PseudoInverseOfSmallCases)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        int rows, cols;
        std::vector<float> expected;
    };
    // Whether a direction is dropped depends on its ratio to the largest singular value, not on
    // its size. In diag(1, 1e-7) the ratio is 1e-7 and the entry goes to 0; in diag(1e-7, 2e-7) it
    // is 0.5 and both are inverted, giving 1e7 and 5e6.
    const Case cases[] = {
        {"diag(2, 4)", {2, 0, 0, 4}, 2, 2, {0.5f, 0, 0, 0.25f}},
        {"diag(1, 1e-7) drops the tiny direction", {1, 0, 0, 1e-7f}, 2, 2, {1, 0, 0, 0}},
        // Small entries but perfectly conditioned: every direction is kept.
        {"diag(1e-7, 2e-7)", {1e-7f, 0, 0, 2e-7f}, 2, 2, {1e7f, 0, 0, 5e6f}},
        {"zero matrix", {0, 0, 0, 0, 0, 0}, 2, 3, {0, 0, 0, 0, 0, 0}},
        {"3x2 gives 2x3", {1, 0, 0, 2, 0, 0}, 3, 2, {1, 0, 0, 0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsMatrix m(c.values.data(), c.rows, c.cols);
        m.pseudoInverse();
        ASSERT_EQ(m.rows(), c.cols);
        ASSERT_EQ(m.cols(), c.rows);
        for (int k = 0; k < m.rows() * m.cols(); ++k)
            EXPECT_NEAR(m.data()[k], c.expected[k], 1e-6f * std::max(1.0f, std::fabs(c.expected[k])));
    }
}

// 3 x 3 inverses are remembered: asked again, in any order and after more
// matrices than are remembered, each matrix gets exactly the inverse its
// own decomposition gives, and a failing one keeps failing.
TEST(KsMatrixSvd, RememberedInversesAreEachMatrixsOwn)
{
    KsRandom rng;
    std::vector<KsMatrix> matrices;
    for (int i = 0; i < 40; ++i)
        matrices.push_back(randomMatrix(rng, 3, 3));
    std::vector<KsMatrix> first;
    for (const KsMatrix& m : matrices) {
        KsMatrix p = m;
        p.pseudoInverse();
        first.push_back(p);
    }
    for (int round = 0; round < 2; ++round) {
        // Walks backwards, so the lookups come in another order than the first pass. The test runs
        // before the decrement, so the unsigned index still visits 0 and then stops.
        for (size_t k = matrices.size(); k-- > 0;) {
            KsMatrix again = matrices[k];
            again.pseudoInverse();
            // Bitwise equality is required: whether an inverse was remembered or computed again
            // must make no difference to the caller.
            EXPECT_EQ(0, std::memcmp(again.data(), first[k].data(), 9 * sizeof(float))) << "matrix " << k;
            // A A+ A = A ties the result to this matrix. Agreement with the first pass alone would
            // also hold if the same wrong inverse came back each time.
            const KsMatrix product = matrices[k] * again * matrices[k];
            for (int e = 0; e < 9; ++e)
                EXPECT_NEAR(product.data()[e], matrices[k].data()[e],
                            1e-3f * std::max(1.0f, std::fabs(matrices[k].data()[e])));
        }
    }
    const float bad[] = {1, kNaN, 0, 0, 1, 0, 0, 0, 1};
    // The second attempt shows that a failed decomposition is not remembered as a usable result.
    for (int i = 0; i < 2; ++i) {
        KsMatrix m(bad, 3, 3);
        EXPECT_THROW(m.pseudoInverse(), KsEx);
    }
}

TEST(KsMatrixSvd, EmptyMatrixDecomposesAndNonFiniteValuesFail)
{
    KsMatrix u, v;
    KsVector w;
    EXPECT_TRUE(KsMatrix().computeSvd(u, w, v));
    EXPECT_EQ(u.rows(), 0);
    EXPECT_EQ(w.size(), 0);
    EXPECT_EQ(v.rows(), 0);

    // A NaN can not be decomposed; the outputs stay as they were.
    const float bad[] = {1, kNaN, 0, 1};
    KsMatrix keptU = KsMatrix::identity(2, 2);
    KsVector keptW(2, 3.0f);
    KsMatrix keptV = KsMatrix::identity(2, 2);
    EXPECT_FALSE(KsMatrix(bad, 2, 2).computeSvd(keptU, keptW, keptV));
    EXPECT_TRUE(keptU.isIdentity());
    EXPECT_EQ(keptW, KsVector(2, 3.0f));

    // One column: a zero column has the singular value 0 over a unit left
    // vector; a NaN fails there too.
    const float zero[] = {0, 0, 0};
    ASSERT_TRUE(KsMatrix(zero, 3, 1).computeSvd(u, w, v));
    EXPECT_EQ(w, KsVector(1, 0.0f));
    // A zero column fixes no direction for its left vector, so the test asks for unit length and
    // not for particular entries.
    EXPECT_FLOAT_EQ(u(0, 0) * u(0, 0) + u(1, 0) * u(1, 0) + u(2, 0) * u(2, 0), 1.0f);
    EXPECT_TRUE(v.isIdentity());
    const float badColumn[] = {1, kNaN, 2};
    EXPECT_FALSE(KsMatrix(badColumn, 3, 1).computeSvd(keptU, keptW, keptV));
    EXPECT_TRUE(keptU.isIdentity());

    KsMatrix m(bad, 2, 2);
    // Caught by hand because the message and the state of m are both checked; FAIL also leaves the
    // test at once if nothing is thrown.
    try {
        m.pseudoInverse();
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Singular value decomposition failed to converge"));
    }
    EXPECT_EQ(m.rows(), 2);
    EXPECT_EQ(m(0, 0), 1.0f) << "the matrix is unchanged on failure";
}

TEST(KsSVD, BacksubDropsZeroedDirectionsAndChecksSizesInOrder)
{
    const KsMatrix id = KsMatrix::identity(2, 2);
    // With identity factors each component is b / w: 4 / 2 = 2. The second has w = 0, where 7 / 0
    // is replaced by 0.
    EXPECT_EQ(KsSVD::backsub(id, KsVector(2.0f, 0.0f), id, KsVector(4.0f, 7.0f)),
              KsVector(2.0f, 0.0f));

    struct Case
    {
        KsMatrix u;
        KsVector w;
        KsMatrix v;
        KsVector b;
        const char* message;
    };
    // The earlier cases also carry wrong later arguments, so the message shows which check runs
    // first. In the first case v and b do not fit either, yet w is reported.
    const Case cases[] = {
        {id, KsVector(3, 1.0f), KsMatrix(1, 1), KsVector(1), "KsSVD::backsub:  Wrong size for w"},
        {id, KsVector(2, 1.0f), KsMatrix::identity(2, 3), KsVector(1),
         "KsSVD::backsub:  Wrong dimensions for v"},
        {id, KsVector(2, 1.0f), id, KsVector(3), "KsSVD::backsub:  Wrong dimensions for b"},
    };
    for (const Case& c : cases) {
        try {
            KsSVD::backsub(c.u, c.w, c.v, c.b);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
    }
}

TEST(KsMatrixTagged, RoundTripKeepsShapeValuesAndArray)
{
    const float values[] = {1.5f, -2, 3, 4e10f, 0, -0.25f};
    const KsMatrix m(values, 3, 2);
    KsMemoryStream out(256);
    out << m;
    const QByteArray bytes = bytesOf(out);

    // Already has the stored shape, so reading must fill the existing array; the pointer
    // comparison shows this. The default matrix further down has to take its shape from the
    // stream.
    KsMatrix back(3, 2);
    const float* array = back.data();
    KsMemoryStream in(const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    in >> back;
    EXPECT_EQ(back, m);
    EXPECT_EQ(back.data(), array);

    KsMatrix other;
    KsMemoryStream again(const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    again >> other;
    EXPECT_EQ(other, m);
    EXPECT_EQ(other.rowCapacity(), 3);
}

TEST(KsMatrixTagged, HostileDimensionsAreRejectedBeforeAllocating)
{
    struct Case
    {
        const char* name;
        int32_t rows, cols; // INT32_MIN: tag left out
        int stored;
    };
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would then match the 0 stored values.
    // The 3 x 3 case asks for 9 values where 6 are present.
    const Case cases[] = {
        {"negative rows", -2, 3, 6},
        {"negative columns", 2, -3, 6},
        {"rows times columns overflow", 65536, 65536, 0},
        {"more values than stored", 3, 3, 6},
        {"no shape before the values", INT32_MIN, INT32_MIN, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsMemoryStream out(256);
        {
            // The inner block ends the writer's lifetime before the stream's bytes are copied.
            // Tags 1 and 2 carry the shape and tag 3 the values, as operator>> expects them.
            KsTaggedWriter writer(out, 10009, 1);
            if (c.rows != INT32_MIN)
                writer.putInt32(1, c.rows);
            if (c.cols != INT32_MIN)
                writer.putInt32(2, c.cols);
            std::vector<float> data(static_cast<size_t>(c.stored), 1.0f);
            writer.putFloat32Array(3, data.data(), c.stored);
        }
        const QByteArray bytes = bytesOf(out);
        // A recognisable starting value, so that a read which changed the matrix before throwing
        // would be noticed.
        KsMatrix m = KsMatrix::identity(2, 2);
        KsMemoryStream in(const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
        try {
            in >> m;
            ADD_FAILURE() << "no exception";
        } catch (const KsEx& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("KsMatrix::read: ")))
                << e.message().toStdString();
        }
        EXPECT_TRUE(m.isIdentity()) << "the matrix is unchanged";
    }
}

TEST(KsVectorTimesMatrix, InPlaceProductStartsItsSumsAtZero)
{
    const float r[] = {1, 2, 0, -1, 0, 3, 0.5f, 0, 0};
    KsVector v(2.0f, 1.0f, 4.0f);
    // The result is the matrix applied to v as a column: row 0 gives 1 * 2 + 2 * 1 + 0 * 4 = 4 and
    // row 1 gives -2 + 0 + 12 = 10. Treating v as a row would give (3, 4, 3).
    v *= KsMatrix(r, 3, 3);
    EXPECT_EQ(v, KsVector(4.0f, 10.0f, 1.0f));

    KsVector z(3, 0.0f);
    z *= KsMatrix::identity(3, 3);
    EXPECT_TRUE(z == KsVector(3, 0.0f)) << "a zero vector stays zero";
}
