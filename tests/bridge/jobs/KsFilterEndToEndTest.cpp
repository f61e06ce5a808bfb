// The filter plug-in end to end in one process: the test host runs the real
// module on a 16-bit document with an ICC profile, the module finds the
// bridge of the program's services and the editor develops the image and
// sends it back. The program's own render of the same image with the same
// settings, a 16-bit TIFF in the document's profile, is the reference.

#include "editor/EditorModuleFixture.h"

#include "bridge/jobs/KsPSFilterJob.h"
#include "bridge/server/HostLinkServer.h"
#include "bridge/server/PhotoshopFilterServer.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "plugins/host/TestHost.h"
#include "plugins/host/TestPluginModule.h"

#include <QTest>
#include <QTemporaryDir>

#include <lcms2.h>
#include <tiffio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;

// A wide-gamut profile, so that the document's profile visibly matters.
QByteArray wideProfileBytes()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The three channels of a 16-bit RGB TIFF, row after row, one vector per
// channel; empty when the file cannot be read as one.
std::vector<std::vector<uint16_t>> readTiff16(const QString& path, int& width, int& height)
{
    std::vector<std::vector<uint16_t>> planes;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return planes;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    width = int(w);
    height = int(h);
    if (bits == 16 && samples >= 3) {
        planes.assign(3, std::vector<uint16_t>(size_t(w) * h));
        std::vector<uint16_t> row(size_t(TIFFScanlineSize(tif)) / 2);
        for (uint32_t y = 0; y < h; ++y) {
            TIFFReadScanline(tif, row.data(), y, 0);
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    planes[size_t(c)][size_t(y) * w + x] = row[size_t(x) * samples + size_t(c)];
        }
    }
    TIFFClose(tif);
    return planes;
}

uint16_t documentSample(const TestHostDocument& doc, int channel, int x, int y)
{
    uint16_t v;
    std::memcpy(&v, doc.sample(channel, 0, x, y), 2);
    return v;
}

double documentMean(const TestHostDocument& doc)
{
    double sum = 0.0;
    for (int c = 1; c <= 3; ++c)
        for (int y = 0; y < doc.height(); ++y)
            for (int x = 0; x < doc.width(); ++x)
                sum += documentSample(doc, c, x, y);
    return sum / (3.0 * doc.width() * doc.height());
}

class KsFilterEndToEndTest : public EditorModuleFixture
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // The accept thread's queued announcement of the plug-in's
        // connection is handed over through Qt's event queue, whose lock
        // the thread checker cannot see in Qt's uninstrumented library.
        GTEST_SKIP() << "the hand-over of queued announcements is invisible to the thread checker";
#endif
        EditorModuleFixture::SetUp();
        KsEditorModule::setLastFilterRunWithoutGui(false);
        ASSERT_TRUE(m_folder.isValid());
        // The program's services: one bridge server, its filter sessions
        // handed to the editor through the queued announcement.
        m_server = std::make_unique<HostLinkServer>();
        QObject::connect(m_server.get(), qOverload<PhotoshopFilterServer*>(&HostLinkServer::createdNewServer),
                         module, [this](PhotoshopFilterServer* server) {
                             server->setProcessor(nullptr);
                             ++sessions;
                             module->handlePSFilterRequest(new KsPSFilterJob(server));
                         }, Qt::QueuedConnection);
        m_server->startServer();
    }
    void TearDown() override
    {
        if (m_run.joinable())
            m_run.join();
        if (!module)
            return;
        closeAllImages();
        if (m_server) {
            m_server->shutdownServer();
            QCoreApplication::removePostedEvents(m_server.get());
            m_server.reset();
        }
        EditorModuleFixture::TearDown();
    }
    // Runs the event loop until the condition holds or the limit passes.
    static bool pumpUntil(const std::function<bool()>& condition, int limitMs = 120000)
    {
        return QTest::qWaitFor(condition, limitMs);
    }

    // Starts the host's run of the module on a thread of its own, as the
    // host calls a filter while the program runs beside it.
    void startRun(TestHost& host, bool replay)
    {
        m_finished = false;
        m_host = &host;
        m_run = std::thread([this, &host, replay] {
            m_results = replay ? m_module.runReplay(host) : m_module.runInteractive(host);
            m_finished = true;
        });
    }
    std::vector<int16_t> finishRun()
    {
        if (!pumpUntil([this] { return m_finished.load(); })) {
            ADD_FAILURE() << "the run did not end";
            // The host's cancel ends the plug-in's wait for the program.
            pumpUntil([this] { return m_finished || m_host->fireCancel(); }, 60000);
        }
        if (m_run.joinable())
            m_run.join();
        return m_results;
    }

    // Renders the image as the program does for a file: full size, 16
    // bits, in the document's profile.
    QString renderReference(const KsImageRef& image, const QByteArray& iccBytes)
    {
        KsColorProfileRef profile(new KsColorProfile);
        profile->loadFromMemory(reinterpret_cast<const uint8_t*>(iccBytes.constData()), unsigned(iccBytes.size()));
        const QString path = m_folder.filePath(QStringLiteral("reference.tif"));
        KsOutputSettings& output = image->metadataRecord().output;
        output.outputPath = path;
        output.outputName = QStringLiteral("reference.tif");
        output.sizeFraction = 1.0f;
        output.profile = profile;
        output.embedProfile = true;
        output.bitDepth = 16;
        output.compression = 0;
        EXPECT_TRUE(manager()->renderImage(image, nullptr)) << boxes.join(QLatin1Char('|')).toStdString();
        return path;
    }

    TestPluginModule m_module{QStringLiteral(KS_FILTER_PLUGIN)};
    QTemporaryDir m_folder;
    std::unique_ptr<HostLinkServer> m_server;
    int sessions = 0;
    TestHost* m_host = nullptr;
    std::thread m_run;
    std::atomic<bool> m_finished{false};
    std::vector<int16_t> m_results;
};

} // namespace

