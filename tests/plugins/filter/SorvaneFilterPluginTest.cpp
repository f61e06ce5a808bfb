/*
 * Puts a loaded filter module through its calls from a test host and checks what the host and a
 * scripted main program each saw. In the session tests the script runs on a thread of
 * FilterStandIn and sends requests and pixels, while the test thread is inside the module's run.
 * The script ends the run with DoneWithImage, CancelImage or a psFilterDone command, or the host
 * cancels it. What the script writes into captured variables is read only after join(). Each run
 * ends in expectCleanHost, which finds anything the module left behind in the host.
 */
#include "FilterTestSupport.h"

#include "PluginTestSupport.h"

#include "bridge/protocol/KsbTransactionCatalogue.h"

#include <cstring>

namespace {

// Gives null when the answer is of another type than the one asked for, so the scripts test the
// pointer before they use it.
template <class Tran>
Tran* as(const KsbTranPtr& tran)
{
    return dynamic_cast<Tran*>(tran.transaction());
}

// A block of one channel inverted, as the main program sends it back.
ksb::Pixmap invertedBlock(const TestHostDocument& doc, int32_t channel, int32_t left, int32_t top, int32_t right,
                          int32_t bottom)
{
    // The arguments are level, channel, depth, width, height, left and top. The block 512, 256,
    // 600, 300 becomes a pixmap of 88 x 44 samples placed at 512, 256.
    ksb::Pixmap p(0, channel, 8, uint32_t(right - left), uint32_t(bottom - top), left, top);
    // Reads the samples of level 0 at one byte each, so this helper fits 8-bit documents only.
    const QByteArray original = doc.block(channel, 0, left, top, right, bottom);
    for (int i = 0; i < original.size(); ++i)
        p.buffer()[i] = uint8_t(255 - uint8_t(original[i]));
    return p;
}

// Builds the expected picture in a copy of the document. Blocks that overlap would be inverted
// twice where they meet and show the original samples there, so the lists of blocks must not
// overlap.
void invertInPlace(TestHostDocument& doc, int32_t channel, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            *doc.sample(channel, 0, x, y) = uint8_t(255 - *doc.sample(channel, 0, x, y));
}

struct Block
{
    int32_t left, top, right, bottom;
};

// What every finished run leaves: no object, no leak, no fault.
void expectCleanHost(const TestPluginModule& module, const TestHost& host)
{
    // The slot holds the module's object between calls; 0 means that the last call of the run has
    // deleted it.
    EXPECT_EQ(module.dataSlot(), 0);
    EXPECT_EQ(host.liveHandles(), 0);
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_EQ(host.liveDescriptors(), 0);
    EXPECT_TRUE(host.faults().isEmpty()) << host.faults().join(QStringLiteral("; ")).toStdString();
}

} // namespace

TEST_F(FilterPluginTest, ModuleNeedsOnlyQtCoreAndTheRuntimesAndExportsTwoSymbols)
{
    // The properties are read from the loaded module below, so a failed load ends the test here.
    ASSERT_TRUE(m_module.isLoaded());
    EXPECT_STREQ(m_module.properties()->entryPoint, "PluginMain");
    EXPECT_EQ(m_module.properties()->kind, uint32_t(KSH_KIND_FILTER));
    EXPECT_STREQ(m_module.properties()->name, "Sorvane Filter Plugin...");
    EXPECT_STREQ(m_module.properties()->category, "Ardenfield");
    expectModuleNeedsAndExports(filterPluginPath(), QStringList({QStringLiteral("PluginMain"), QStringLiteral("SorvanePluginProperties")}));
}

