// The render tool as a process: its usage errors and failures, its linear
// output beside dcraw_emu, its colour bars in every mosaic phase, its JPEG
// beside the image manager's render, and every sample raw.
#include "formats/imageio/DngFixture.h"
#include "SampleFolder.h"

#include "app/KsProcessSetup.h"
#include "core/KsEx.h"
#include "editor/KsEditorFolders.h"
#include "editor/KsProcessStart.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "color/KsColorProfile.h"
#include "widgets/KsDialog.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <sched.h>

#include <tiffio.h>

namespace {

const int kBlack = 512;
const int kWhite = 16383;

struct ProcessRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program without standard input; a run that outlives the limit
// is killed and reported as code -1.
ProcessRun runProgram(const QString& program, const QStringList& arguments, int limitMs = 120000)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ProcessRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ProcessRun render(const QStringList& arguments)
{
    return runProgram(QStringLiteral(SORVANE_RENDER_TOOL), arguments);
}

struct Tiff16
{
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgb;
    uint16_t at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

bool readTiff16(const QString& path, Tiff16& image, bool* hasProfile = nullptr)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (hasProfile) {
        uint32_t count = 0;
        void* data = nullptr;
        *hasProfile = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) != 0;
    }
    bool ok = bits == 16 && samples == 3;
    image.width = int(w);
    image.height = int(h);
    image.rgb.assign(size_t(w) * h * 3, 0);
    for (uint32_t y = 0; ok && y < h; ++y)
        ok = TIFFReadScanline(tif, image.rgb.data() + size_t(y) * w * 3, y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

void channelMeans(const Tiff16& image, double means[3])
{
    double sums[3] = {0, 0, 0};
    for (size_t i = 0; i < image.rgb.size(); ++i)
        sums[i % 3] += image.rgb[i];
    for (int c = 0; c < 3; ++c)
        means[c] = sums[c] / (double(image.rgb.size()) / 3.0);
}

bool haveDcrawEmu()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dcraw_emu")).isEmpty();
}

// dcraw_emu's 16-bit linear camera-RGB TIFF of a copy of the file.
bool dcrawLinear(const QString& file, const QString& folder, Tiff16& image)
{
    const QString copy = folder + QStringLiteral("/dcraw_") + QFileInfo(file).fileName();
    QFile::remove(copy);
    if (!QFile::copy(file, copy))
        return false;
    const ProcessRun run = runProgram(QStringLiteral("dcraw_emu"), {QStringLiteral("-q"), QStringLiteral("3"), QStringLiteral("-4"),
                                                             QStringLiteral("-T"), QStringLiteral("-o"), QStringLiteral("0"),
                                                             QStringLiteral("-w"), copy});
    return run.code == 0 && readTiff16(copy + QStringLiteral(".tiff"), image);
}

// The camera white balance of the scenes below.
const float kNeutral[3] = {0.5f, 1.0f, 0.7f};

// A DNG of the given size with that white balance and an identity colour
// matrix, its mosaic still to be given.
DngFixture balancedDng(int width, int height)
{
    DngFixture dng;
    dng.width = width;
    dng.height = height;
    std::copy(kNeutral, kNeutral + 3, dng.asShotNeutral);
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(matrix, matrix + 9, dng.colorMatrix1);
    return dng;
}

// A smooth, photo-like mosaic (linear values in 0.02 to 0.9 of the range)
// with camera white balance.
DngFixture smoothDng(int width, int height)
{
    DngFixture dng = balancedDng(width, height);
    dng.value = [=](int r, int c, int) {
        const int colour = dng.pattern[(r & 1) * 2 + (c & 1)];
        const double fx = double(c) / width, fy = double(r) / height;
        const double v[3] = {0.1 + 0.8 * fx * (1 - fy), 0.05 + 0.6 * (0.5 + 0.5 * std::sin(6.0 * fx + 3.0 * fy)),
                             0.02 + 0.7 * fy};
        return uint16_t(std::lround(kBlack + v[colour] * kNeutral[colour] * (kWhite - kBlack)));
    };
    return dng;
}

// A scene of rings about the centre whose red plane is enlarged by 0.3 %
// (lateral chromatic aberration) and whose brightest spots clip at white,
// so that the highlight analyses and the aberration measurement have work.
DngFixture clippedRingsDng(int width, int height)
{
    DngFixture dng = balancedDng(width, height);
    dng.value = [=](int r, int c, int) {
        const int colour = dng.pattern[(r & 1) * 2 + (c & 1)];
        const double scale = colour == 0 ? 1.003 : 1.0;
        const double dx = (c - width / 2.0) / scale, dy = (r - height / 2.0) / scale;
        const double rings = 0.5 + 0.5 * std::sin(std::sqrt(dx * dx + dy * dy) / 9.0);
        const double spots = std::sin(dx / 37.0) * std::sin(dy / 29.0);
        const double tint[3] = {0.9, 0.7, 0.5};
        const double v = spots > 0.8 ? 2.0 : 0.05 + 0.8 * rings * tint[colour];
        return uint16_t(std::min<long>(kWhite, std::lround(kBlack + v * kNeutral[colour] * (kWhite - kBlack))));
    };
    return dng;
}

// Runs the tool with the calling thread's affinity mask set to the given
// processors: the child process inherits the mask.
ProcessRun renderOn(const std::vector<int>& processors, const QStringList& arguments)
{
    cpu_set_t original;
    CPU_ZERO(&original);
    if (sched_getaffinity(0, sizeof(original), &original) != 0)
        return ProcessRun();
    cpu_set_t reduced;
    CPU_ZERO(&reduced);
    for (int cpu : processors)
        CPU_SET(cpu, &reduced);
    if (sched_setaffinity(0, sizeof(reduced), &reduced) != 0)
        return ProcessRun();
    const ProcessRun run = render(arguments);
    sched_setaffinity(0, sizeof(original), &original);
    return run;
}

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(RenderToolTest, UsageErrorsAndFailures)
{
    const QString in = path(QStringLiteral("in.dng"));
    ASSERT_TRUE(smoothDng(64, 48).write(in));
    const QString jpg = path(QStringLiteral("o.jpg")), tif = path(QStringLiteral("o.tif"));
    const QStringList bad[] = {{},
                               {in},
                               {in, path(QStringLiteral("o.png"))},
                               {in, jpg, QStringLiteral("--tiff16")},
                               {in, tif, QStringLiteral("--linear")},
                               {in, jpg, QStringLiteral("--linear"), QStringLiteral("--tiff16")},
                               {in, tif, QStringLiteral("--tiff16"), QStringLiteral("--linear"),
                                QStringLiteral("--gui-latency")},
                               {in, tif, QStringLiteral("--bogus")},
                               {in, jpg, tif}};
    for (const QStringList& arguments : bad) {
        const ProcessRun run = render(arguments);
        EXPECT_EQ(2, run.code) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("usage: sorvane-render")) << run.err.constData();
    }

