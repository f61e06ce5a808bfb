/*
 * Runs a KsImageManager against generated files in a temporary folder and checks what saving
 * settings and rendering leave behind: file bytes, sidecars, message boxes, signals, browser calls
 * and the outbox. The fixture writes JPEG and DNG inputs, opens them through the manager and fills
 * the output record that a render then follows. Modal dialogs are answered by callbacks, so a box
 * turns into a string in a list and no test waits for a person. Signals land in one shared list,
 * which tests clear just before the call they measure. Pixel checks read the rendered file back
 * with Qt or libtiff, and command line tools add metadata checks where they are installed.
 */
#include "RenderTestImage.h"
#include "formats/imageio/DngFixture.h"
#include "support/ExceptionMessage.h"
#include "widgets/WidgetTestApp.h"

#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "image/dialogs/KsImageSaveDlg.h"
#include "image/document/KsImageRasters.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewportRaster.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRectContents.h"
#include "widgets/KsMessageBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// Every box as "title: message", answered with its first button.
struct Boxes
{
    // The callback keeps a pointer to this object, so a Boxes must stay where it was built and
    // must not be copied.
    Boxes()
        : scope([this](QDialog* dialog) {
              auto* box = qobject_cast<KsMessageBox*>(dialog);
              // section() with index -1 keeps the text after the last " - ", or the whole title
              // when there is no separator. A title "X - Error" with the message "<p>Save
              // failed</p>" is recorded as "Error: <p>Save failed</p>", the form the tests compare
              // with.
              shown << (box ? dialog->windowTitle().section(QStringLiteral(" - "), -1) + QStringLiteral(": ")
                                  + box->message()
                            : QStringLiteral("other dialog"));
              return 0;
          })
    {
    }
    // Declared before the scope, so the list exists before the callback can run and is destroyed
    // after the scope is gone.
    QStringList shown;
    ModalAnswerScope scope;
};

// The browser's side of the hook, recording what it is told.
struct BrowserCalls
{
    // Installs a hook whose callbacks write into this object, so it has to outlive the calls it
    // records. Tests create it after opening their images, which keeps loading out of the lists.
    BrowserCalls()
    {
        KsBrowserHook hook;
        hook.invalidateFile = [this](const QString& path) { lines << QStringLiteral("invalidate ") + path; };
        hook.notifyFilesAdded = [this](const QStringList& paths) { lines << QStringLiteral("added ") + paths.join(','); };
        // Only the path is kept, because the tests ask whether a preview was sent and not what it
        // looked like.
        hook.insertRenderedPreview = [this](const QString& path, const QImage&, int, const QByteArray&, bool,
                                            const KsColorProfileRef&, bool) { previews << path; };
        ksSetBrowserHook(hook);
    }
    // Puts an empty hook in place, so no callback is left pointing at a dead object. The hook that
    // was there earlier is not restored, so two of these must not be nested.
    ~BrowserCalls() { ksSetBrowserHook(KsBrowserHook()); }
    QStringList lines;
    QStringList previews;
};

// A status that was cancelled as soon as its run began.
class CancellingStatus : public KsStatus
{
public:
    // The cancel flag is set after the base call, so nothing the base does while starting a run
    // can clear it again. The render therefore meets a cancelled status from its first check on.
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        cancellable = canCancel;
        setCancelled(true);
    }
    void setRange(int, int) override {}
    void showMessage(const QString& text) override { messages << text; }
    void showProgress(int, const QString&) override {}
    void end() override {}
    bool cancellable = false;
    QStringList messages;
};

// A file that is missing or cannot be opened gives a null array, which compares equal to an empty
// one. A comparison of two results is thus only meaningful when the file is known to exist.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tool's output, null when it is not installed.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    // Null also stands for a tool that does not start within 10 seconds or finish within 60. The
    // callers treat null as a reason to skip their checks, not as a failure.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return QByteArray();
    return process.readAllStandardOutput();
}

