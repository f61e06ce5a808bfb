// The committed camera matrix table against the LibRaw the program is
// built with, and the table's matrices against the ones LibRaw finds in
// real files.

#include "formats/parsers/KsLibRawInfo.h"
#include "io/KsFileStream.h"
#include "color/KsCameraCoeffTable.h"
#include "color/KsCameraMatrix.h"

#include "SampleTestSupport.h"
#include "camera_coeff/CameraCoeffSources.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

// Walks the table and the key list side by side. A row with fixed numbers is compared with those;
// for any other, the key is split into maker and model and LibRaw's built-in matrix is the
// reference.
TEST(KsCameraCoeffLibRawTest, TableHoldsLibRawsNumbersForItsKeys)
{
    // Equal sizes are required before the loop, which uses one index for both arrays.
    ASSERT_EQ(ksCameraCoeffTableSize, int(std::size(kCameraCoeffKeys)));
    int fromLibRaw = 0;
    for (int i = 0; i < ksCameraCoeffTableSize; ++i) {
        const KsCameraCoeff& row = ksCameraCoeffTable[i];
        ASSERT_STREQ(row.key, kCameraCoeffKeys[i]);
        if (const CameraCoeffFixed* fixedRow = cameraCoeffFixedRow(row.key)) {
            EXPECT_TRUE(row.hasMatrix) << row.key;
            for (int j = 0; j < 9; ++j)
                EXPECT_EQ(row.matrix[j], fixedRow->matrix[j]) << row.key;
            continue;
        }
        std::string maker;
        std::string model;
        cameraCoeffSource(row.key, maker, model);
        float matrix[9];
        const bool known = ksLibRawBuiltinMatrix(QString::fromStdString(maker), QString::fromStdString(model), matrix);
        // Checked in both directions: a row without a matrix also fails when LibRaw knows the
        // camera.
        EXPECT_EQ(row.hasMatrix, known) << row.key << " (" << maker << " / " << model << ")";
        if (!known || !row.hasMatrix)
            continue;
        ++fromLibRaw;
        // The table counts in ten-thousandths. Rounding matters, since a float just below 0.6722
        // would otherwise be cut to 6721 instead of 6722.
        for (int j = 0; j < 9; ++j)
            EXPECT_EQ(row.matrix[j], std::lround(double(matrix[j]) * 10000.0)) << row.key << " " << j;
    }
    // Keeps the test from passing when few rows reach the comparison with LibRaw.
    EXPECT_GT(fromLibRaw, 600);
}

TEST(KsCameraCoeffLibRawTest, UnknownMakersAndModels)
{
    // The sevens are a marker: after three refused lookups the first element must still be 7.
    float matrix[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(ksLibRawBuiltinMatrix(QStringLiteral("No Such Maker"), QStringLiteral("EOS 5D"), matrix));
    EXPECT_FALSE(ksLibRawBuiltinMatrix(QStringLiteral("Canon"), QStringLiteral("No Such Model"), matrix));
    EXPECT_FALSE(ksLibRawBuiltinMatrix(QString(), QString(), matrix));
    EXPECT_EQ(matrix[0], 7.0f);
    // The maker compares without case.
    EXPECT_TRUE(ksLibRawBuiltinMatrix(QStringLiteral("canon"), QStringLiteral("EOS 5D Mark III"), matrix));
}

namespace
{
// What LibRaw reports for one file; the two flags tell which of the other fields can be relied on.
struct FileCamera
{
    bool identified = false;
    QString make;
    QString model;
    bool hasMatrix = false;
    float matrix[9] = {};
};

FileCamera fileCamera(const QString& path)
{
    FileCamera camera;
    KsFileStream stream;
    stream.open(path, KsFileDevice::ReadOnly);
    KsLibRawIdentity identity;
    camera.identified = ksLibRawIdentify(stream, identity);
    camera.make = identity.make;
    camera.model = identity.model;
    // The matrix is read through a second, freshly opened stream, so it does not depend on where
    // identification left the first one.
    KsFileStream again;
    again.open(path, KsFileDevice::ReadOnly);
    camera.hasMatrix = ksLibRawCameraMatrix(again, camera.matrix);
    return camera;
}

QString samplePath(const char* name) { return samples() + QStringLiteral("/raw/") + QLatin1String(name); }
} // namespace

class KsCameraCoeffSampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests below can assume
        // that the samples exist.
        if (!haveSamples())
            GTEST_SKIP() << missingSamples();
    }
};

// The table's matrix for a file's camera is the one LibRaw reads for the
// file, its own DNG matrix included (times 256, within the table's four
// decimals).
TEST_F(KsCameraCoeffSampleTest, KnownCamerasMatchTheFilesMatrix)
{
    for (const char* name : {"Canon/EOS_D30.CRW", "Canon/PowerShot_G2_CRW_0305.CRW", "Canon/EOS_6D_reduced_linear.dng",
                             "Nikon/D500_DSC8695_lossy.dng"}) {
        const FileCamera camera = fileCamera(samplePath(name));
        ASSERT_TRUE(camera.identified) << name;
        ASSERT_TRUE(camera.hasMatrix) << name;
        KsCameraMatrix matrix;
        ASSERT_TRUE(matrix.initForCamera(camera.make, camera.model)) << name;
        const KsMatrix m = matrix.xyzToCamera();
        // Rounding to four decimals is off by at most 0.00005, which times 256 is 0.0128; the
        // further 0.0001 leaves room for float arithmetic.
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m.data()[i], camera.matrix[i] * 256.0f, 256.0f * 0.5e-4f + 1e-4f) << name << " " << i;
    }
}

// Covers a camera sold under another name, which must find the row of its sibling, and cameras the
// table must not match.
TEST_F(KsCameraCoeffSampleTest, OtherCameras)
{
    const FileCamera kiss = fileCamera(samplePath("Canon/EOS_Kiss_X4_colorchart.dng"));
    ASSERT_TRUE(kiss.identified);
    KsCameraCoeff row;
    ASSERT_TRUE(lookupCameraCoeff(kiss.make, QStringLiteral("Canon EOS Kiss X4"), row));
    EXPECT_STREQ(row.key, "Canon EOS 550D");
    // The model as LibRaw reports it must lead to the same row as the name spelled out above.
    ASSERT_TRUE(lookupCameraCoeff(kiss.make, kiss.model, row)) << kiss.model.toStdString();
    EXPECT_STREQ(row.key, "Canon EOS 550D");

    for (const char* name : {"Kodak/DC120_P003908.KDC", "Kodak/DC50_DC0008L.KDC", "Google/Pixel7_test.dng",
                             "Blackmagic/BMPCC_cinemadng_test.dng"}) {
        const FileCamera camera = fileCamera(samplePath(name));
        // A make is required so that the lookup below is not refused merely for lack of a name.
        ASSERT_FALSE(camera.make.isEmpty()) << name;
        KsCameraMatrix matrix;
        EXPECT_FALSE(matrix.initForCamera(camera.make, camera.model))
            << name << ": " << camera.make.toStdString() << " / " << camera.model.toStdString();
        // After a refused lookup the conversion must be the identity.
        EXPECT_TRUE(matrix.cameraToWorking().isIdentity()) << name;
    }
}