    const QString missing = path(QStringLiteral("missing.dng"));
    ProcessRun run = render({missing, jpg});
    EXPECT_EQ(1, run.code);
    EXPECT_TRUE(run.err.contains(missing.toUtf8())) << run.err.constData();

    const QString garbage = path(QStringLiteral("garbage.dng"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    run = render({garbage, jpg});
    EXPECT_EQ(1, run.code);
    EXPECT_TRUE(run.err.contains("garbage.dng")) << run.err.constData();

    // A raw cut short inside its data fails and says so, with no output.
    QFile whole(ksSamplePath(QStringLiteral("raw/Blackmagic/BMPCC_cinemadng_test.dng")));
    if (whole.open(QIODevice::ReadOnly)) {
        const QString cut = path(QStringLiteral("cut.dng"));
        QFile part(cut);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(whole.read(1000000));
        part.close();
        run = render({cut, jpg});
        EXPECT_EQ(1, run.code);
        EXPECT_TRUE(run.err.contains("The raw data of " + cut.toUtf8() + " is cut short")) << run.err.constData();
    }

    // A JPEG is no raw file for the linear output.
    QImage photo(32, 32, QImage::Format_RGB32);
    photo.fill(qRgb(10, 20, 30));
    const QString photoPath = path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(photoPath));
    run = render({photoPath, tif, QStringLiteral("--tiff16"), QStringLiteral("--linear")});
    EXPECT_EQ(1, run.code);
    EXPECT_TRUE(run.err.contains("is not a raw file")) << run.err.constData();
    EXPECT_FALSE(QFileInfo::exists(jpg));
    EXPECT_FALSE(QFileInfo::exists(tif));
}

TEST_F(RenderToolTest, LinearOutputMatchesDcrawEmu)
{
    if (!haveDcrawEmu())
        GTEST_SKIP() << "dcraw_emu not installed";
    const QString in = path(QStringLiteral("smooth.dng"));
    ASSERT_TRUE(smoothDng(384, 256).write(in));
    const QString out = path(QStringLiteral("linear.tif"));
    const ProcessRun run = render({in, out, QStringLiteral("--tiff16"), QStringLiteral("--linear")});
    ASSERT_EQ(0, run.code) << run.err.constData();
    EXPECT_TRUE(run.out.contains("stages\tRGGBConverter")) << run.out.constData();
    EXPECT_TRUE(run.out.contains(", WhiteBalance")) << run.out.constData();
    Tiff16 ours, theirs;
    bool profile = true;
    ASSERT_TRUE(readTiff16(out, ours, &profile));
    EXPECT_FALSE(profile);
    ASSERT_TRUE(dcrawLinear(in, dir.path(), theirs));
    EXPECT_EQ(theirs.width, ours.width);
    EXPECT_EQ(theirs.height, ours.height);
    double a[3], b[3];
    channelMeans(ours, a);
    channelMeans(theirs, b);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], 0.005 * b[c]) << "channel " << c;
}