// sRGB 8-bit to CIE L*a*b* (D65 white).
void labOf(double r, double g, double b, double lab[3])
{
    // Undoes the sRGB transfer curve: a linear piece near black and a power curve above it. For v
    // = 180, v / 255 is 0.706 and the result is about 0.456.
    auto linear = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double R = linear(r), G = linear(g), B = linear(b);
    // Dividing by the white point makes the three values nearly equal for equal R, G and B, so a
    // neutral grey ends up with a* and b* close to 0. Y needs no divisor, as its weights already
    // sum to 1.
    const double xyz[3] = {(0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047, 0.2126 * R + 0.7152 * G + 0.0722 * B,
                           (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883};
    double f[3];
    // Cube root above the threshold, a straight line below it. The two meet there: at 216 / 24389
    // the line gives (8 + 16) / 116 = 0.2069, which is also the cube root, 6 / 29.
    for (int i = 0; i < 3; ++i)
        f[i] = xyz[i] > 216.0 / 24389.0 ? std::cbrt(xyz[i]) : (24389.0 / 27.0 * xyz[i] + 16.0) / 116.0;
    lab[0] = 116.0 * f[1] - 16.0;
    lab[1] = 500.0 * (f[0] - f[1]);
    lab[2] = 200.0 * (f[1] - f[2]);
}

// The mean of a rectangle of an RGB image read by libtiff (8 or 16 bits)
// or by Qt, in 8-bit units; the size comes back too.
bool regionMean(const QString& path, const QRect& region, double mean[3], QSize& size)
{
    // The sums are accumulated in place, so they have to start from zero whatever the caller
    // passes in.
    mean[0] = mean[1] = mean[2] = 0.0;
    // The suffix picks the reader. Qt would hand over 8-bit pixels through QRgb, while the libtiff
    // branch sees the stored 16-bit samples.
    if (!path.endsWith(QLatin1String(".tif"))) {
        const QImage image(path);
        if (image.isNull())
            return false;
        size = image.size();
        // bottom() and right() of a QRect are inclusive, hence the <=. The region has to lie
        // inside the image, since neither branch clips it.
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                mean[0] += qRed(p), mean[1] += qGreen(p), mean[2] += qBlue(p);
            }
    } else {
        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        if (!tif)
            return false;
        uint32_t w = 0, h = 0;
        uint16_t bits = 8, samples = 3;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        size = QSize(int(w), int(h));
        // One scanline in the file's own layout, which has 16-bit samples when the file does; the
        // buffer is reused for each row.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        for (int y = region.top(); y <= region.bottom(); ++y) {
            TIFFReadScanline(tif, row.data(), uint32_t(y), 0);
            for (int x = region.left(); x <= region.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    mean[c] += bits == 16 ? reinterpret_cast<const uint16_t*>(row.data())[size_t(x) * samples + size_t(c)] / 257.0
                                          : row[size_t(x) * samples + size_t(c)];
        }
        TIFFClose(tif);
    }
    // QRect(8, 8, 40, 60), for example, spans columns 8 to 47 and rows 8 to 67, which makes 2400
    // pixels.
    const double n = double(region.width()) * region.height();
    for (int c = 0; c < 3; ++c)
        mean[c] /= n;
    return true;
}

// Gives each test its own folder, manager and signal list, while the application, the settings
// location and the registrations are set up once for the suite.
class KsImageManagerRenderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        widgetTestApp();
        // Static, so the folder outlives the whole suite. Settings are sent there before the first
        // manager exists, which keeps the tests away from the user's own settings; setPath() has
        // no effect on QSettings objects that already exist.
        static QTemporaryDir store;
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
        ksRegisterFileParsers();
        ksRegisterImageIO();
        ksRegisterStageRasters();
        ksRegisterImageRasters();
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        manager = std::make_unique<KsImageManager>();
        QObject::connect(manager.get(), &KsImageManager::beginSave, [this] { emitted << QStringLiteral("beginSave"); });
        QObject::connect(manager.get(), &KsImageManager::finishSave, [this] { emitted << QStringLiteral("finishSave"); });
        // Keeps the bare file name, as the temporary folder has a different path in each run.
        QObject::connect(manager.get(), &KsImageManager::previewUpdated,
                         [this](const QString& path) { emitted << QStringLiteral("previewUpdated ") + QFileInfo(path).fileName(); });
    }
    void TearDown() override
    {
        // This switch is not part of the fixture and would carry over into the next test, so it is
        // put back even for tests that never touched it.
        ksSetDngSidecars(false);
        // The manager goes first, while the lists, the folder and the box answers it may still
        // reach are alive. Events it leaves queued are then handled before those members are
        // destroyed.
        manager.reset();
        processEvents();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QString jpeg(const QString& name)
    {
        const QString file = path(name);
        // One flat colour is enough here: the tests that use this file look at names, bytes and
        // messages, not at picture content.
        QImage pixels(64, 48, QImage::Format_RGB32);
        pixels.fill(qRgb(180, 120, 60));
        EXPECT_TRUE(pixels.save(file, "JPEG"));
        return file;
    }

    // A mosaic DNG: a grey card left, six colour bars, a clipped patch at
    // the bottom right; camera white balance and a colour matrix.
    QString dng(const QString& name, int width = 192, int height = 128)
    {
        const QString file = path(name);
        DngFixture fixture;
        fixture.width = width;
        fixture.height = height;
        fixture.asShotNeutral[0] = 0.55f;
        fixture.asShotNeutral[1] = 1.0f;
        fixture.asShotNeutral[2] = 0.7f;
        // XYZ to linear sRGB, each row scaled by the neutral, so that the
        // as-shot neutral is the camera's colour of D65.
        const float neutral[3] = {0.55f, 1.0f, 0.7f};
        const float xyzToRgb[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
        // i / 3 is the matrix row, so the three entries of a row share one factor: entry 0 becomes
        // 3.2406 * 0.55 = 1.782, while entry 4, in row 1, keeps 1.8758.
        for (int i = 0; i < 9; ++i)
            fixture.colorMatrix1[i] = xyzToRgb[i] * neutral[i / 3];
        // The lambda captures a copy of the fixture as it is at this point, so a change to the
        // pattern or the size made after this line would not reach it.
        fixture.value = [=](int r, int c, int) {
            const uint8_t* p = fixture.pattern;
            // Row and column parity index the 2 x 2 pattern: an odd row with an even column reads
            // entry 2.
            const int colour = p[(r & 1) * 2 + (c & 1)];
            // An 18 percent grey as the camera would see it: each site is scaled by its colour's
            // neutral, so white balance should bring the three channels together again.
            double level = 0.18 * neutral[colour];
            if (c >= width / 3) {
                static const double bars[6][3] = {{0.6, 0.1, 0.1}, {0.1, 0.6, 0.1}, {0.1, 0.1, 0.6},
                                                  {0.6, 0.6, 0.1}, {0.1, 0.6, 0.6}, {0.6, 0.1, 0.6}};
                // Integer division splits the right two thirds into six bars. With a width of 192
                // they begin at column 64; column 100 gives 36 * 6 / 128 = 1, the green bar, and
                // the last column, 191, gives 5.
                const int bar = std::min(5, (c - width / 3) * 6 / (width - width / 3));
                level = bars[bar][colour] * neutral[colour];
            }
            // The patch gets the top code at each site whatever its colour, so the neutral does
            // not apply here. For 192 x 128 it starts at column 144 and row 96.
            if (r >= height * 3 / 4 && c >= width * 3 / 4)
                return uint16_t(16383);
            // Maps 0..1 onto the range from black at 512 to white at 16383. Grey at a site with
            // neutral 1.0 is 512 + 0.18 * 15871 = 3368.78, stored as 3369.
            return uint16_t(std::lround(512 + level * (16383 - 512)));
        };
        EXPECT_TRUE(fixture.write(file));
        return file;
    }

    // A failed load is reported together with the boxes shown so far, but the null reference is
    // still returned. Callers have to check it before they use the image.
    KsImageRef open(const QString& file)
    {
        KsImageRef image = manager->loadImage(KsImageProxy::forPath(file, 0), nullptr, nullptr);
        EXPECT_TRUE(image) << file.toStdString() << " " << boxes.shown.join('\n').toStdString();
        return image;
    }

    // Fills the output side of the record and leaves its source path alone, which some tests set
    // themselves.
    static void setOutput(const KsImageRef& image, const QString& file, int bits)
    {
        KsOutputSettings& output = image->metadataRecord().output;
        output.outputPath = file;
        output.outputName = QFileInfo(file).fileName();
        // Full size, which the render test relies on when it compares the output's size with level
        // 0 of the image.
        output.sizeFraction = 1.0f;
        // labOf() assumes sRGB values, so the measured colours are only right with this output
        // profile.
        output.profile = KsColorProfile::sRGB();
        output.embedProfile = true;
        output.metadataFilter = 3;
        output.embedSettings = true;
        output.bitDepth = bits;
        output.quality = 95;
        output.compression = file.endsWith(QLatin1String(".jpg")) ? 3 : 0;
    }

    // The first member, so it is built before the manager and destroyed after it; a dialog raised
    // at either end of a test still gets an answer.
    Boxes boxes;
    QTemporaryDir dir;
    std::unique_ptr<KsImageManager> manager;
    QStringList emitted;
};

// --- Saving ----------------------------------------------------------------------------

TEST_F(KsImageManagerRenderTest, SavingStoresTheSettingsWhereTheFileKeepsThem)
{
    struct Case
    {
        const char* name;
        bool dngSidecars;
        bool sidecar;
    };
    // The CR2 gets a sidecar even with the switch off, the DNG follows the switch, and the JPEG
    // takes the settings into the file itself.
    const Case cases[] = {{"shot.cr2", false, true}, {"shot.dng", true, true}, {"inside.dng", false, false},
                          {"photo.jpg", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        QString file = path(name);
        if (name.endsWith(QLatin1String(".cr2"))) {
            ASSERT_TRUE(DngFixture().writeAsCr2(file));
        } else if (name.endsWith(QLatin1String(".dng"))) {
            dng(name);
        } else {
            jpeg(name);
        }
        if (!c.sidecar && name.endsWith(QLatin1String(".dng")) && !mayWriteXmpIntoFile(file)) {
            // Settings go into a DNG once the XMP write rule accepts DNG files.
            std::cout << "[ SKIPPED  ] DNG files do not take XMP writes yet\n";
            continue;
        }
        ksSetDngSidecars(c.dngSidecars);
        // Read before the image is opened, so a change made by loading would be noticed as well as
        // one made by saving.
        const QByteArray before = fileBytes(file);
        KsImageRef image;
        if (name.endsWith(QLatin1String(".cr2"))) {
            // The CR2 stand-in carries no pixels that decode: a decodable raw
            // stands in for the pixels, and the record names the CR2.
            image = open(dng(QStringLiteral("pixels.dng")));
            ASSERT_TRUE(image);
            // From here on the record names the CR2 as the image's file, so the sidecar is
            // expected beside the CR2 and not beside pixels.dng.
            KsOutputSettings& record = image->metadataRecord().output;
            record.path = file;
            record.fileName = name;
            record.formatKey = QStringLiteral("CR2");
        } else {
            image = open(file);
        }
        // open() has already recorded the failure; moving on lets the remaining cases run.
        if (!image)
            continue;
        image->setModified(true);
        // Holding a reference keeps the old preset alive, so a new one cannot reuse its address
        // and the pointer comparison below really tells the two apart.
        const KsRefPtr<KsPreset> savedBefore = image->savedSettings();
        emitted.clear();
        manager->saveSettings(image, nullptr);

        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();
        EXPECT_FALSE(image->isModified());
        EXPECT_NE(savedBefore.get(), image->savedSettings().get());
        EXPECT_EQ(emitted, QStringList{QStringLiteral("previewUpdated ") + name});
        const QString sidecar = KsImageIO::sidecarPath(file);
        EXPECT_EQ(c.sidecar, QFileInfo::exists(sidecar));
        // Checks both directions at once: with a sidecar the file must be byte for byte the same,
        // and without one it must have changed.
        EXPECT_EQ(c.sidecar, fileBytes(file) == before);
        KsXMP stored;
        if (c.sidecar)
            stored.readFile(sidecar);
        else
            readXmpFromFile(stored, file);
        // The settings must be found in the stored XMP as well as in the record held in memory.
        EXPECT_TRUE(stored.hasNamespace(kXmpNsSv));
        EXPECT_TRUE(image->metadataRecord().xmp().hasNamespace(kXmpNsSv));
        if (!c.sidecar && name.endsWith(QLatin1String(".dng"))) {
            // The raw data decodes as before.
            KsImageRef again = open(file);
            ASSERT_TRUE(again);
            // calcChunky() takes the locker of the image it reads, so each image needs its own.
            KsReadLocker a(image->lock());
            KsReadLocker b(again->lock());
            KsRaster* first = image->baseLayer()->baseRaster();
            KsRaster* second = again->baseLayer()->baseRaster();
            KsRectContents one, two;
            // Both requests use the first image's full level 0 area, so corresponding pixels are
            // compared.
            one.rect = two.rect = KsRect(0, 0, first->levelWidth(0), first->levelHeight(0));
            KsCalcStatus s1, s2;
            const KsRefPtr<KsChunkyData> p = first->calcChunky(one, s1, a);
            const KsRefPtr<KsChunkyData> q = second->calcChunky(two, s2, b);
            // Compared one row at a time, since only the pixels within a row are taken to be
            // contiguous. memcmp asks for identical bits, without a tolerance.
            for (int y = 0; y < one.rect.height(); ++y)
                ASSERT_EQ(0, memcmp(p->pixelAt(y, 0), q->pixelAt(y, 0), sizeof(KsPixel) * size_t(one.rect.width())));
        }
    }
}

// In this mode a save replaces the saved settings object but leaves the file, the sidecar's place,
// the signals and the browser untouched.
TEST_F(KsImageManagerRenderTest, FilterImageOnlyRecordsItsSavedState)
{
    const QString file = jpeg(QStringLiteral("filter.jpg"));
    KsImageRef image = open(file);
    ASSERT_TRUE(image);
    image->setPhotoshopMode(2);
    image->setModified(true);
    const QByteArray before = fileBytes(file);
    const KsRefPtr<KsPreset> savedBefore = image->savedSettings();
    BrowserCalls browser;
    emitted.clear();
    manager->saveSettings(image, nullptr);
    EXPECT_EQ(before, fileBytes(file));
    EXPECT_FALSE(QFileInfo::exists(KsImageIO::sidecarPath(file)));
    EXPECT_TRUE(emitted.isEmpty()) << emitted.join(',').toStdString();
    EXPECT_TRUE(browser.previews.isEmpty());
    EXPECT_NE(savedBefore.get(), image->savedSettings().get());
}

// The sidecar's place is taken by a folder, so the store fails for anyone,
// root included.
TEST_F(KsImageManagerRenderTest, FailedSaveKeepsTheFileAndTheUnsavedState)
{
    const QString file = dng(QStringLiteral("locked.dng"));
    ksSetDngSidecars(true);
    KsImageRef image = open(file);
    ASSERT_TRUE(image);
    // The folder is made after the image is open, so loading does not meet it and the save is the
    // first to fail on it.
    ASSERT_TRUE(QDir().mkpath(KsImageIO::sidecarPath(file)));
    image->setModified(true);
    const QByteArray before = fileBytes(file);
    const KsRefPtr<KsPreset> savedBefore = image->savedSettings();
    BrowserCalls browser;
    emitted.clear();
    // The log is shared beyond this test, so older errors are dropped before hasErrors() is asked.
    KsMessageLog::clear();
    manager->saveSettings(image, nullptr);
    // Has to stop the test on a mismatch, because the next line reads the first entry.
    ASSERT_EQ(1, boxes.shown.size());
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("Error: <p>Update of XMP failed: "))) << boxes.shown[0].toStdString();
    // Logged as an error as well, naming the file.
    EXPECT_TRUE(KsMessageLog::hasErrors());
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("Update of XMP failed for file '%1': ").arg(file)))
        << KsMessageLog::instance()->text().toStdString();
    EXPECT_TRUE(image->isModified());
    EXPECT_EQ(before, fileBytes(file));
    EXPECT_EQ(savedBefore.get(), image->savedSettings().get());
    EXPECT_TRUE(emitted.isEmpty()) << emitted.join(',').toStdString();
    EXPECT_TRUE(browser.previews.isEmpty());
}

