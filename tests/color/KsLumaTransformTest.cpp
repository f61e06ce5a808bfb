/*
 * Checks the conversion between RGB and a form with one luma and two colour-difference channels,
 * for single values, rows and whole planes. The luma weights are 0.28804, 0.711874 and 0.000086,
 * which add up to 1, so a neutral colour keeps its value as luma. Scalar, SSE2 and dispatched rows
 * must give identical floats, so the choice of variant cannot alter an image. The plane functions
 * check plane counts and sizes before they write.
 */
#include "color/KsLumaTransform.h"

#include "ColorTestSupport.h"
#include "core/KsEx.h"
#include "pixel/KsPlanarData.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Rows
{
    // Outputs start at -1 rather than 0, so an element that a row function skips is noticed.
    explicit Rows(int n) : r(n), g(n), b(n), y(n, -1), cr(n, -1), cb(n, -1) {}
    std::vector<float> r, g, b, y, cr, cb;
};

// Red rises by 3, green falls by 7 and blue cycles through 0, 40 and 80, so exchanged channels or
// shifted elements change the result.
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

KsRefPtr<KsPlanarData> samplePlanes(int width, int height)
{
    KsRefPtr<KsPlanarData> planes = KsPlanarData::create(3, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The row terms make neighbouring rows differ, so reading the wrong row shows as well.
            planes->row(0, y)[x] = 3.0f * x + 10.0f * y + 0.25f;
            planes->row(1, y)[x] = 200.0f - 7.0f * x - y;
            planes->row(2, y)[x] = float((x + y) % 3) * 40.0f;
        }
    }
    return planes;
}

} // namespace

TEST(KsLumaTransform, NeutralsHaveNoColourDifferenceAndComeBack)
{
    for (float v : {0.0f, 1.0f, 128.0f, 256.0f}) {
        // Cr scales R - Y and Cb scales B - Y; both vanish when all three channels are equal.
        // Rounding grows with the value, so the tolerance does too: about 0.0026 at 256.
        EXPECT_NEAR(0.0f, ksRGBToCr(v, v, v), 1e-5f * (v + 1));
        EXPECT_NEAR(0.0f, ksRGBToCb(v, v, v), 1e-5f * (v + 1));
        EXPECT_NEAR(v, ksYCrCbToR(v, 0, 0), 1e-6f);
        EXPECT_NEAR(v, ksYCrCbToG(v, 0, 0), 1e-6f);
        EXPECT_NEAR(v, ksYCrCbToB(v, 0, 0), 1e-6f);
    }
}

TEST(KsLumaTransform, PrimariesGiveTheWeights)
{
    // Element 0 is pure red and element 1 pure blue, so the luma output is the bare weight.
    Rows rows(2);
    rows.r = {1, 0};
    rows.g = {0, 0};
    rows.b = {0, 1};
    ksRGBToYCrCbRow(rows.r.data(), rows.g.data(), rows.b.data(), rows.y.data(), rows.cr.data(), rows.cb.data(), 2);
    EXPECT_FLOAT_EQ(0.28804f, rows.y[0]);
    // Cr is (R - Y) * 0.5 / (1 - 0.28804), which brings pure red to exactly 0.5. For Cb the
    // divisor is 1 - 0.000086, so red gives -0.28804 * 0.5 / 0.999914 = -0.1440324.
    EXPECT_FLOAT_EQ(0.5f, rows.cr[0]);
    EXPECT_NEAR(-0.1440324f, rows.cb[0], 1e-6f);
    EXPECT_FLOAT_EQ(0.000086f, rows.y[1]);
    EXPECT_FLOAT_EQ(0.5f, rows.cb[1]);
    EXPECT_NEAR(-0.4999397f, ksRGBToCr(0, 1, 0), 1e-6f);
    EXPECT_NEAR(-0.0000603967f, ksRGBToCr(0, 0, 1), 1e-9f);
    EXPECT_NEAR(-0.3559676f, ksRGBToCb(0, 1, 0), 1e-6f);
    // The way back uses the inverse factors: 2 * (1 - 0.28804) = 1.42392 for red, and 1.42392 *
    // 0.28804 / 0.711874 = 0.5761496, taken off green.
    EXPECT_NEAR(1.42392f, ksYCrCbToR(0, 1, 0), 1e-6f);
    EXPECT_NEAR(-0.5761496f, ksYCrCbToG(0, 1, 0), 1e-6f);
    EXPECT_NEAR(-0.000241595f, ksYCrCbToG(0, 0, 1), 1e-8f);
    EXPECT_NEAR(1.999828f, ksYCrCbToB(0, 0, 1), 1e-6f);
}