// Bars of known camera values in each of the four mosaic phases, with a
// neutral camera white: inside each bar every channel is exactly the
// scaled raw value, so a channel swap, a lost white balance or a phase
// off by one pixel shows.
TEST_F(RenderToolTest, ColourBarsInEveryPhase)
{
    static const int bars[6][3] = {{9000, 1500, 700}, {800, 12000, 2000}, {1000, 2500, 14000},
                                   {15000, 14000, 900}, {3000, 9000, 11000}, {6000, 6000, 6000}};
    const uint8_t phases[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    const int barWidth = 24, width = 6 * barWidth, height = 40;
    for (const auto& phase : phases) {
        SCOPED_TRACE(testing::Message() << int(phase[0]) << int(phase[1]) << int(phase[2]) << int(phase[3]));
        DngFixture dng;
        dng.width = width;
        dng.height = height;
        std::copy(phase, phase + 4, dng.pattern);
        dng.asShotNeutral[0] = dng.asShotNeutral[1] = dng.asShotNeutral[2] = 1.0f;
        dng.value = [&dng](int r, int c, int) {
            return uint16_t(bars[c / barWidth][dng.pattern[(r & 1) * 2 + (c & 1)]]);
        };
        const QString in = path(QStringLiteral("bars.dng"));
        ASSERT_TRUE(dng.write(in));
        const QString out = path(QStringLiteral("bars.tif"));
        const ProcessRun run = render({in, out, QStringLiteral("--tiff16"), QStringLiteral("--linear")});
        ASSERT_EQ(0, run.code) << run.err.constData();
        Tiff16 image;
        ASSERT_TRUE(readTiff16(out, image));
        ASSERT_EQ(width, image.width);
        ASSERT_EQ(height, image.height);
        for (int bar = 0; bar < 6; ++bar) {
            for (int c = 0; c < 3; ++c) {
                const double expected = double(bars[bar][c] - kBlack) / (kWhite - kBlack) * 65535.0;
                int worst = 0;
                for (int y = 4; y < height - 4; ++y)
                    for (int x = bar * barWidth + 4; x < (bar + 1) * barWidth - 4; ++x)
                        worst = std::max(worst, int(std::lround(std::abs(image.at(x, y, c) - expected))));
                EXPECT_LE(worst, 1) << "bar " << bar << " channel " << c << " expected " << expected;
            }
        }
    }
}

// The tool's JPEG is the image manager's render of the same file.
TEST_F(RenderToolTest, JpegIsTheManagersRender)
{
    const QString in = path(QStringLiteral("scene.dng"));
    ASSERT_TRUE(smoothDng(256, 192).write(in));
    const QString toolOut = path(QStringLiteral("tool.jpg"));
    const ProcessRun run = render({in, toolOut});
    ASSERT_EQ(0, run.code) << run.err.constData();
    for (const char* key : {"open\t", "develop\t", "write\t", "total\t", "peak_rss_mib\t", "stages\t"})
        EXPECT_TRUE(run.out.contains(key)) << key;
    EXPECT_FALSE(run.out.contains("gui_latency_ms")) << "probed only when asked";
    const ProcessRun probed = render({in, path(QStringLiteral("probed.jpg")), QStringLiteral("--gui-latency")});
    ASSERT_EQ(0, probed.code) << probed.err.constData();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("gui_latency_ms\tmax [0-9.]+ p99 [0-9.]+ events [0-9]+\n"))
                    .match(QString::fromUtf8(probed.out))
                    .hasMatch())
        << probed.out.constData();

    // The same in this process, through the same start-up.
    QTemporaryDir store;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = store.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(folder));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_render_tool";
    static char* argv[] = {name, nullptr};
    // Kept for the process, as Qt 5.15's offscreen screens outlive it.
    static QApplication* const app = new QApplication(argc, argv);
    Q_UNUSED(app);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    KsDialog::setModalAnswer([](QDialog*) { return int(KsDialog::Yes); });
    ksStartProcess();
    ksRegisterLowerLibraries(profilesDirectory());
    const QString ownOut = path(QStringLiteral("own.jpg"));
    {
        KsImageManager* manager = KsImageManager::instance();
        const KsImageRef image = manager->loadImage(KsImageProxy::forPath(in, 0), nullptr, nullptr);
        ASSERT_TRUE(image);
        KsOutputSettings& output = image->metadataRecord().output;
        output.outputPath = ownOut;
        output.outputName = QStringLiteral("own.jpg");
        output.sizeFraction = 1.0f;
        output.profile = KsColorProfile::sRGB();
        output.bitDepth = 8;
        output.quality = 95;
        output.compression = 3;
        EXPECT_TRUE(manager->renderImage(image, nullptr));
    }
    ksTeardownProcess();
    KsDialog::setModalAnswer(nullptr);

    const QImage a(toolOut), b(ownOut);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.convertToFormat(QImage::Format_RGB32), b.convertToFormat(QImage::Format_RGB32));
}