// --- Rendering -------------------------------------------------------------------------

TEST_F(KsImageManagerRenderTest, RendersJpegAndTiffWithProfileMetadataAndNeutralGrey)
{
    const QString source = dng(QStringLiteral("card.dng"));
    KsImageRef image = open(source);
    ASSERT_TRUE(image);
    QSize level0;
    {
        // The read lock lasts only for this block, so the renders below start without a lock held
        // by the test.
        KsReadLocker locker(image->lock());
        KsRaster* top = image->baseLayer()->topRaster();
        level0 = QSize(top->levelWidth(0), top->levelHeight(0));
    }
    const bool modified = image->isModified();
    struct Case
    {
        const char* name;
        int bits;
    };
    // One image is rendered three times, each pass overwriting the output settings of the one
    // before. This also shows that a render leaves the image fit for another.
    for (const Case& c : {Case{"out.jpg", 8}, Case{"out8.tif", 8}, Case{"out16.tif", 16}}) {
        SCOPED_TRACE(c.name);
        const QString out = path(QLatin1String(c.name));
        setOutput(image, out, c.bits);
        emitted.clear();
        ASSERT_TRUE(manager->renderImage(image, nullptr)) << boxes.shown.join('\n').toStdString();
        EXPECT_EQ(emitted, (QStringList{QStringLiteral("beginSave"), QStringLiteral("finishSave")}));
        EXPECT_EQ(modified, image->isModified());

        double mean[3];
        QSize size;
        // The rectangle lies within the grey card, which fills the mosaic's columns below 192 / 3
        // = 64, and it keeps clear of the border and the first bar.
        ASSERT_TRUE(regionMean(out, QRect(8, 8, 40, 60), mean, size));
        EXPECT_EQ(level0, size);
        double lab[3];
        labOf(mean[0], mean[1], mean[2], lab);
        // With a* and b* both within 1 of zero the card is neutral, so white balance, matrix and
        // output profile agree. Lightness is left open, as tone settings may move it.
        EXPECT_LT(std::abs(lab[1]), 1.0) << mean[0] << " " << mean[1] << " " << mean[2];
        EXPECT_LT(std::abs(lab[2]), 1.0) << mean[0] << " " << mean[1] << " " << mean[2];

        // -a keeps duplicate tags, -G1 prints the group in brackets and -s prints tag names in a
        // padded column, which is why the strings below contain runs of spaces.
        const QByteArray tags = runTool(QStringLiteral("exiftool"), {QStringLiteral("-a"), QStringLiteral("-G1"),
                                                                     QStringLiteral("-s"), out});
        // Without the tool the rest of this pass is skipped, the identify checks included; size
        // and colour have been checked by then.
        if (tags.isNull())
            continue;
        EXPECT_TRUE(tags.contains("ProfileDescription              : sRGB")) << tags.constData();
        EXPECT_TRUE(tags.contains("Make                            : Sorvane"));
        EXPECT_TRUE(tags.contains("Model                           : Test Mosaic"));
        EXPECT_TRUE(tags.contains("Orientation                     : Horizontal (normal)"));
        EXPECT_TRUE(tags.contains("[XMP-svlnk]"));
        EXPECT_TRUE(tags.contains("OriginalRawFile                 : card.dng"));
        EXPECT_TRUE(tags.contains(QStringLiteral("ImageWidth                      : %1").arg(level0.width()).toLatin1())
                    || tags.contains(QStringLiteral("ExifImageWidth                  : %1").arg(level0.width()).toLatin1()));
        const QByteArray verbose = runTool(QStringLiteral("identify"), {QStringLiteral("-verbose"), out});
        if (verbose.isNull())
            continue;
        EXPECT_TRUE(verbose.contains(QStringLiteral("Geometry: %1x%2+0+0").arg(level0.width()).arg(level0.height()).toLatin1()));
        EXPECT_TRUE(verbose.contains("Profile-icc:"));
        EXPECT_TRUE(verbose.contains("icc:description: sRGB")) << verbose.constData();
    }
}

