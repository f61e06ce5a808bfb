// A file opened through the real format plug-in module: the test host
// loads the module and runs a read on a thread of its own, in Photoshop's
// place, against the program's bridge server, image manager and editor
// module; Done in the editor sends the developed image back, and the
// document the host receives is compared with the program's own render
// of the same image at the same settings and output profile.

#include "FakePlugin.h"
#include "ReadRecorder.h"
#include "SixteenBitTransform.h"

#include "editor/EditorModuleFixture.h"
#include "formats/imageio/DngFixture.h"
#include "formats/imageio/KsTiffTestFiles.h"

#include "app/KsPsPluginSettings.h"
#include "bridge/jobs/KsPSFileJob.h"
#include "bridge/protocol/KsbSettings.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "core/KsReadLocker.h"
#include "image/document/KsImage.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsRect.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "pixel/KsChunkyData.h"
#include "plugins/common/PsSuiteUser.h"
#include "plugins/host/TestPluginModule.h"
#include "color/KsColorTransform.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"

#include <tiffio.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The program's render of the image's base layer at level 0 through the
// output profile at 16 bits, plane by plane.
std::vector<std::vector<uint16_t>> ownRender(KsImage& image, int& width, int& height)
{
    // The lock is taken before the layer is asked for its size and is held through calcChunkyInto,
    // so the size and the pixels belong to one state of the image.
    KsReadLocker lock(image.lock());
    KsLayer* layer = image.baseLayer();
    width = layer->levelWidth(0);
    height = layer->levelHeight(0);
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(width, height);
    KsRectContents contents;
    contents.level = 0;
    contents.rect = KsRect(0, 0, width, height);
    contents.edgeMode = 0;
    contents.fill = KsPixel{128.0f, 128.0f, 128.0f, 256.0f};
    KsCalcStatus calc;
    layer->calcChunkyInto(contents, chunky, calc, lock);
    // The transform is built from the same profile setting that the test later compares with the
    // profile the host received. With any other profile the pixel comparison would mean nothing.
    const KsColorTransform transform = sixteenBitTransform(psFilePluginIccProfile());
    std::vector<std::vector<uint16_t>> planes(3, std::vector<uint16_t>(size_t(width) * size_t(height)));
    std::vector<uint16_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        transform.transform(chunky->pixelAt(y, 0), row.data(), width);
        // The transform writes the three channels side by side, while the host gets them plane by
        // plane, so each row is split here. Channel 1 of pixel x = 2, for example, comes from
        // row[7].
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                planes[size_t(c)][size_t(y) * size_t(width) + size_t(x)] = row[size_t(3 * x + c)];
    }
    return planes;
}

class KsFormatPluginEndToEndTest : public EditorModuleFixture
{
protected:
    void SetUp() override
    {
        EditorModuleFixture::SetUp();
        host = std::make_unique<SessionHost>();
        setPsFormatPluginFileExtensions({QStringLiteral("tif"), QStringLiteral("dng")});
        // Sixteen bits and size factor 0 match ownRender, which works at level 0 and 16 bits. A
        // factor of 1 would halve the sent image and no sample would line up.
        setPsFilePluginBitDepth(16);
        setPsFilePluginSizeFactor(0);
        setPsFilePluginResolution(240, 2);
        resetPsFilePluginIccProfile();
    }
    void TearDown() override
    {
        EditorModuleFixture::TearDown();
        // The host goes only after the base teardown, so a job that the editor still holds ends
        // while its session host exists.
        host.reset();
    }