// The mean colour of a square of the image around a point given as
// fractions of its width and height.
QColor meanAround(const QImage& image, double fx, double fy, int half = 20)
{
    const int cx = int(fx * image.width()), cy = int(fy * image.height());
    double sums[3] = {0, 0, 0};
    int n = 0;
    for (int y = cy - half; y < cy + half; ++y)
        for (int x = cx - half; x < cx + half; ++x) {
            const QRgb p = image.pixel(x, y);
            sums[0] += qRed(p);
            sums[1] += qGreen(p);
            sums[2] += qBlue(p);
            ++n;
        }
    return QColor(int(sums[0] / n + 0.5), int(sums[1] / n + 0.5), int(sums[2] / n + 0.5));
}

// Two shots of a colour chart on a white card from one Kodak camera that
// records no white balance, under different light: both develop with the
// background and the chart's three lightest neutral patches (white,
// neutral 8 and 6.5) neutral, within 24 of 255 between the channels. The
// two darker patches are left out: in P003913's data itself, its own
// thumbnail included, red grows against green toward the dark (about 1.13
// times green on the white patch, 1.7 times on neutral 3.5) while the black
// patch's green and blue are 0. That is no constant added to red: a red
// black level that neutralises neutral 5 turns neutral 3.5 cyan, and no
// white balance removes it either.
TEST_F(RenderToolTest, KodakShotsWithoutCameraWhiteDevelopNeutral)
{
    struct Spot
    {
        const char* file;
        const char* what;
        double fx, fy;
    };
    const Spot spots[] = {
        {"DC120_P003908.KDC", "background", 0.79, 0.84}, {"DC120_P003908.KDC", "white", 0.04, 0.48},
        {"DC120_P003908.KDC", "neutral 8", 0.16, 0.48},  {"DC120_P003908.KDC", "neutral 6.5", 0.29, 0.48},
        {"DC120_P003913.KDC", "background", 0.79, 0.84}, {"DC120_P003913.KDC", "white", 0.063, 0.645},
        {"DC120_P003913.KDC", "neutral 8", 0.165, 0.645}, {"DC120_P003913.KDC", "neutral 6.5", 0.27, 0.645},
    };
    const QString folder = ksSampleFolder() + QStringLiteral("/raw/Kodak/");
    for (const char* name : {"DC120_P003908.KDC", "DC120_P003913.KDC"}) {
        SCOPED_TRACE(name);
        const QString file = folder + QLatin1String(name);
        if (!QFileInfo::exists(file))
            GTEST_SKIP() << "no sample " << file.toStdString();
        const QString out = path(QLatin1String(name) + QStringLiteral(".jpg"));
        const ProcessRun run = render({file, out});
        ASSERT_EQ(0, run.code) << run.err.constData();
        const QImage jpeg = QImage(out).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(jpeg.isNull());
        for (const Spot& spot : spots) {
            if (qstrcmp(spot.file, name) != 0)
                continue;
            const QColor c = meanAround(jpeg, spot.fx, spot.fy);
            const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            EXPECT_LE(spread, 24) << spot.what << ": " << c.red() << ", " << c.green() << ", " << c.blue();
            EXPECT_GT(c.green(), 90) << spot.what << " is not where the chart puts it";
        }
    }
}

