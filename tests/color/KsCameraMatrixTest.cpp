/*
 * Checks how a camera's make and model lead to a row of colour coefficients, and how that row
 * becomes the matrices between camera, XYZ and working colours. The lookup tests compare the key
 * of the row found. The matrix tests recompute the derived matrices from the row and also require
 * that neutral colours stay neutral. The rest covers unknown cameras and refused matrices, where
 * an object must end up cleared or unchanged. Coefficients are stored times 10000, and the
 * matrices carry a factor of 256.
 */
#include "color/KsCameraMatrix.h"

#include "numerics/KsMatrixInverse.h"
#include "numerics/KsRowNormalized.h"
#include "numerics/KsVector.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsWhitePoint.h"

#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace
{
void expectNear(const KsMatrix& a, const KsMatrix& b, float tolerance, const std::string& what)
{
    // Sizes are asserted first, as the loop would otherwise index b outside its bounds. The
    // assertion ends only this helper, not the calling test.
    ASSERT_EQ(a.rows(), b.rows()) << what;
    ASSERT_EQ(a.cols(), b.cols()) << what;
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j)
            EXPECT_NEAR(a(i, j), b(i, j), tolerance) << what << " (" << i << ", " << j << ")";
}

// The state of a new object and of one whose lookup failed: identity matrices and a white of 256
// in all four channels, alpha included.
void expectCleared(const KsCameraMatrix& matrix)
{
    EXPECT_FALSE(matrix.isValid());
    EXPECT_TRUE(matrix.xyzToCamera().isIdentity());
    EXPECT_TRUE(matrix.cameraToXYZ().isIdentity());
    EXPECT_TRUE(matrix.cameraToWorking().isIdentity());
    const KsPixel white = matrix.cameraWhite();
    EXPECT_EQ(white.r, 256.0f);
    EXPECT_EQ(white.g, 256.0f);
    EXPECT_EQ(white.b, 256.0f);
    EXPECT_EQ(white.a, 256.0f);
}

// The key of the row a camera finds; empty when it finds none.
std::string foundKey(const char* make, const char* model)
{
    KsCameraCoeff row;
    if (!lookupCameraCoeff(QString::fromUtf8(make), QString::fromUtf8(model), row))
        return std::string();
    return row.key;
}

// Searches by one full name, without the rules for makers and regional names that foundKey's
// lookup goes through.
std::string searchedKey(const char* name)
{
    KsCameraCoeff row;
    return findCameraCoeff(QString::fromUtf8(name), row) ? std::string(row.key) : std::string();
}

KsMatrix matrixOf(const KsCameraCoeff& row)
{
    KsMatrix m(3, 3);
    // The row is row-major. 10413 becomes 1.0413 and then 266.57, the scale initForCamera also
    // gives its matrix.
    for (int i = 0; i < 9; ++i)
        m.data()[i] = float(row.matrix[i]) / 10000.0f * 256.0f;
    return m;
}
} // namespace