// The vectorised variant does whole groups of four and leaves the rest to
// the scalar one; every length must give the scalar results.
TEST(KsLumaTransform, VectorAndScalarRowsAgreeForEveryLength)
{
    // The lengths cover no full group (0, 1, 3), groups without a rest (4, 8) and groups with one:
    // 7 is 4 + 3, and 13 is three groups and a single element.
    for (int n : {0, 1, 3, 4, 7, 8, 13}) {
        SCOPED_TRACE(n);
        Rows scalar = sampleRows(n), vector = sampleRows(n), luma = sampleRows(n), dispatched = sampleRows(n);
        ksRGBToYCrCbRowScalar(scalar.r.data(), scalar.g.data(), scalar.b.data(), scalar.y.data(), scalar.cr.data(), scalar.cb.data(), n);
        ksRGBToYCrCbRowSSE2(vector.r.data(), vector.g.data(), vector.b.data(), vector.y.data(), vector.cr.data(), vector.cb.data(), n);
        ksRGBToYCrCbRow(dispatched.r.data(), dispatched.g.data(), dispatched.b.data(), dispatched.y.data(), dispatched.cr.data(), dispatched.cb.data(), n);
        // The comparison is exact, so both variants must multiply and add in the same order;
        // regrouping the sum in one of them can change the last bit.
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
            // Agreement between variants does not prove the formula, so the scalar result is also
            // held against a calculation in double.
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
        // Near 200 neighbouring floats lie about 1.5e-5 apart, so 2e-4 leaves room for the
        // rounding of both directions.
        EXPECT_NEAR(rows.r[i], r[i], 2e-4f) << i;
        EXPECT_NEAR(rows.g[i], g[i], 2e-4f) << i;
        EXPECT_NEAR(rows.b[i], b[i], 2e-4f) << i;
    }
}