TEST_F(FilterPluginTest, AboutShowsTheVersionAndDeletesTheObject)
{
    TestHost host(std::make_shared<TestHostDocument>(64, 64, 8));
    EXPECT_EQ(m_module.runAbout(host), std::vector<int16_t>{0});
    EXPECT_EQ(m_module.dataSlot(), 0);
    ASSERT_EQ(host.messages().size(), 1);
    // FilterEnvironment wrote 9.8.7 into the settings before the tests began, so the text shows
    // that the module reads its version from there.
    EXPECT_TRUE(host.messages().first().contains(QLatin1String("9.8.7"))) << host.messages().first().toStdString();
    // A following Parameters makes a new object, kept for the run.
    EXPECT_EQ(m_module.callFilter(host, kshFilterParameters), 0);
    EXPECT_NE(m_module.dataSlot(), 0);
    EXPECT_EQ(m_module.callFilter(host, kshFilterFinish), 0);
    expectCleanHost(m_module, host);
}

TEST_F(FilterPluginTest, InteractiveRunSendsBackTheInvertedBlocksAndTheSettings)
{
    auto doc = std::make_shared<TestHostDocument>(600, 300, 8);
    doc->iccProfile = srgbProfileBytes();
    // Copied before the run, because the module writes into *doc. The script compares with this
    // copy and inverts from it, and so does not touch the document that the run is changing.
    const TestHostDocument original = *doc;
    TestHost host(doc);
    FilterStandIn standIn;
    // The blocks leave part of the image out, for example the area from 512, 0 to 600, 256. The
    // comparison of whole planes at the end thus also shows that pixels nobody sent stay as they
    // were.
    const std::vector<Block> blocks = {{0, 0, 256, 256}, {256, 0, 512, 256}, {512, 256, 600, 300}};
    // A failed ASSERT inside the script leaves only the script; the test thread carries on with
    // its own checks.
    standIn.run([&](KsBridgeTcpServerBase& session) {
        auto* info = as<KsbTran_PsImageInfo>(request(session, KsbTID_GetPsImageInfo));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->errCode(), 0);
        EXPECT_TRUE(info->payload()->info().showGui());
        EXPECT_FALSE(info->payload()->info().inAction());
        EXPECT_EQ(info->payload()->info().totwidth(), 600u);
        EXPECT_EQ(info->payload()->info().levelCount(), original.levelCount());
        auto* icc = as<KsbTran_IccProfile>(request(session, KsbTID_GetIccProfile));
        ASSERT_NE(icc, nullptr);
        EXPECT_EQ(icc->errCode(), 0);
        const ksb::SvICCprofile profile = icc->payload()->block();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(profile.data()), profile.byteCount()), original.iccProfile);
        auto* settings = as<KsbTran_ControlSettings>(request(session, KsbTID_GetControlSettings));
        ASSERT_NE(settings, nullptr);
        // Nothing has been stored in this host yet, so the settings come back as an empty block.
        EXPECT_EQ(settings->payload()->block().byteCount(), 0);
        // Level 1 of a 600 x 300 image is 300 x 150, so the rectangle 0, 0, 256, 150 lies inside
        // both levels and touches the bottom edge of the smaller one.
        for (int32_t level : {0, 1}) {
            for (int32_t channel : {1, 2, 3}) {
                TD_getimagepixels ask(channel, level, 0, 0, 256, 150);
                auto* pixels = as<KsbTran_ImagePixels>(request(session, KsbTID_GetImagePixels, &ask));
                ASSERT_NE(pixels, nullptr);
                ASSERT_EQ(pixels->errCode(), 0);
                const ksb::Pixmap p = pixels->payload()->pixmap();
                EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.buffer()), int(p.bufSize())),
                          original.block(channel, level, 0, 0, 256, 150));
            }
        }
        for (const Block& b : blocks) {
            for (int32_t channel : {1, 2, 3}) {
                TD_imagepixels put(invertedBlock(original, channel, b.left, b.top, b.right, b.bottom));
                tell(session, KsbTID_PutImagePixels, &put);
            }
        }
        const QByteArray xmp("<x:xmpmeta>developed</x:xmpmeta>");
        TD_controlsettings stored(ksb::SvControlSettings(int32_t(xmp.size()), xmp.constData()));
        tell(session, KsbTID_PutControlSettings, &stored);
        TD_progressupdate progress(3, 7);
        tell(session, KsbTID_ProgressUpdate, &progress);
        // Has to be the last message, since it ends the run; the pixels, settings and progress
        // before it are handled first.
        tell(session, KsbTID_DoneWithImage);
    });
    // Five zeros are a run in which every call succeeded. The cancelled runs further down stop at
    // the third call with -128.
    EXPECT_EQ(m_module.runInteractive(host), (std::vector<int16_t>{0, 0, 0, 0, 0}));
    // The script holds references to locals of this test, so it must be over before they go out of
    // scope.
    standIn.join();
    TestHostDocument expected = original;
    for (const Block& b : blocks)
        for (int32_t channel : {1, 2, 3})
            invertInPlace(expected, channel, b.left, b.top, b.right, b.bottom);
    for (int32_t channel : {1, 2, 3})
        EXPECT_EQ(doc->block(channel, 0, 0, 0, 600, 300), expected.block(channel, 0, 0, 0, 600, 300)) << channel;
    EXPECT_EQ(host.storedSettings(), QByteArray("<x:xmpmeta>developed</x:xmpmeta>"));
    EXPECT_EQ(host.filterRecord()->descriptorParameters->recordInfo, kshRecordNone);
    EXPECT_EQ(host.progress(), (std::vector<std::pair<int32_t, int32_t>>{{3, 7}}));
    // The module set up its watch for a cancel once and had taken it down again by the end of the
    // run.
    EXPECT_EQ(host.watchRegistrations(), 1);
    EXPECT_FALSE(host.cancelWatched());
    expectCleanHost(m_module, host);
}

