/*
 * Checks the conversion between RGB and luma with two colour differences, from single samples to
 * whole rows, along with the matrices for other weights and a 16-bit byte swap. The row tests fill
 * a set of channel buffers, run the conversion over them and compare the results with known
 * weights, with a second implementation or with the input after a round trip. The tests share no
 * state, so their order does not matter.
 */
#include "processing/color/KsLumaTransform.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Rows
{
    // The outputs start at -1, a luma the non-negative sample inputs cannot produce, so an element
    // left unwritten shows up against the computed luma.
    explicit Rows(int n) : r(n), g(n), b(n), y(n, -1), cr(n, -1), cb(n, -1) {}
    std::vector<float> r, g, b, y, cr, cb;
};

// Red rises, green falls and blue cycles through 0, 40, 80, so neighbouring pixels differ and a
// mixed-up lane or channel changes the result.
Rows sampleRows(int n)
{
    Rows rows(n);
    for (int i = 0; i < n; ++i) {
        rows.r[i] = 3.0f * i + 0.25f;
        rows.g[i] = 200.0f - 7.0f * i;
        rows.b[i] = (i % 3) * 40.0f;
    }
    return rows;
}

} // namespace

TEST(KsLumaTransform, NeutralsHaveNoColourDifferenceAndComeBack)
{
    for (float v : {0.0f, 1.0f, 128.0f, 256.0f}) {
        EXPECT_NEAR(0.0f, ksRGBToCr(v, v, v), 1e-5f * (v + 1));
        EXPECT_NEAR(0.0f, ksRGBToCb(v, v, v), 1e-5f * (v + 1));
        // Near 128 and 256 adjacent floats lie further apart than 1e-6, so there this demands the
        // exact input back.
        EXPECT_NEAR(v, ksYCrCbToR(v, 0, 0), 1e-6f);
        EXPECT_NEAR(v, ksYCrCbToG(v, 0, 0), 1e-6f);
        EXPECT_NEAR(v, ksYCrCbToB(v, 0, 0), 1e-6f);
    }
}

TEST(KsLumaTransform, PrimariesGiveTheWeights)
{
    Rows rows(2);
    rows.r = {1, 0};
    rows.g = {0, 0};
    rows.b = {0, 1};
    ksRGBToYCrCbRow(rows.r.data(), rows.g.data(), rows.b.data(), rows.y.data(), rows.cr.data(), rows.cb.data(), 2);
    // Pure red yields the red weight itself. Its Cb is (0 - 0.28804) / (2 * (1 - 0.000086)) =
    // -0.1440324, the divisor being what brings pure blue to 0.5.
    EXPECT_FLOAT_EQ(0.28804f, rows.y[0]);
    EXPECT_FLOAT_EQ(0.5f, rows.cr[0]);
    EXPECT_NEAR(-0.1440324f, rows.cb[0], 1e-6f);
    EXPECT_FLOAT_EQ(0.000086f, rows.y[1]);
    EXPECT_FLOAT_EQ(0.5f, rows.cb[1]);
    EXPECT_NEAR(-0.4999397f, ksRGBToCr(0, 1, 0), 1e-6f);
    EXPECT_NEAR(-0.0000603967f, ksRGBToCr(0, 0, 1), 1e-9f);
    EXPECT_NEAR(-0.3559676f, ksRGBToCb(0, 1, 0), 1e-6f);
    EXPECT_NEAR(1.42392f, ksYCrCbToR(0, 1, 0), 1e-6f);
    EXPECT_NEAR(-0.5761496f, ksYCrCbToG(0, 1, 0), 1e-6f);
    EXPECT_NEAR(-0.000241595f, ksYCrCbToG(0, 0, 1), 1e-8f);
    EXPECT_NEAR(1.999828f, ksYCrCbToB(0, 0, 1), 1e-6f);
}