// A developed CRW carries the exposure of its shot information in the
// JPEG's EXIF directory, as exiftool reads it from the CRW itself.
TEST_F(RenderToolTest, DevelopedCrwCarriesItsExposure)
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool not installed";
    struct Row
    {
        const char* file;
        const char* fNumber;
        const char* exposureTime;
        const char* iso;
    };
    const Row rows[] = {{"EOS_D30.CRW", "5.7", "5", "100"}, {"PowerShot_G2_CRW_0305.CRW", "4.0", "1/54", "50"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const QString file = ksSampleFolder() + QStringLiteral("/raw/Canon/") + QLatin1String(row.file);
        if (!QFileInfo::exists(file))
            GTEST_SKIP() << "no sample " << file.toStdString();
        const QString out = path(QLatin1String(row.file) + QStringLiteral(".jpg"));
        const ProcessRun run = render({file, out});
        ASSERT_EQ(0, run.code) << run.err.constData();
        const ProcessRun tags = runProgram(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-ExifIFD:FNumber"),
                                                                       QStringLiteral("-ExifIFD:ExposureTime"),
                                                                       QStringLiteral("-ExifIFD:ISO"), out});
        ASSERT_EQ(0, tags.code);
        EXPECT_EQ(QString::fromLatin1(tags.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  (QStringList{QLatin1String(row.fNumber), QLatin1String(row.exposureTime), QLatin1String(row.iso)}));
    }
}

// One processor and every processor the test may use give the same
// pixels: the image-wide analyses do not depend on how many threads run.
TEST_F(RenderToolTest, SameOutputOnOneAndOnSeveralProcessors)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(mask), &mask));
    std::vector<int> all;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask))
            all.push_back(cpu);
    if (all.size() < 2)
        GTEST_SKIP() << "the test may run on one processor only";
    const QString in = path(QStringLiteral("clipped.dng"));
    ASSERT_TRUE(clippedRingsDng(1600, 1200).write(in));
    Tiff16 images[2];
    const std::vector<int> masks[2] = {{all.front()}, all};
    for (int i = 0; i < 2; ++i) {
        const QString out = path(QStringLiteral("out%1.tif").arg(i));
        const ProcessRun run = renderOn(masks[i], {in, out, QStringLiteral("--tiff16")});
        ASSERT_EQ(0, run.code) << run.err.constData();
        // The analyses ran, and the stage line names them.
        for (const char* phase :
             {"; image-wide: ", "highlight regions ", "lateral CA measurement ", "noise measurement "})
            EXPECT_TRUE(run.out.contains(phase)) << phase << "\n" << run.out.constData();
        ASSERT_TRUE(readTiff16(out, images[i]));
    }
    ASSERT_EQ(images[0].width, 1600);
    ASSERT_EQ(images[1].width, images[0].width);
    ASSERT_EQ(images[1].height, images[0].height);
    size_t differing = 0;
    for (size_t k = 0; k < images[0].rgb.size(); ++k)
        differing += images[0].rgb[k] != images[1].rgb[k];
    EXPECT_EQ(differing, 0u);
}