    // Opens the file through the module and sends it back with Done.
    void readThroughTheModule(const QString& file)
    {
        // Only the path matters here. The 8 by 8 size is not the size of the file, and the checks
        // below take the received size from the format record instead.
        auto document = std::make_shared<TestHostDocument>(8, 8, 16);
        document->path = file;
        TestHost photoshop(document);
        ReadRecorder recorder(photoshop);
        TestPluginModule plugin{QStringLiteral(KS_FORMAT_PLUGIN)};
        ASSERT_TRUE(plugin.isLoaded());
        std::vector<int16_t> results;
        std::atomic<bool> finished{false};
        // The thread works on this function's locals by reference, so nothing may return before
        // the join. The ASSERT checks on the outcome therefore wait until after it: an early
        // return would destroy a joinable thread, which ends the process.
        std::thread reader([&] {
            results = plugin.runFormatRead(photoshop);
            finished = true;
        });
        const size_t before = host->files.size();
        const bool connected = host->pumpUntil([&] { return host->files.size() > before; });
        if (connected) {
            PhotoshopFileServer* server = host->files.back();
            server->setProcessor(nullptr);
            module->handlePSFileRequest(new KsPSFileJob(server));
            processEvents();
        }
        std::vector<std::vector<uint16_t>> expected;
        int width = 0;
        int height = 0;
        // The reference is rendered before Done, because Done closes the image. The inner scope
        // also drops this hold on the image before Done is invoked.
        if (KsImageRef image = manager()->activeImage()) {
            expected = ownRender(*image, width, height);
            image->setModified(false);
        }
        if (!expected.empty())
            invoke("imageDone");
        // The module waits on its own thread for answers that the editor produces on this one, so
        // the condition itself must keep handling events until the read has finished.
        const bool ended = host->pumpUntil([&] {
            processEvents();
            return finished.load();
        });
        // A read that is still waiting is cancelled from the host's side and its connection shut
        // down, since the join below has no time limit and could otherwise block for good.
        if (!ended) {
            photoshop.fireCancel();
            host->shutdown();
        }
        reader.join();
        // The test takes over the object left in the module's data slot and frees it before the
        // live handles and buffers are counted. If the read never made one, deleting null does
        // nothing.
        delete reinterpret_cast<PsSuiteUser*>(plugin.takeDataSlot());
        ASSERT_TRUE(connected);
        ASSERT_TRUE(ended);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(results, (std::vector<int16_t>{0, 0, 0, 0, 0}));
        const KshFormatRecord& r = *photoshop.formatRecord();
        EXPECT_EQ(r.imageSize32.h, width);
        EXPECT_EQ(r.imageSize32.v, height);
        EXPECT_EQ(r.depth, 16);
        for (int c = 0; c < 3; ++c) {
            const QByteArray got = recorder.plane(c);
            // Two bytes a sample: the 300 by 40 TIFF must give 24000 bytes a plane. The check has
            // to stop the test, as the loop below reads that many bytes without looking at the
            // size again.
            ASSERT_EQ(got.size(), width * height * 2) << c;
            int worst = 0;
            for (int i = 0; i < width * height; ++i) {
                uint16_t v = 0;
                std::memcpy(&v, got.constData() + 2 * i, 2);
                worst = std::max(worst, std::abs(int(v) - int(expected[size_t(c)][size_t(i)])));
            }
            // The integer division gives 255, so a sample may differ from the program's render by
            // about 1/256 of the 16-bit range.
            EXPECT_LE(worst, 65535 / 256) << "plane " << c;
        }
        // The output profile, and XMP that the program's reader takes.
        ASSERT_NE(r.iCCprofileData, nullptr);
        char* address = nullptr;
        photoshop.handleSuite()->setLock(r.iCCprofileData, 1, &address, nullptr);
        ASSERT_NE(address, nullptr);
        KsMemoryStream stream(1024);
        psFilePluginIccProfile()->saveToMemory(stream);
        const uint8_t* bytes = stream.data();
        EXPECT_EQ(QByteArray(address, r.iCCprofileSize),
                  QByteArray(reinterpret_cast<const char*>(bytes), int(stream.size())));
        photoshop.handleSuite()->setLock(r.iCCprofileData, 0, nullptr, nullptr);
        // The handle is unlocked, disposed of and cleared from the record by the test, as its
        // reader. This must come before the count of live handles below, which expects none.
        photoshop.handleSuite()->dispose(r.iCCprofileData);
        photoshop.formatRecord()->iCCprofileData = nullptr;
        KsXMP xmp;
        xmp.parse(photoshop.document().xmp);
        QString creator;
        EXPECT_TRUE(xmp.getString(kXmpNsXmp, "CreatorTool", creator));
        EXPECT_TRUE(creator.startsWith(QStringLiteral("Sorvane"))) << creator.toStdString();
        int orientation = 0;
        EXPECT_TRUE(xmp.getInt(kXmpNsTiff, "Orientation", orientation));
        // Orientation 1 is TIFF's upright position: the pixels are sent as rendered and need no
        // further turn.
        EXPECT_EQ(orientation, 1);
        EXPECT_EQ(photoshop.liveHandles(), 0);
        EXPECT_EQ(photoshop.liveBuffers(), 0);
        EXPECT_EQ(0, manager()->imageCount());
    }

    std::unique_ptr<SessionHost> host;
};

} // namespace

TEST_F(KsFormatPluginEndToEndTest, ASixteenBitTiffComesBackAsTheProgramRendersIt)
{
    TiffTest::Layout layout{"rgb16", PHOTOMETRIC_RGB, 16, SAMPLEFORMAT_UINT, 3, 0, false, 16};
    layout.width = 300;
    layout.height = 40;
    const QString file = path(QStringLiteral("developed.tif"));
    ASSERT_TRUE(TiffTest::writeFixture(layout, file));
    readThroughTheModule(file);
}

TEST_F(KsFormatPluginEndToEndTest, ASmallDngComesBackAsTheProgramRendersIt)
{
    DngFixture dng;
    dng.width = 64;
    dng.height = 48;
    // Neighbours differ by 97 down a column and by 31 along a row, so a shifted image would show.
    // At this size the remainder never wraps: the last sample is 600 + 47 * 97 + 63 * 31 = 7112.
    dng.value = [](int row, int column, int) { return uint16_t(600 + (row * 97 + column * 31) % 12000); };
    const QString file = path(QStringLiteral("small.dng"));
    ASSERT_TRUE(dng.write(file));
    readThroughTheModule(file);
}