TEST_F(KsFilterEndToEndTest, TheDevelopedPixelsAreTheProgramsRenderAndAReplayAppliesTheStoredExposure)
{
    ASSERT_TRUE(m_module.isLoaded());
    auto doc = std::make_shared<TestHostDocument>(kWidth, kHeight, 16);
    doc->iccProfile = wideProfileBytes();
    doc->path = m_folder.filePath(QStringLiteral("document.psd"));
    const TestHostDocument original = *doc;

    // The interactive run: the image opens in the editor and goes back at
    // Done.
    QByteArray stored;
    double developedMean = 0.0;
    {
        TestHost host(doc);
        startRun(host, false);
        EXPECT_TRUE(pumpUntil([&] { return manager()->imageCount() == 1 || m_finished; })) << "no image opened";
        QString reference;
        if (const KsImageRef image = manager()->activeImage(); image && image->filterJob()) {
            EXPECT_TRUE(image->filterJob()->showGui());
            EXPECT_EQ(QSize(kWidth, kHeight),
                      QSize(image->filterJob()->imageWidth(), image->filterJob()->imageHeight()));
            reference = renderReference(image, doc->iccProfile);
        }
        // The image, and with it the session, ends once no one holds it.
        invoke("imageDone");
        EXPECT_EQ(finishRun(), (std::vector<int16_t>{0, 0, 0, 0, 0}));
        EXPECT_TRUE(pumpUntil([&] { return manager()->imageCount() == 0; }));
        EXPECT_TRUE(host.faults().isEmpty()) << host.faults().join(QStringLiteral("; ")).toStdString();

        int width = 0, height = 0;
        const std::vector<std::vector<uint16_t>> planes = readTiff16(reference, width, height);
        ASSERT_EQ(3u, planes.size()) << reference.toStdString();
        ASSERT_EQ(QSize(kWidth, kHeight), QSize(width, height));
        // Photoshop's 16-bit range is 0 to 32768: within 1/256 of it.
        int worst = 0;
        bool changed = false;
        for (int c = 1; c <= 3; ++c) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const int got = documentSample(*doc, c, x, y);
                    const int want = (int(planes[size_t(c - 1)][size_t(y) * kWidth + size_t(x)]) + 1) / 2;
                    worst = std::max(worst, std::abs(got - want));
                    changed = changed || got != documentSample(original, c, x, y);
                }
            }
        }
        EXPECT_LE(worst, 128) << "largest difference from the program's render";
        EXPECT_TRUE(changed) << "the document was written";
        developedMean = documentMean(*doc);
        stored = host.storedSettings();
        ASSERT_FALSE(stored.isEmpty()) << "the run stored its settings";
    }

    // The replay: the stored settings with the exposure raised by a stop
    // (a custom exposure whose white is one stop lower), no dialog and no
    // click.
    KsXMP packet;
    packet.parse(stored);
    ASSERT_TRUE(packet.hasNamespace(kXmpNsSv));
    packet.setInt(kXmpNsSv, "ToneVersion", 1);
    packet.setBool(kXmpNsSv, "ToneAndContrast", true);
    packet.setInt(kXmpNsSv, "ExposureMode", -1);
    packet.setFloat(kXmpNsSv, "WhiteOffset", -1.0);
    auto replayed = std::make_shared<TestHostDocument>(original);
    {
        TestHost host(replayed);
        host.setPlayInfo(kshPlayDontDisplay);
        host.setStoredSettings(packet.serialize(false));
        expectBoxes = false;
        startRun(host, true);
        EXPECT_EQ(finishRun(), (std::vector<int16_t>{0, 0, 0, 0}));
        EXPECT_TRUE(pumpUntil([&] { return manager()->imageCount() == 0; })) << "the silent run closed its image";
        EXPECT_TRUE(host.faults().isEmpty()) << host.faults().join(QStringLiteral("; ")).toStdString();
    }
    EXPECT_EQ(2, sessions);
    const double replayMean = documentMean(*replayed);
    EXPECT_GT(replayMean, developedMean * 1.1) << "developed " << developedMean << ", replayed " << replayMean;
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}