// The raw in IFD0's SubIFD and a camera preview in IFD0: the develop
// matches its exposure to the preview, so a preview that cannot be read
// develops as a file without one, and never brings its damaged bytes into
// the picture. Every damage to the preview's strip renders the same
// picture as the copy whose preview lies past the end of the file.
TEST_F(RenderToolTest, DamagedPreviewRendersAsNoPreview)
{
    DngFixture dng = smoothDng(160, 120);
    dng.rawInSubIfd = true;
    dng.previewWidth = 40;
    dng.previewHeight = 30;
    dng.previewValue = [](int, int c, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = uint8_t(60 + c); };
    const QString whole = path(QStringLiteral("whole.dng"));
    ASSERT_TRUE(dng.write(whole));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    // IFD0's StripOffsets (273) and StripByteCounts (279), little-endian,
    // one value each in the entry.
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(original.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(original.constData() + at); };
    const int ifd0 = int(u32(4));
    const auto valueOf = [&](int tag) {
        for (int i = 0; i < u16(ifd0); ++i)
            if (u16(ifd0 + 2 + 12 * i) == tag)
                return ifd0 + 2 + 12 * i + 8;
        return -1;
    };
    ASSERT_GT(valueOf(273), 0);
    ASSERT_GT(valueOf(279), 0);
    const auto forged = [&](int tag, quint32 value, const QString& name) {
        QByteArray bytes = original;
        qToLittleEndian<quint32>(value, bytes.data() + valueOf(tag));
        QFile out(path(name));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? out.fileName() : QString();
    };
    const auto picture = [&](const QString& file) {
        const QString jpeg = file + QStringLiteral(".jpg");
        const ProcessRun run = render({file, jpeg});
        EXPECT_EQ(0, run.code) << run.err.constData();
        return QImage(jpeg);
    };
    const quint32 size = quint32(original.size());
    const QImage lost = picture(forged(273, 0xFFFFFFFFu, QStringLiteral("lost.dng")));
    ASSERT_FALSE(lost.isNull());
    int n = 0;
    for (int tag : {273, 279})
        for (quint32 value : {1u, size - 1, size, 2 * size, 0x7FFFFFFFu}) {
            SCOPED_TRACE("tag " + std::to_string(tag) + " = " + std::to_string(value));
            const QImage damaged = picture(forged(tag, value, QStringLiteral("damaged%1.dng").arg(n++)));
            EXPECT_TRUE(damaged == lost);
        }
}

// Every whole sample raw develops to a JPEG of dcraw_emu's size, or fails
// with the reader's message; none crashes or hangs.
TEST_F(RenderToolTest, EverySampleRaw)
{
    const QString root = ksSampleFolder() + QStringLiteral("/raw");
    if (!QFileInfo(root).isDir())
        GTEST_SKIP() << "no sample raws at " << root.toStdString();
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString name = QFileInfo(file).fileName();
        SCOPED_TRACE(name.toStdString());
        ++seen;
        const QString out = path(QFileInfo(file).completeBaseName() + QStringLiteral(".jpg"));
        const ProcessRun run = render({file, out});
        ASSERT_GE(run.code, 0) << "crashed or hung";
        // Debian's LibRaw cannot decode the GPR; the raw path refuses the
        // three-channel linear DNGs.
        const bool refused = name.endsWith(QLatin1String(".GPR")) || name == QLatin1String("EOS_6D_reduced_linear.dng")
                             || name == QLatin1String("D500_DSC8695_lossy.dng");
        if (refused) {
            EXPECT_EQ(1, run.code) << run.out.constData();
            EXPECT_FALSE(run.err.trimmed().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(out));
            continue;
        }
        ASSERT_EQ(0, run.code) << run.err.constData();
        const QImage jpeg(out);
        ASSERT_FALSE(jpeg.isNull());
        Tiff16 reference;
        if (!haveDcrawEmu() || name.startsWith(QLatin1String("DC120")) || !dcrawLinear(file, dir.path(), reference))
            continue;
        EXPECT_LE(std::abs(jpeg.width() - reference.width), 1) << jpeg.width() << " vs " << reference.width;
        EXPECT_LE(std::abs(jpeg.height() - reference.height), 1) << jpeg.height() << " vs " << reference.height;
    }
    EXPECT_GT(seen, 0);
}

} // namespace