TEST_F(FilterPluginTest, ReplayWithoutDialogSendsTheStoredSettings)
{
    TestHost host(std::make_shared<TestHostDocument>(300, 200, 16));
    host.setPlayInfo(kshPlayDontDisplay);
    host.setStoredSettings(QByteArray("stored settings"));
    FilterStandIn standIn;
    QByteArray received;
    // Both flags start as the opposite of what is expected, so an answer that never comes fails
    // the test instead of passing by chance.
    bool showGui = true;
    bool inAction = false;
    standIn.run([&](KsBridgeTcpServerBase& session) {
        // Uses if rather than ASSERT, so that DoneWithImage below is sent even when an answer is
        // missing and the run can end.
        if (auto* info = as<KsbTran_PsImageInfo>(request(session, KsbTID_GetPsImageInfo))) {
            showGui = info->payload()->info().showGui();
            inAction = info->payload()->info().inAction();
        }
        if (auto* settings = as<KsbTran_ControlSettings>(request(session, KsbTID_GetControlSettings))) {
            const ksb::SvControlSettings block = settings->payload()->block();
            received = QByteArray(reinterpret_cast<const char*>(block.data()), block.byteCount());
        }
        tell(session, KsbTID_DoneWithImage);
    });
    EXPECT_EQ(m_module.runReplay(host), (std::vector<int16_t>{0, 0, 0, 0}));
    standIn.join();
    EXPECT_FALSE(showGui);
    EXPECT_TRUE(inAction);
    EXPECT_EQ(received, QByteArray("stored settings"));
    // A run without a dialog registers no watch, unlike the interactive run, which registers one.
    EXPECT_EQ(host.watchRegistrations(), 0);
    // Finish stored the settings again under the same key.
    EXPECT_EQ(host.storedSettings(), QByteArray("stored settings"));
    expectCleanHost(m_module, host);
}

TEST_F(FilterPluginTest, CancelImageFromTheMainProgramGivesUserCancelled)
{
    TestHost host(std::make_shared<TestHostDocument>(64, 64, 8));
    FilterStandIn standIn;
    // Cancels without asking for anything first, so the module must be ready for the cancel as
    // soon as the session is open.
    standIn.run([](KsBridgeTcpServerBase& session) { tell(session, KsbTID_CancelImage); });
    EXPECT_EQ(m_module.runInteractive(host), (std::vector<int16_t>{0, 0, -128}));
    standIn.join();
    expectCleanHost(m_module, host);
}