TEST(KsLumaTransform, InverseMatrixUndoesTheMatrix)
{
    // Each pair holds the red and blue weights. The first is the pair used by the rows; the others
    // show that the inverse follows from the weights and is not tied to one set.
    const float weights[][2] = {{0.28804f, 0.000086f}, {0.299f, 0.114f}, {0.2126f, 0.0722f}};
    for (const auto& w : weights) {
        float m[9], inv[9];
        ksYCrCbMatrix(w[0], w[1], m);
        ksYCrCbInverseMatrix(w[0], w[1], inv);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The product inverse times matrix, both stored row by row, must be the identity.
                // Summing in double keeps the test's own rounding out of the result.
                double sum = 0;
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
    // The high bit is set here: shifting a sign-extended value would give 0xFFFF instead.
    EXPECT_EQ(0x00FF, ksSwapBytes16(0xFF00));
}

// A destination larger than the source takes the source's rectangle only;
// converting back (also in place) gives the source again.
TEST(KsLumaTransform, PlanesRoundTripOverTheSourceSize)
{
    const int width = 7, height = 3;
    const KsRefPtr<KsPlanarData> rgb = samplePlanes(width, height);
    // The fourth plane, two extra columns and one extra row are a border filled with -7 that the
    // conversion must leave alone.
    KsRefPtr<KsPlanarData> ycc = KsPlanarData::create(4, width + 2, height + 1);
    ycc->fill(-7.0f);
    ksRGBToYCrCbPlanes(*rgb, *ycc);
    for (int y = 0; y < height + 1; ++y) {
        for (int x = 0; x < width + 2; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (x >= width || y >= height) {
                for (int p = 0; p < 4; ++p)
                    EXPECT_EQ(-7.0f, ycc->row(p, y)[x]);
                continue;
            }
            const float r = rgb->row(0, y)[x], g = rgb->row(1, y)[x], b = rgb->row(2, y)[x];
            EXPECT_NEAR(0.28804f * r + 0.711874f * g + 0.000086f * b, ycc->row(0, y)[x], 1e-4f);
            EXPECT_NEAR(ksRGBToCr(r, g, b), ycc->row(1, y)[x], 1e-4f);
            EXPECT_NEAR(ksRGBToCb(r, g, b), ycc->row(2, y)[x], 1e-4f);
            EXPECT_EQ(-7.0f, ycc->row(3, y)[x]);
        }
    }

    // The source of this call is the whole 9 x 4 buffer, border included, so the destination must
    // be that large. Only the 7 x 3 part is compared.
    KsRefPtr<KsPlanarData> back = KsPlanarData::create(3, width + 2, height + 1);
    ksYCrCbToRGBPlanes(*ycc, *back);
    KsRefPtr<KsPlanarData> inPlace = samplePlanes(width, height);
    // Source and destination are the same object, so all three channels of a pixel must be read
    // before one of them is overwritten.
    ksRGBToYCrCbPlanes(*inPlace, *inPlace);
    ksYCrCbToRGBPlanes(*inPlace, *inPlace);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                EXPECT_NEAR(rgb->row(p, y)[x], back->row(p, y)[x], 2e-4f) << p << " " << x << "," << y;
                EXPECT_NEAR(rgb->row(p, y)[x], inPlace->row(p, y)[x], 2e-4f) << p << " " << x << "," << y;
            }
        }
    }
}

// A destination too small in any way, or a source without three planes,
// is refused before anything is written.
TEST(KsLumaTransform, PlanesRefuseBuffersThatDoNotFit)
{
    struct Case
    {
        int sourcePlanes, destinationPlanes, destinationWidth, destinationHeight;
        const char* text;
    };
    // Each case breaks one condition against an 8 x 4 source and misses it narrowly, such as width
    // 7 for 8, so the message shows which check refused.
    const Case cases[] = {
        {3, 2, 8, 4, "destination needs 3 planes, has 2"},
        {3, 1, 8, 4, "destination needs 3 planes, has 1"},
        {3, 3, 7, 4, "destination 7 x 4 is smaller than source 8 x 4"},
        {3, 3, 8, 3, "destination 8 x 3 is smaller than source 8 x 4"},
        {2, 3, 8, 4, "source needs 3 planes, has 2"},
    };
    using PlaneFunction = void (*)(const KsPlanarData&, KsPlanarData&);
    const std::pair<PlaneFunction, QString> functions[] = {
        {&ksRGBToYCrCbPlanes, "ksRGBToYCrCbPlanes"}, {&ksYCrCbToRGBPlanes, "ksYCrCbToRGBPlanes"}};
    for (const auto& function : functions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            KsRefPtr<KsPlanarData> source = KsPlanarData::create(c.sourcePlanes, 8, 4);
            source->fill(1.0f);
            KsRefPtr<KsPlanarData> destination =
                KsPlanarData::create(c.destinationPlanes, c.destinationWidth, c.destinationHeight);
            destination->fill(-7.0f);
            try {
                function.first(*source, *destination);
                ADD_FAILURE() << "no exception";
            } catch (const KsEx& e) {
                EXPECT_EQ(function.second + ": " + c.text, e.message());
            }
            // The first element of each plane is enough to reveal a conversion that starts at the
            // top left before it checks.
            for (int p = 0; p < destination->planes; ++p)
                EXPECT_EQ(-7.0f, destination->row(p, 0)[0]);
        }
    }
}