// The vectorised variant does whole groups of four and leaves the rest to
// the scalar one; every length must give the scalar results.
TEST(KsLumaTransform, VectorAndScalarRowsAgreeForEveryLength)
{
    // 0, 1 and 3 hold no whole group, 4 and 8 leave no remainder, and 7 and 13 leave three samples
    // and one.
    for (int n : {0, 1, 3, 4, 7, 8, 13}) {
        SCOPED_TRACE(n);
        Rows scalar = sampleRows(n), vector = sampleRows(n), luma = sampleRows(n), dispatched = sampleRows(n);
        ksRGBToYCrCbRowScalar(scalar.r.data(), scalar.g.data(), scalar.b.data(), scalar.y.data(), scalar.cr.data(), scalar.cb.data(), n);
        ksRGBToYCrCbRowSSE2(vector.r.data(), vector.g.data(), vector.b.data(), vector.y.data(), vector.cr.data(), vector.cb.data(), n);
        ksRGBToYCrCbRow(dispatched.r.data(), dispatched.g.data(), dispatched.b.data(), dispatched.y.data(), dispatched.cr.data(), dispatched.cb.data(), n);
        // Exact equality: both variants must round alike, not merely come close.
        EXPECT_EQ(scalar.y, vector.y);
        EXPECT_EQ(scalar.cr, vector.cr);
        EXPECT_EQ(scalar.cb, vector.cb);
        EXPECT_EQ(scalar.y, dispatched.y);
        ksRGBToLumaRowSSE2(luma.r.data(), luma.g.data(), luma.b.data(), luma.y.data(), n);
        EXPECT_EQ(scalar.y, luma.y);
        ksRGBToLumaRowScalar(luma.r.data(), luma.g.data(), luma.b.data(), luma.y.data(), n);
        EXPECT_EQ(scalar.y, luma.y);
        ksRGBToLumaRow(luma.r.data(), luma.g.data(), luma.b.data(), luma.y.data(), n);
        EXPECT_EQ(scalar.y, luma.y);
        for (int i = 0; i < n; ++i) {
            // An independent reference in double; for i = 1 it is 0.28804 * 3.25 + 0.711874 * 193
            // + 0.000086 * 40 = 138.33125.
            const double y = 0.28804 * scalar.r[i] + 0.711874 * scalar.g[i] + 0.000086 * scalar.b[i];
            EXPECT_NEAR(y, scalar.y[i], 1e-4);
        }
    }
}

TEST(KsLumaTransform, RowsRoundTrip)
{
    const int n = 9;
    Rows rows = sampleRows(n);
    std::vector<float> r(n), g(n), b(n);
    ksRGBToYCrCbRow(rows.r.data(), rows.g.data(), rows.b.data(), rows.y.data(), rows.cr.data(), rows.cb.data(), n);
    ksYCrCbToRGBRow(rows.y.data(), rows.cr.data(), rows.cb.data(), r.data(), g.data(), b.data(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(rows.r[i], r[i], 2e-4f) << i;
        EXPECT_NEAR(rows.g[i], g[i], 2e-4f) << i;
        EXPECT_NEAR(rows.b[i], b[i], 2e-4f) << i;
    }
}

TEST(KsLumaTransform, InverseMatrixUndoesTheMatrix)
{
    // Red and blue weights; green is the remainder, 0.711874 for the first pair.
    const float weights[][2] = {{0.28804f, 0.000086f}, {0.299f, 0.114f}, {0.2126f, 0.0722f}};
    for (const auto& w : weights) {
        float m[9], inv[9];
        ksYCrCbMatrix(w[0], w[1], m);
        ksYCrCbInverseMatrix(w[0], w[1], inv);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                // Row-major product of inverse and matrix, summed in double so the summing adds no
                // float rounding.
                for (int k = 0; k < 3; ++k)
                    sum += double(inv[3 * i + k]) * m[3 * k + j];
                EXPECT_NEAR(i == j ? 1.0 : 0.0, sum, 1e-6) << w[0] << " " << i << j;
            }
        }
    }
}

TEST(KsLumaTransform, SwapBytes16)
{
    EXPECT_EQ(0x3412, ksSwapBytes16(0x1234));
    // With the top bit set, a sign-extending shift would give 0xFFFF here.
    EXPECT_EQ(0x00FF, ksSwapBytes16(0xFF00));
}