TEST_F(FilterPluginTest, HostCancelDuringTheWaitClosesTheConnection)
{
    TestHost host(std::make_shared<TestHostDocument>(64, 64, 8));
    FilterStandIn standIn;
    bool closed = false;
    standIn.run([&](KsBridgeTcpServerBase& session) {
        // The answer shows that the session is in use before the host is told to cancel, so the
        // cancel meets a module that is already serving requests.
        EXPECT_EQ(as<KsbTran_PsImageInfo>(request(session, KsbTID_GetPsImageInfo)) != nullptr, true);
        host.cancelWhenWatched();
        // The script stays on the session until it sees the connection go. The result is kept in a
        // local and checked after the join.
        closed = waitFor([&] { return !session.isConnected(); });
    });
    EXPECT_EQ(m_module.runInteractive(host), (std::vector<int16_t>{0, 0, -128}));
    standIn.join();
    host.joinCancel();
    EXPECT_TRUE(closed);
    expectCleanHost(m_module, host);
}

TEST_F(FilterPluginTest, OnlyTheExactDoneCommandEndsTheRun)
{
    TestHost host(std::make_shared<TestHostDocument>(64, 64, 8));
    host.document().path = QStringLiteral("/photos/one.psd");
    FilterStandIn standIn;
    QStringList answers;
    standIn.run([&](KsBridgeTcpServerBase& session) {
        // An empty list, two wrong spellings by case and another command must each leave the
        // session open. The path request after each one proves it, which gives the four answers
        // counted below.
        for (const QStringList& list : {QStringList{}, QStringList{QStringLiteral("PSFILTERDONE")},
                                        QStringList{QStringLiteral("psfilterdone")},
                                        QStringList{QStringLiteral("stopBouncing")}}) {
            TD_qstringlist command(list);
            tell(session, KsbTID_RunCommand, &command);
            // The session still answers.
            if (auto* path = as<KsbTran_ImagePathname>(request(session, KsbTID_GetImagePathname)))
                answers << path->payload()->str();
        }
        // Only the first word decides: the extra "more" does not keep the command from ending the
        // run.
        TD_qstringlist done(QStringList{QStringLiteral("psFilterDone"), QStringLiteral("more")});
        tell(session, KsbTID_RunCommand, &done);
    });
    EXPECT_EQ(m_module.runInteractive(host), (std::vector<int16_t>{0, 0, 0, 0, 0}));
    standIn.join();
    EXPECT_EQ(answers.size(), 4);
    expectCleanHost(m_module, host);
}