TEST_F(KsImageManagerRenderTest, CancelledAndFailingRendersWriteNothing)
{
    // Bounds both parts together at 60 seconds, so a render that drags on after a cancel or an
    // error fails the test.
    QElapsedTimer clock;
    clock.start();
    {
        const KsImageRef image = open(jpeg(QStringLiteral("a.jpg")));
        ASSERT_TRUE(image);
        const QString out = path(QStringLiteral("cancelled.jpg"));
        setOutput(image, out, 8);
        CancellingStatus status;
        emitted.clear();
        EXPECT_FALSE(manager->renderImage(image, &status));
        EXPECT_TRUE(status.cancellable);
        // value(0) gives an empty string when nothing was reported, so a missing message fails the
        // comparison instead of reading past the list.
        EXPECT_EQ(status.messages.value(0), QStringLiteral("Rendering cancelled.jpg..."));
        // The two signals stay paired on a cancelled run too, so a listener that reacts to
        // beginSave is always released in the cases tested here.
        EXPECT_EQ(emitted, (QStringList{QStringLiteral("beginSave"), QStringLiteral("finishSave")}));
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(boxes.shown.isEmpty());
    }
    {
        RenderTestImage shot(600, 400);
        shot.source->failing = true;
        const QString out = path(QStringLiteral("failed.tif"));
        // Names a source that is never written to disk; the pixels come from the test source,
        // which is told to fail.
        shot.image->metadataRecord().output.path = path(QStringLiteral("failing.tif"));
        setOutput(shot.image, out, 8);
        emitted.clear();
        EXPECT_FALSE(manager->renderImage(shot.image, nullptr));
        EXPECT_EQ(emitted, (QStringList{QStringLiteral("beginSave"), QStringLiteral("finishSave")}));
        EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("Error: <p>Save failed: TestSource: computation failed</p>")});
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_LT(clock.elapsed(), 60000);
    // Hidden entries are listed too, so a leftover temporary file would show up beside a.jpg, the
    // one file this test wrote itself.
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("a.jpg")});
}

