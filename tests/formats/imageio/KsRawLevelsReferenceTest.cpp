#include "formats/imageio/KsRawDecoderDriver.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawMosaic.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The levels of the whole sample raws as LibRaw's own tools see them. Made
// once with libraw-bin 0.20.2:
//   4channels -B -A FILE      common black ("Black level (scaled)" divided
//                             by the multiplier it prints)
//   raw-identify -v FILE      the per-colour and pattern blacks ("cblack")
//   dcraw_emu -c 0 -4 -o 0 -disinterp -S N -Z - FILE
//                             white: the output equals the run without -S
//                             with N = white - common black, and differs
//                             with N - 1
// None of these cameras falls under a per-model level rule, so the driver
// must report the library's levels unchanged. Planes R, G1 (green of even
// rows), G2 (green of odd rows), B.
struct Reference
{
    const char* file;
    uint16_t black[4];
    uint16_t white;
};

const Reference references[] = {
    {"Blackmagic/BMPCC_cinemadng_test.dng", {256, 256, 256, 256}, 51080},
    {"Canon/EOS_D30.CRW", {127, 128, 128, 128}, 4095},
    {"Canon/EOS_Kiss_X4_colorchart.dng", {2056, 2056, 2056, 2056}, 15000},
    {"Canon/PowerShot_G2_CRW_0305.CRW", {32, 32, 32, 32}, 1023},
    // A 2 x 2 black pattern: 1024 on the first row, 1023 on the second.
    {"Google/Pixel7_test.dng", {1024, 1024, 1023, 1023}, 16368},
    {"Kodak/DC120_P003908.KDC", {0, 0, 0, 0}, 255},
    {"Kodak/DC120_P003913.KDC", {0, 0, 0, 0}, 510},
    {"Kodak/DC50_DC0008L.KDC", {0, 0, 0, 0}, 16383},
    {"Kodak/DC50_DC0010S.KDC", {0, 0, 0, 0}, 16383},
};

QString samplePath(const char* name) { return ksSamplePath(QStringLiteral("raw/")) + QLatin1String(name); }

struct Levels
{
    uint16_t black[4] = {0, 0, 0, 0};
    uint16_t white = 0;
};

Levels decodedLevels(const QString& path)
{
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    driver.decodeBayer(path, mosaic, nullptr);
    Levels levels;
    driver.blackLevels(levels.black);
    levels.white = driver.whiteLevel();
    return levels;
}

// A digest of dcraw_emu's linear, uninterpolated output of the file.
QByteArray dcrawDigest(const QString& tool, const QString& path, int saturation)
{
    QStringList args = {"-c", "0", "-4", "-o", "0", "-disinterp"};
    if (saturation > 0)
        args << "-S" << QString::number(saturation);
    args << "-Z" << "-" << path;
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QByteArray();
    return QCryptographicHash::hash(process.readAllStandardOutput(), QCryptographicHash::Md5);
}
} // namespace

TEST(KsRawLevelsReference, WholeRawsReportTheLibraryLevels)
{
    int compared = 0;
    for (const Reference& ref : references) {
        const QString path = samplePath(ref.file);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(ref.file);
        const Levels levels = decodedLevels(path);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(levels.black[p], ref.black[p]) << "plane " << p;
        EXPECT_EQ(levels.white, ref.white);
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}

// dcraw_emu scales by the white level less the common black: its output
// is unchanged when given our levels as its saturation, and changes when
// given one less.
TEST(KsRawLevelsReference, DcrawEmuAgreesOnTheWhiteLevel)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("dcraw_emu"));
    if (tool.isEmpty())
        GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed";
    int compared = 0;
    for (const Reference& ref : references) {
        const QString path = samplePath(ref.file);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(ref.file);
        const Levels levels = decodedLevels(path);
        const int common = *std::min_element(levels.black, levels.black + 4);
        const int saturation = levels.white - common;
        const QByteArray plain = dcrawDigest(tool, path, 0);
        ASSERT_FALSE(plain.isEmpty());
        EXPECT_EQ(dcrawDigest(tool, path, saturation), plain);
        EXPECT_NE(dcrawDigest(tool, path, saturation - 1), plain);
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}