TEST_F(FilterPluginTest, RepliesCheckEveryRequestAgainstTheDocument)
{
    auto doc = std::make_shared<TestHostDocument>(300, 280, 8);
    // The length is given because the data holds zero bytes, at which a plain string constructor
    // would stop: 4 letters, 2 zeros and 3 more characters make 9.
    doc->exif = QByteArray("Exif\0\0II*", 9);
    const TestHostDocument original = *doc;
    TestHost host(doc);
    host.setPlayInfo(kshPlayDontDisplay);
    FilterStandIn standIn;
    standIn.run([&](KsBridgeTcpServerBase& session) {
        request(session, KsbTID_GetPsImageInfo);
        struct Ask
        {
            int32_t channel, level, left, top, right, bottom;
        };
        // Each row breaks one rule for a 300 x 280 document: right edge 301, level 2, level -1,
        // channel 4, left 10 beyond right 5, and bottom 141 in level 1, which is only 140 high.
        for (const Ask& a : {Ask{1, 0, 0, 0, 301, 10}, Ask{1, 2, 0, 0, 10, 10}, Ask{1, -1, 0, 0, 10, 10},
                             Ask{4, 0, 0, 0, 10, 10}, Ask{1, 0, 10, 10, 5, 20}, Ask{2, 1, 0, 0, 150, 141}}) {
            TD_getimagepixels ask(a.channel, a.level, a.left, a.top, a.right, a.bottom);
            auto* reply = as<KsbTran_ImagePixels>(request(session, KsbTID_GetImagePixels, &ask));
            ASSERT_NE(reply, nullptr);
            // A refused request is still answered, with error 1 and no pixels, so the asking side
            // is not left waiting.
            EXPECT_EQ(reply->errCode(), 1) << a.channel << " " << a.level << " " << a.right << " " << a.bottom;
            EXPECT_EQ(reply->payload()->pixmap().buffer(), nullptr);
        }
        TD_getmaskpixels mask(0, 0, 10, 10);
        auto* maskReply = as<KsbTran_MaskPixels>(request(session, KsbTID_GetMaskPixels, &mask));
        ASSERT_NE(maskReply, nullptr);
        EXPECT_EQ(maskReply->errCode(), 1);
        auto* icc = as<KsbTran_IccProfile>(request(session, KsbTID_GetIccProfile));
        ASSERT_NE(icc, nullptr);
        // The document was given no profile and no XMP, which is reported as error 1, while the
        // Exif block set above comes back with error 0.
        EXPECT_EQ(icc->errCode(), 1);
        auto* exif = as<KsbTran_ExifData>(request(session, KsbTID_GetExifData));
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(exif->errCode(), 0);
        EXPECT_EQ(exif->payload()->block().byteCount(), 9);
        auto* xmp = as<KsbTran_XmpData>(request(session, KsbTID_GetXmpData));
        ASSERT_NE(xmp, nullptr);
        EXPECT_EQ(xmp->errCode(), 1);
        const QByteArray packet("<xmp/>");
        TD_xmp putXmp(ksb::SvXmpData(int32_t(packet.size()), packet.constData()));
        tell(session, KsbTID_PutXmpData, &putXmp);
        // Writes that change nothing: an empty pixmap, level 1, channel 4,
        // a block reaching beyond the document.
        TD_imagepixels empty{ksb::Pixmap()};
        tell(session, KsbTID_PutImagePixels, &empty);
        ksb::Pixmap level1(1, 1, 8, 16, 16, 0, 0);
        std::memset(level1.buffer(), 0, level1.bufSize());
        TD_imagepixels putLevel1(level1);
        tell(session, KsbTID_PutImagePixels, &putLevel1);
        ksb::Pixmap channel4(0, 4, 8, 16, 16, 0, 0);
        std::memset(channel4.buffer(), 0, channel4.bufSize());
        TD_imagepixels putChannel4(channel4);
        tell(session, KsbTID_PutImagePixels, &putChannel4);
        // Starts at 290 and is 16 wide, so it would end at 306 in an image 300 wide.
        ksb::Pixmap beyond(0, 1, 8, 16, 16, 290, 0);
        std::memset(beyond.buffer(), 0, beyond.bufSize());
        TD_imagepixels putBeyond(beyond);
        tell(session, KsbTID_PutImagePixels, &putBeyond);
        TD_progressupdate progress(1, 2);
        tell(session, KsbTID_ProgressUpdate, &progress);
        // Ids without a handler are dropped without an answer; the session
        // goes on.
        tell(session, KsbTID_HideWindow);
        tell(session, KsbTID_GrabFocus);
        auto* client = as<KsbTran_clientType>(request(session, KsbTID_clientTypeQuery));
        ASSERT_NE(client, nullptr);
        // The filter module reports itself as client type 1; the format module answers 2 to the
        // same query.
        EXPECT_EQ(client->payload()->clientType(), 1);
        tell(session, KsbTID_DoneWithImage);
    });
    EXPECT_EQ(m_module.runInteractive(host), (std::vector<int16_t>{0, 0, 0, 0, 0}));
    standIn.join();
    // Compares whole planes with the copy from before the run, so a refused write that changed
    // even one sample would show.
    for (int32_t channel : {1, 2, 3})
        EXPECT_EQ(doc->block(channel, 0, 0, 0, 300, 280), original.block(channel, 0, 0, 0, 300, 280));
    EXPECT_EQ(doc->xmp, QByteArray("<xmp/>"));
    EXPECT_EQ(host.progress(), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
    expectCleanHost(m_module, host);
}