TEST(KsCameraMatrixTest, MakersAndModelsFindTheirRows)
{
    struct Case
    {
        const char* make;
        const char* model;
        const char* key;
    };
    // Near names must stay apart: "Rebel T3" begins "REBEL T3i", yet they lead to the 1100D and
    // the 600D. Case and outer spaces do not matter, and an empty key means that no row is found.
    const Case cases[] = {
        // Regional names become model numbers; the model alone finds the row.
        {"Canon", "Canon EOS Rebel T1i", "Canon EOS 500D"},
        {"Canon", "Canon EOS Kiss X4", "Canon EOS 550D"},
        {"Canon", "Canon EOS REBEL T3i", "Canon EOS 600D"},
        {"Canon", "Canon EOS Rebel T3", "Canon EOS 1100D"},
        {"Canon", "Canon EOS Kiss X50", "Canon EOS 1100D"},
        {"Canon", "Canon EOS DIGITAL REBEL XSi", "Canon EOS 450D"},
        {"Canon", "Canon EOS Digital Rebel", "Canon EOS 300D"},
        {"  Canon ", "  Canon EOS 5D Mark III  ", "Canon EOS 5D Mark III"},
        // The maker's word in front of the model.
        {"SONY", "ILCE-7RM2", "Sony ILCE-7RM2"},
        {"NIKON CORPORATION", "NIKON D850", "Nikon D850"},
        {"NIKON CORPORATION", "D850", "Nikon D850"},
        {"FUJIFILM", "FinePix S5Pro", "Fujifilm S5Pro"},
        {"FUJIFILM", "X-Pro1", "Fujifilm X-Pro1"},
        {"FujiFilm", "Fujifilm X-Pro1", "Fujifilm X-Pro1"},
        {"Phase One", "IQ180+", "Phase One IQ180"},
        {"KONICA MINOLTA", "DiMAGE A2", "Minolta DiMAGE A2"},
        // Ricoh's Pentax cameras: the model alone, then "Pentax" in front.
        {"RICOH IMAGING COMPANY, LTD.", "PENTAX K-1", "Pentax K-1"},
        {"RICOH IMAGING COMPANY, LTD.", "K-3 II", "Pentax K-3 II"},
        // Unknown cameras.
        {"Google", "Pixel 7", ""},
        {"Blackmagic Design", "Pocket Cinema Camera", ""},
        {"", "", ""},
        // The best key has no numbers: unknown, not the family key
        // "Canon PowerShot A5" nor another Minolta.
        {"Canon", "Canon PowerShot A530", ""},
        {"KONICA MINOLTA", "MAXXUM 7D", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(foundKey(c.make, c.model), c.key) << c.make << " / " << c.model;
}

// The whole key must begin the name, with case and spaces ignored. "Canon EOS 5DS R" begins with
// both the 5D and the 5DS key and gets the longer one. "Nikon 1 J2" has no row of its own and
// falls back to the family key "Nikon 1 ". "Canon" alone contains no complete key and finds
// nothing.
TEST(KsCameraMatrixTest, LongestKeyThatBeginsTheNameWins)
{
    struct Case
    {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"Canon EOS 5D Mark II", "Canon EOS 5D Mark II"},
        {"Canon EOS 5D Mark III", "Canon EOS 5D Mark III"},
        {"Canon EOS 5D", "Canon EOS 5D"},
        {"Canon EOS 5DS R", "Canon EOS 5DS"},
        {"canon   eos5d mark ii", "Canon EOS 5D Mark II"},
        {"Nikon 1 J5", "Nikon 1 J5"},
        {"Nikon 1 J2", "Nikon 1 "},
        {"Nikon1J1", "Nikon 1 "},
        {"Sony NEX-C3", "Sony NEX"},
        {"Leica M9 Monochrom", "Leica M9"},
        {"Canon", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(searchedKey(c.name), c.key) << c.name;
}

TEST(KsCameraMatrixTest, TheFiveFixedRows)
{
    struct Case
    {
        const char* key;
        int32_t matrix[9];
    };
    const Case cases[] = {
        {"Fujifilm X-Pro1", {10413, -3996, -993, -3721, 11640, 2361, -733, 1540, 6011}},
        {"Canon EOS 5D Mark III", {6722, -635, -963, -4287, 12460, 2028, -908, 2162, 5668}},
        {"Canon EOS 500D", {4763, 712, -646, -6821, 14399, 2640, -1921, 3276, 6561}},
        {"Nikon D850", {8978, -2833, -930, -5351, 13298, 2255, -1161, 2352, 7495}},
        {"Sony ILCE-7RM2", {3624, 17, -68, -5473, 12724, 3094, -1830, 3354, 6962}},
    };
    for (const Case& c : cases) {
        KsCameraCoeff row;
        ASSERT_TRUE(findCameraCoeff(QString::fromLatin1(c.key), row)) << c.key;
        // Makes sure the full name found its own row and not a shorter key that also begins it.
        EXPECT_STREQ(row.key, c.key);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(row.matrix[i], c.matrix[i]) << c.key << " " << i;
    }
    // The engine's fallback camera, as the X-Trans code asks for it.
    KsCameraMatrix matrix;
    ASSERT_TRUE(matrix.initForCamera(QStringLiteral("FujiFilm"), QStringLiteral("Fujifilm X-Pro1")));
    EXPECT_FLOAT_EQ(matrix.xyzToCamera()(0, 0), 10413.0f / 10000.0f * 256.0f);
    EXPECT_FLOAT_EQ(matrix.xyzToCamera()(2, 2), 6011.0f / 10000.0f * 256.0f);
}

TEST(KsCameraMatrixTest, TableKeysAreUniqueInSearchForm)
{
    // Adding or removing a row means changing this count as well.
    ASSERT_EQ(ksCameraCoeffTableSize, 747);
    std::set<QString> forms;
    for (int i = 0; i < ksCameraCoeffTableSize; ++i) {
        const QString key = QString::fromLatin1(ksCameraCoeffTable[i].key);
        // Brings each key into the form the search compares, so "Nikon 1 " becomes "nikon1".
        // insert() reports false for a form already present; two such rows could not be told apart
        // by name.
        EXPECT_TRUE(forms.insert(key.simplified().remove(QLatin1Char(' ')).toLower()).second) << ksCameraCoeffTable[i].key;
    }
}

// Every row with numbers gives matrices that keep white neutral and
// invert each other.
TEST(KsCameraMatrixTest, EveryRowGivesConsistentMatrices)
{
    const KsMatrix identity = KsMatrix::identity(3, 3);
    int withNumbers = 0;
    for (int i = 0; i < ksCameraCoeffTableSize; ++i) {
        const KsCameraCoeff& row = ksCameraCoeffTable[i];
        // Rows without numbers still hold a key, so a camera can match one and yet count as
        // unknown.
        if (!row.hasMatrix)
            continue;
        ++withNumbers;
        KsCameraMatrix matrix;
        matrix.setMatrix(matrixOf(row));
        // After normalisation each row sums to 1, so the matrix maps (1, 1, 1) to itself, and so
        // does its inverse. Equal camera channels therefore stay a neutral working colour.
        const KsVector working = matrix.cameraToWorking() * KsVector(1.0f, 1.0f, 1.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(working[c], 1.0f, 1e-5f) << row.key;
        // The factor of 256 cancels in this product, so it is compared with the plain identity.
        expectNear(matrix.cameraToXYZ() * matrix.xyzToCamera(), identity, 1e-4f, row.key);
    }
    // Keeps the loop from passing with nearly every row skipped.
    EXPECT_GT(withNumbers, 600);
}

TEST(KsCameraMatrixTest, InitForCameraDerivesTheMatrices)
{
    KsCameraMatrix matrix;
    ASSERT_TRUE(matrix.initForCamera(QStringLiteral("Canon"), QStringLiteral("Canon EOS 5D Mark III")));
    EXPECT_TRUE(matrix.isValid());
    EXPECT_EQ(matrix.make(), QStringLiteral("Canon"));
    EXPECT_EQ(matrix.model(), QStringLiteral("Canon EOS 5D Mark III"));
    const KsMatrix m = matrix.xyzToCamera();
    // -4287 / 10000 * 256 is -109.75. A negative entry off the diagonal also shows that sign and
    // row order survive.
    EXPECT_FLOAT_EQ(m(1, 0), -4287.0f / 10000.0f * 256.0f);
    expectNear(matrix.cameraToXYZ(), invertMatrix(m), 1e-6f, "cameraToXYZ");
    // Recomputes the chain: working to XYZ, XYZ to camera, each row divided by its sum, then the
    // inverse. The division also removes the factor of 256.
    expectNear(matrix.cameraToWorking(), invertMatrix(rowNormalized(m * ksWorkingToXYZMatrix())), 1e-6f,
               "cameraToWorking");
    const KsPixel white = matrix.cameraWhite();
    const KsPixelXYZ d50 = whitePointD50();
    EXPECT_NEAR(d50.X, 0.9642f, 1e-3f);
    // The camera's white is the D50 white sent through xyzToCamera. ksMapToPixel sets alpha to 0,
    // so a derived white differs there from the cleared one with 256.
    const KsPixel expected = ksMapToPixel(KsVector(d50.X, d50.Y, d50.Z), m);
    EXPECT_FLOAT_EQ(white.r, expected.r);
    EXPECT_FLOAT_EQ(white.g, expected.g);
    EXPECT_FLOAT_EQ(white.b, expected.b);
    EXPECT_EQ(white.a, 0.0f);

    // A second camera the table does not know clears the first one's.
    EXPECT_FALSE(matrix.initForCamera(QStringLiteral("Kodak"), QStringLiteral("DC120")));
    expectCleared(matrix);
    // A failed lookup resets the matrices but keeps the name that was asked for; clear() empties
    // the make as well.
    EXPECT_EQ(matrix.model(), QStringLiteral("DC120"));
    matrix.clear();
    EXPECT_TRUE(matrix.make().isEmpty());
}

TEST(KsCameraMatrixTest, SetMatrixWithTheIdentity)
{
    KsCameraMatrix matrix;
    expectCleared(matrix);
    matrix.setMatrix(KsMatrix::identity(3, 3));
    EXPECT_TRUE(matrix.isValid());
    expectNear(matrix.cameraToXYZ(), KsMatrix::identity(3, 3), 1e-6f, "cameraToXYZ");
    // Even with the identity as camera matrix this is not the plain inverse of the working matrix,
    // since the rows are normalised first.
    expectNear(matrix.cameraToWorking(), invertMatrix(rowNormalized(ksWorkingToXYZMatrix())), 1e-6f,
               "cameraToWorking");

    // setXYZToCamera alone leaves valid as it is.
    KsCameraMatrix other;
    other.setXYZToCamera(KsMatrix::identity(3, 3));
    EXPECT_FALSE(other.isValid());
}

// Matrices that would make infinite or NaN colours are refused and leave
// the record as it was.
TEST(KsCameraMatrixTest, RefusesMatricesThatCannotMapColours)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        KsMatrix m;
    };
    // Serves two cases: all twelve values as 4 x 3, and the first six as 2 x 3.
    const float fourColours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0};
    // The bad values sit in the middle and at the end, so a check of the first element alone would
    // not find them.
    const float withNaN[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
    const float withInfinity[9] = {1, 0, 0, 0, 1, 0, 0, 0, inf};
    // A blue row that sees no white: the row normalisation would divide
    // by its zero sum.
    const float blindBlue[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    // Its determinant is -1, so it can be inverted; a test for singular matrices alone would let
    // it through.
    const float negativeRed[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Case cases[] = {
        {"4 x 3", KsMatrix(fourColours, 4, 3)},
        {"2 x 3", KsMatrix(fourColours, 2, 3)},
        {"empty", KsMatrix()},
        {"NaN", KsMatrix(withNaN, 3, 3)},
        {"infinity", KsMatrix(withInfinity, 3, 3)},
        {"blind blue", KsMatrix(blindBlue, 3, 3)},
        {"negative red", KsMatrix(negativeRed, 3, 3)},
    };
    for (const Case& c : cases) {
        KsCameraMatrix matrix;
        // The message names setXYZToCamera although setMatrix was called, so the refusal comes
        // from the inner step, and the object must not be marked valid after it.
        EXPECT_TRUE(messageOf([&] { matrix.setMatrix(c.m); }).startsWith(QStringLiteral("KsCameraMatrix::setXYZToCamera")))
            << c.what;
        expectCleared(matrix);

        // A new object cannot show whether a refusal leaves the record alone or clears it, so the
        // same matrix is also tried on a known camera.
        KsCameraMatrix known;
        ASSERT_TRUE(known.initForCamera(QStringLiteral("SONY"), QStringLiteral("ILCE-7RM2")));
        const KsMatrix before = known.cameraToWorking();
        EXPECT_FALSE(messageOf([&] { known.setXYZToCamera(c.m); }).isEmpty()) << c.what;
        EXPECT_TRUE(known.isValid());
        // Compared exactly, without a tolerance, because a refused matrix must not change a single
        // value.
        EXPECT_EQ(known.cameraToWorking(), before) << c.what;
    }
}

TEST(KsCameraMatrixTest, MapToPixel)
{
    // Rows times the column (1, 2, 3): 1 + 4 + 9 = 14, then 2, then -1 + 6 = 5. The matrix is not
    // symmetric, so a transposed product would show: its red would be 1 - 3 = -2.
    const float values[9] = {1, 2, 3, 0, 1, 0, -1, 0, 2};
    const KsPixel p = ksMapToPixel(KsVector(1.0f, 2.0f, 3.0f), KsMatrix(values, 3, 3));
    EXPECT_EQ(p.r, 14.0f);
    EXPECT_EQ(p.g, 2.0f);
    EXPECT_EQ(p.b, 5.0f);
    EXPECT_EQ(p.a, 0.0f);
}