// A caller that collects the failures of many images gets each one thrown
// with its message, and no box is shown.
TEST_F(KsImageManagerRenderTest, ThrownFailuresShowNoBox)
{
    const auto thrown = KsImageManager::Failures::Throw;
    RenderTestImage shot(600, 400);
    shot.source->failing = true;
    shot.image->metadataRecord().output.path = path(QStringLiteral("failing.tif"));
    setOutput(shot.image, path(QStringLiteral("failed.tif")), 8);
    emitted.clear();
    // The thrown text is the bare message, while the box for the same failure wraps it in "Error:
    // <p>...</p>". finishSave still has to arrive although an exception leaves the call.
    EXPECT_EQ(messageOf([&] { manager->renderToOutput(shot.image, nullptr, thrown); }),
              QStringLiteral("Save failed: TestSource: computation failed"));
    EXPECT_EQ(emitted, (QStringList{QStringLiteral("beginSave"), QStringLiteral("finishSave")}));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("failed.tif"))));

    const KsImageRef a = open(jpeg(QStringLiteral("a.jpg")));
    // Not used by name again, but this reference keeps b.jpg open, and that is what makes it a
    // refused target.
    const KsImageRef b = open(jpeg(QStringLiteral("b.jpg")));
    ASSERT_TRUE(a && b);
    setOutput(a, path(QStringLiteral("b.jpg")), 8);
    EXPECT_EQ(messageOf([&] { manager->renderToOutput(a, nullptr, thrown); }),
              QStringLiteral("The image 'b.jpg' is being edited in another window.  You must close it or save to a "
                             "different location."));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join('\n').toStdString();
    EXPECT_TRUE(manager->outbox().isEmpty());
}

TEST_F(KsImageManagerRenderTest, QuickRenderListsTheOutputOnceAndTellsTheBrowser)
{
    const KsImageRef image = open(jpeg(QStringLiteral("a.jpg")));
    ASSERT_TRUE(image);
    const QString out = path(QStringLiteral("a_out.jpg"));
    setOutput(image, out, 8);
    BrowserCalls browser;
    ASSERT_TRUE(manager->renderToOutput(image, nullptr));
    // The second run finds the file from the first. The browser is therefore told "added" once and
    // "invalidate" once, and the outbox keeps a single entry.
    ASSERT_TRUE(manager->renderToOutput(image, nullptr));
    EXPECT_EQ(browser.lines, (QStringList{QStringLiteral("added ") + out, QStringLiteral("invalidate ") + out}));
    ASSERT_EQ(1, manager->outbox().size());
    EXPECT_EQ(out, manager->outbox().first().filePath());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(KsImageManagerRenderTest, OpenImagesAndTheOwnSourceAreNoTargets)
{
    const KsImageRef a = open(jpeg(QStringLiteral("a.jpg")));
    const KsImageRef b = open(jpeg(QStringLiteral("b.jpg")));
    ASSERT_TRUE(a && b);
    // Both files are read before the attempts, so a refusal that came after the target had been
    // opened for writing would be caught.
    const QByteArray bBytes = fileBytes(path(QStringLiteral("b.jpg")));
    const QByteArray aBytes = fileBytes(path(QStringLiteral("a.jpg")));
    BrowserCalls browser;

    setOutput(a, path(QStringLiteral("b.jpg")), 8);
    EXPECT_FALSE(manager->renderToOutput(a, nullptr));
    setOutput(a, path(QStringLiteral("a.jpg")), 8);
    EXPECT_FALSE(manager->renderToOutput(a, nullptr));
    // Through a symbolic link to it, the source is still the source.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("a.jpg")), path(QStringLiteral("link.jpg"))));
    setOutput(a, path(QStringLiteral("link.jpg")), 8);
    EXPECT_FALSE(manager->renderToOutput(a, nullptr));
    // The messages name the target as it was asked for: the last one says link.jpg, although the
    // link leads to a.jpg.
    EXPECT_EQ(boxes.shown,
              (QStringList{QStringLiteral("Error: <p>The image 'b.jpg' is being edited in another window.  You must close "
                                          "it or save to a different location.</p>"),
                           QStringLiteral("Error: <p>The image 'a.jpg' is the source of this rendering.  You must save to "
                                          "a different location.</p>"),
                           QStringLiteral("Error: <p>The image 'link.jpg' is the source of this rendering.  You must "
                                          "save to a different location.</p>")}));
    EXPECT_EQ(bBytes, fileBytes(path(QStringLiteral("b.jpg"))));
    EXPECT_EQ(aBytes, fileBytes(path(QStringLiteral("a.jpg"))));
    EXPECT_TRUE(browser.lines.isEmpty());
    EXPECT_TRUE(manager->outbox().isEmpty());

    // A file that does not exist is nobody's.
    EXPECT_FALSE(manager->targetInUse(a, path(QStringLiteral("new.jpg"))));
}

// The dialog is answered as a person would: a destination that is another
// open image's file is refused and the dialog comes again; a free one is
// rendered, listed and announced; Cancel renders nothing.
TEST_F(KsImageManagerRenderTest, RenderDialogAsksAgainForATargetInUse)
{
    const KsImageRef a = open(jpeg(QStringLiteral("a.jpg")));
    const KsImageRef b = open(jpeg(QStringLiteral("b.jpg")));
    ASSERT_TRUE(a && b);
    // Without an image the call returns false; this runs before the handler below is installed, so
    // it does not count towards its runs.
    EXPECT_FALSE(manager->renderWithDialog(KsImageRef(), nullptr));
    BrowserCalls browser;
    // Answers for successive dialogs: b is taken by the open image, a_render is free, and an empty
    // list means Cancel. Names and counter are declared before the handler, which holds them by
    // reference.
    QStringList names = {QStringLiteral("b"), QStringLiteral("a_render")};
    int runs = 0;
    ModalAnswerScope answer([&](QDialog* dialog) {
        auto* form = dynamic_cast<KsImageSaveDlg*>(dialog);
        // While this handler is in place the warning about the used target arrives here as well,
        // so it is added to the shared list by hand and answered with 0.
        if (!form) {
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            boxes.shown << (box ? box->message() : QStringLiteral("other dialog"));
            return 0;
        }
        ++runs;
        if (names.isEmpty()) {
            buttonNamed(form, QStringLiteral("Cancel"))->click();
            return form->result();
        }
        KsXMP choice;
        // The choice is applied as XMP and not typed into fields. The name has no extension;
        // a_render ends up as a_render.jpg.
        choice.setString(kXmpNsSv, "RenderFolder", dir.path());
        choice.setString(kXmpNsSv, "RenderSubfolder", QString());
        choice.setString(kXmpNsSv, "RenderFile", names.takeFirst());
        form->applyXmp(choice);
        buttonNamed(form, QStringLiteral("OK"))->click();
        // The click has set the dialog's result by now, and passing it on makes the manager see
        // what a real click would have produced.
        return form->result();
    });
    ASSERT_TRUE(manager->renderWithDialog(a, nullptr));
    // One run was refused for b.jpg and one accepted for a_render.
    EXPECT_EQ(2, runs);
    ASSERT_FALSE(boxes.shown.isEmpty());
    EXPECT_TRUE(boxes.shown.join('\n').contains(QStringLiteral("The image 'b.jpg' is being edited in another window.")))
        << boxes.shown.join('\n').toStdString();
    const QString out = path(QStringLiteral("a_render.jpg"));
    EXPECT_TRUE(QFileInfo::exists(out));
    // The accepted target is also written back into the image's own record.
    EXPECT_EQ(out, a->metadataRecord().output.outputPath);
    EXPECT_EQ(browser.lines, QStringList{QStringLiteral("added ") + out});
    ASSERT_EQ(1, manager->outbox().size());

    // The dialog is kept for the next render; Cancel leaves all as it was.
    KsImageSaveDlg* dialog = manager->renderDialog();
    // The names are used up, so this third run clicks Cancel; the outbox must still hold just the
    // entry from the first image.
    EXPECT_FALSE(manager->renderWithDialog(b, nullptr));
    EXPECT_EQ(3, runs);
    EXPECT_EQ(dialog, manager->renderDialog());
    EXPECT_EQ(1, manager->outbox().size());
    // Deleted here, while the handler and the locals it refers to still exist.
    manager->deleteRenderDialog();
}

} // namespace
