/*
 * Runs the format module's read against a scripted main program and checks what reaches the host.
 * The script describes the image with PutPsImageInfo and sends DoneWithImage, which ends the wait;
 * it then sends pixels, one channel to a message, and a second DoneWithImage ends the transfer.
 * ReadRecorder notes the chunks that the host is handed, for comparison with the pattern that was
 * sent. The length of the result list tells how far a read came: three entries when it stops in
 * the wait, four when it stops in the transfer, five when it is complete. The last test has no
 * session and hands transactions straight to the processor.
 */
#include "FormatTestSupport.h"

#include "PluginTestSupport.h"

#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "core/KsEx.h"
#include "plugins/format/KsbFormatPlugin.h"
#include "plugins/format/SvPsfTransactionProcessor.h"

#include <cstring>
#include <stdexcept>

namespace {

// An answer of the wrong type becomes null here, which the scripts report through ASSERT_NE or
// EXPECT_NE.
template <class Tran>
Tran* as(const KsbTranPtr& tran)
{
    return dynamic_cast<Tran*>(tran.transaction());
}

struct Block
{
    int32_t left, top, right, bottom;
};

const QString kPath = QStringLiteral("/photos/IMG_0001.CR2");

// The document is 8 x 8 while the scripts describe 300 x 200, so a size of 300 x 200 in the format
// record can only come from the main program's description.
std::shared_ptr<TestHostDocument> fileDocument()
{
    auto doc = std::make_shared<TestHostDocument>(8, 8, 16);
    doc->path = kPath;
    return doc;
}

// The blocks of a 300 x 200 image, as the main program sends them.
const std::vector<Block> kBlocks = {{0, 0, 256, 200}, {256, 0, 300, 200}};

// The defaults match kBlocks and the 16-bit pattern. It has to be sent before the first
// DoneWithImage, which closes the description.
void describe(KsBridgeTcpServerBase& session, uint32_t width = 300, uint32_t height = 200, int32_t bits = 16)
{
    TD_imageinfo info(developedInfo(width, height, bits));
    tell(session, KsbTID_PutPsImageInfo, &info);
}

// One message for each channel, so a block reaches the host as three chunks, and the two blocks of
// kBlocks as six. A depth other than the described one makes blocks that the module must refuse.
void sendBlock(KsBridgeTcpServerBase& session, const Block& b, int32_t bits = 16)
{
    for (int32_t channel : {1, 2, 3}) {
        TD_imagepixels put(patternBlock(channel, b.left, b.top, b.right, b.bottom, bits));
        tell(session, KsbTID_PutImagePixels, &put);
    }
}

// Lays the samples out row by row with two bytes each and no padding. In a plane 300 wide, the
// sample at x 1, y 2 starts at byte 2 * (2 * 300 + 1) = 1202.
QByteArray expectedPlane(int32_t channel, int32_t width, int32_t height)
{
    QByteArray plane(width * height * 2, '\0');
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Copied as bytes, so the sample keeps the machine's byte order and the char buffer
            // needs no cast to a wider type.
            const uint16_t v = patternSample(channel, x, y);
            std::memcpy(plane.data() + 2 * (y * width + x), &v, 2);
        }
    }
    return plane;
}

// What every read leaves in the host once the host has disposed of the
// profile handle that the read gave it.
void expectCleanHost(TestHost& host)
{
    // The handle counts as live until it is disposed of, so this comes before the count below.
    // Clearing the field keeps a second call from disposing of the same handle again.
    if (host.formatRecord()->iCCprofileData) {
        host.handleSuite()->dispose(host.formatRecord()->iCCprofileData);
        host.formatRecord()->iCCprofileData = nullptr;
    }
    EXPECT_EQ(host.liveHandles(), 0);
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_EQ(host.liveDescriptors(), 0);
    EXPECT_TRUE(host.faults().isEmpty()) << host.faults().join(QStringLiteral("; ")).toStdString();
    // The record must not go on pointing at a chunk's buffer after the read, as that buffer has
    // been given back.
    EXPECT_EQ(host.formatRecord()->data, nullptr);
}

// A basic suite in front of the test host's that has no memory for pixel
// buffers.
void* noBuffer(int32_t)
{
    return nullptr;
}
// Clears the caller's pointer although there is no memory to free, so the caller cannot take the
// buffer for a live one.
void disposeNothing(void** buffer)
{
    *buffer = nullptr;
}
int32_t noSize(void*)
{
    return 0;
}
const KshBufferSuite g_emptyBufferSuite = {noBuffer, disposeNothing, noSize};
// Replaces the buffer suite alone, comparing the name by its content. Other names go on to the
// current test host, so a TestHost must exist while this suite is in use.
int32_t acquireWithoutBuffers(const char* name, int32_t version, const void** suite)
{
    if (QByteArray(name) == KSH_BUFFER_SUITE) {
        *suite = &g_emptyBufferSuite;
        return 0;
    }
    return TestHost::current()->acquire(name, version, suite);
}
// Reports success for each release, including suites that came from the test host, and passes
// nothing on to it.
int32_t releaseNothing(const char*, int32_t)
{
    return 0;
}
KshBasicSuite g_basicWithoutBuffers = {acquireWithoutBuffers, releaseNothing};

} // namespace

TEST_F(FormatPluginTest, CompleteReadDeliversTheImageItsProfileAndXmp)
{
    auto doc = fileDocument();
    // The explicit length keeps the two zero bytes after the four letters, which gives the 6 bytes
    // expected below.
    doc->exif = QByteArray("Exif\0\0", 6);
    TestHost host(doc);
    ReadRecorder recorder(host);
    FilterStandIn standIn;
    const QByteArray profile = srgbProfileBytes();
    const QByteArray packet("<x:xmpmeta>developed</x:xmpmeta>");
    standIn.run([&](KsBridgeTcpServerBase& session) {
        auto* type = as<KsbTran_clientType>(request(session, KsbTID_clientTypeQuery));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->payload()->clientType(), 2);
        auto* info = as<KsbTran_PsImageInfo>(request(session, KsbTID_GetPsImageInfo));
        ASSERT_NE(info, nullptr);
        const ksb::PsImageInfo asked = info->payload()->info();
        EXPECT_EQ(asked.imagePathname(), kPath);
        EXPECT_EQ(asked.bitsPerChannel(), 16);
        EXPECT_EQ(asked.planes(), 3);
        EXPECT_EQ(asked.colorSpace(), 5);
        // This is the resolution before the main program has described the image; the record holds
        // 240 after the read.
        EXPECT_EQ(asked.hRes(), 72u);
        EXPECT_TRUE(asked.showGui());
        EXPECT_FALSE(asked.inAction());
        auto* path = as<KsbTran_ImagePathname>(request(session, KsbTID_GetImagePathname));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->payload()->str(), kPath);
        auto* settings = as<KsbTran_ControlSettings>(request(session, KsbTID_GetControlSettings));
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->errCode(), 0);
        EXPECT_EQ(settings->payload()->block().byteCount(), 0);
        auto* exif = as<KsbTran_ExifData>(request(session, KsbTID_GetExifData));
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(exif->errCode(), 0);
        EXPECT_EQ(exif->payload()->block().byteCount(), 6);
        auto* noXmp = as<KsbTran_XmpData>(request(session, KsbTID_GetXmpData));
        ASSERT_NE(noXmp, nullptr);
        // The document has no XMP at this point, which is answered with error 1. The packet sent
        // later in this script fills it.
        EXPECT_EQ(noXmp->errCode(), 1);
        // A command other than psFilterDone does not end the session; the description that follows
        // is still taken.
        TD_qstringlist bounce(QStringList{QStringLiteral("stopBouncing")});
        tell(session, KsbTID_RunCommand, &bounce);
        describe(session);
        // Ends the wait only. The host then starts the transfer, and the pixels below are accepted
        // because this message came before them.
        tell(session, KsbTID_DoneWithImage);
        for (const Block& b : kBlocks)
            sendBlock(session, b);
        // The profile and the XMP follow the pixels but must come before the second DoneWithImage,
        // which ends the read.
        TD_iccprofile icc(ksb::SvICCprofile(int32_t(profile.size()), profile.constData()));
        tell(session, KsbTID_PutIccProfile, &icc);
        TD_xmp xmp(ksb::SvXmpData(int32_t(packet.size()), packet.constData()));
        tell(session, KsbTID_PutXmpData, &xmp);
        tell(session, KsbTID_DoneWithImage);
    });
    EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 0, 0, 0}));
    standIn.join();
    const KshFormatRecord& r = *host.formatRecord();
    EXPECT_EQ(r.imageMode, kshModeRGB48);
    EXPECT_EQ(r.depth, 16);
    EXPECT_EQ(r.planes, 3);
    // The resolution is fixed point with 16 fraction bits: 240 << 16 is 15728640.
    EXPECT_EQ(r.imageHRes, 240 << 16);
    EXPECT_EQ(r.imageSize32.h, 300);
    EXPECT_EQ(r.imageSize32.v, 200);
    EXPECT_EQ(r.pluginUsing32BitCoordinates, 1);
    const std::vector<SeenChunk> chunks = recorder.chunks();
    // The loop below picks its block by i / 3, so more than six chunks would reach past the end of
    // kBlocks.
    ASSERT_EQ(chunks.size(), 6u);
    // Chunks arrive in the order sent. Chunk 4 is block 4 / 3 = 1 and plane 4 % 3 = 1: the strip
    // from 256 to 300, with rows of 2 * 44 = 88 bytes.
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Block& b = kBlocks[i / 3];
        const SeenChunk& c = chunks[i];
        EXPECT_EQ(c.rect.top, b.top);
        EXPECT_EQ(c.rect.left, b.left);
        EXPECT_EQ(c.rect.bottom, b.bottom);
        EXPECT_EQ(c.rect.right, b.right);
        EXPECT_EQ(c.loPlane, int16_t(i % 3));
        EXPECT_EQ(c.hiPlane, int16_t(i % 3));
        EXPECT_EQ(c.colBytes, 2);
        EXPECT_EQ(c.rowBytes, 2 * (b.right - b.left));
        EXPECT_TRUE(c.withData);
    }
    // Channels count from 1 in the messages and planes from 0 in the host, hence the channel - 1.
    for (int32_t channel : {1, 2, 3})
        EXPECT_EQ(recorder.plane(channel - 1), expectedPlane(channel, 300, 200)) << channel;
    ASSERT_NE(r.iCCprofileData, nullptr);
    ASSERT_EQ(r.iCCprofileSize, profile.size());
    // The handle's bytes can be read only through the address that locking gives. It is unlocked
    // again before expectCleanHost disposes of it.
    char* address = nullptr;
    host.handleSuite()->setLock(r.iCCprofileData, 1, &address, nullptr);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(QByteArray(address, r.iCCprofileSize), profile);
    host.handleSuite()->setLock(r.iCCprofileData, 0, nullptr, nullptr);
    EXPECT_EQ(host.document().xmp, packet);
    EXPECT_EQ(host.watchRegistrations(), 1);
    expectCleanHost(host);
}

TEST_F(FormatPluginTest, CancelsDuringTheWaitAndTheTransferGiveUserCancelled)
{
    {
        TestHost host(fileDocument());
        FilterStandIn standIn;
        // Comes before any DoneWithImage, so the read is still in its wait and the third call
        // returns -128.
        standIn.run([](KsBridgeTcpServerBase& session) { tell(session, KsbTID_CancelImage); });
        EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, -128}));
        standIn.join();
        expectCleanHost(host);
    }
    {
        TestHost host(fileDocument());
        ReadRecorder recorder(host);
        FilterStandIn standIn;
        // Here the wait has already ended, so the cancel shows one call later. The three chunks of
        // the first block were handed over before it and stay recorded.
        standIn.run([](KsBridgeTcpServerBase& session) {
            describe(session);
            tell(session, KsbTID_DoneWithImage);
            sendBlock(session, kBlocks[0]);
            tell(session, KsbTID_CancelImage);
        });
        EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 0, -128}));
        standIn.join();
        EXPECT_EQ(recorder.chunks().size(), 3u);
        expectCleanHost(host);
    }
    {
        TestHost host(fileDocument());
        FilterStandIn standIn;
        bool closed = false;
        standIn.run([&](KsBridgeTcpServerBase& session) {
            EXPECT_NE(as<KsbTran_PsImageInfo>(request(session, KsbTID_GetPsImageInfo)), nullptr);
            host.cancelWhenWatched();
            // Holds the session open from this side until the module closes it, so the
            // disconnection seen here is the module's own.
            closed = waitFor([&] { return !session.isConnected(); });
        });
        EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, -128}));
        standIn.join();
        host.joinCancel();
        EXPECT_TRUE(closed);
        expectCleanHost(host);
    }
}

TEST_F(FormatPluginTest, RefusedChunkEndsTheTransferAndLaterChunksAreDropped)
{
    TestHost host(fileDocument());
    ReadRecorder recorder(host);
    // The host's own error 7 does not come back as the result; the read returns -30500 instead.
    // Six chunks are sent and only two are recorded, so the module drops the rest without offering
    // them to the host.
    recorder.failFromChunk(2, 7);
    FilterStandIn standIn;
    standIn.run([](KsBridgeTcpServerBase& session) {
        describe(session);
        tell(session, KsbTID_DoneWithImage);
        for (const Block& b : kBlocks)
            sendBlock(session, b);
        tell(session, KsbTID_DoneWithImage);
    });
    EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 0, -30500}));
    standIn.join();
    EXPECT_EQ(recorder.chunks().size(), 2u);
    expectCleanHost(host);
}

TEST_F(FormatPluginTest, NoMemoryForAChunkGivesNoMemory)
{
    TestHost host(fileDocument());
    // Set before the read, so that the module gets its buffer suite from the replacement. The read
    // passes the wait and fails with -108 at the first chunk, before the host is handed anything.
    host.formatRecord()->sSPBasic = &g_basicWithoutBuffers;
    ReadRecorder recorder(host);
    FilterStandIn standIn;
    standIn.run([](KsBridgeTcpServerBase& session) {
        describe(session);
        tell(session, KsbTID_DoneWithImage);
        sendBlock(session, kBlocks[0]);
        tell(session, KsbTID_DoneWithImage);
    });
    EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 0, -108}));
    standIn.join();
    EXPECT_TRUE(recorder.chunks().empty());
    expectCleanHost(host);
}

TEST_F(FormatPluginTest, LostConnectionOrEarlyEndReportsAFailure)
{
    {
        // Lost during the transfer: the image is not whole.
        TestHost host(fileDocument());
        ReadRecorder recorder(host);
        FilterStandIn standIn;
        standIn.run([](KsBridgeTcpServerBase& session) {
            describe(session);
            tell(session, KsbTID_DoneWithImage);
            sendBlock(session, kBlocks[0]);
            // Lets the queued messages go out before the connection is cut; otherwise the read
            // might never get as far as the transfer.
            session.waitUntilSent();
            session.disconnect();
        });
        EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 0, 2}));
        standIn.join();
        // Only an upper limit, since the module may notice the loss before it has handed over all
        // three chunks of the block.
        EXPECT_LE(recorder.chunks().size(), 3u);
        expectCleanHost(host);
    }
    for (int variant = 0; variant < 2; ++variant) {
        // Ended before the image was described: ReadStart does not wait.
        SCOPED_TRACE(variant);
        TestHost host(fileDocument());
        host.setPlayInfo(kshPlayDontDisplay);
        FilterStandIn standIn;
        standIn.run([variant](KsBridgeTcpServerBase& session) {
            describe(session);
            // Both variants stop after the description but before the DoneWithImage that would
            // complete it. Cutting the connection and sending psFilterDone must both end the read
            // in its third call with 2.
            if (variant == 0) {
                session.disconnect();
            } else {
                TD_qstringlist done(QStringList{QStringLiteral("psFilterDone")});
                tell(session, KsbTID_RunCommand, &done);
            }
        });
        EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 2}));
        standIn.join();
        expectCleanHost(host);
    }
}

TEST_F(FormatPluginTest, ChunksThatDoNotFitTheDescriptionAreRefused)
{
    TestHost host(fileDocument());
    ReadRecorder recorder(host);
    FilterStandIn standIn;
    standIn.run([](KsBridgeTcpServerBase& session) {
        // Pixels before the first DoneWithImage are dropped at once.
        sendBlock(session, kBlocks[0]);
        describe(session);
        tell(session, KsbTID_DoneWithImage);
        // Each of these blocks breaks one limit of the described 300 x 200 image at 16 bits: the
        // depth is 8, the right edge is 310, the bottom is 201. The empty pixmap after them has no
        // samples at all.
        sendBlock(session, {0, 0, 16, 16}, 8);     // another depth
        sendBlock(session, {290, 0, 310, 16});     // beyond the right edge
        sendBlock(session, {0, 190, 16, 201});     // beyond the bottom
        TD_imagepixels empty{ksb::Pixmap()};
        tell(session, KsbTID_PutImagePixels, &empty);
        for (const Block& b : kBlocks)
            sendBlock(session, b);
        tell(session, KsbTID_DoneWithImage);
    });
    // Kept until the script has been joined, so that a failed check cannot leave the test while
    // the script is still running.
    const std::vector<int16_t> results = m_module.runFormatRead(host);
    standIn.join();
    // The whole image came, but refused chunks leave it in doubt.
    EXPECT_EQ(results, (std::vector<int16_t>{0, 0, 0, 2}));
    // The six good chunks are the only ones that reach the host; the refused ones never get there,
    // yet they still turn the result into 2.
    EXPECT_EQ(recorder.chunks().size(), 6u);
    for (int32_t channel : {1, 2, 3})
        EXPECT_EQ(recorder.plane(channel - 1), expectedPlane(channel, 300, 200)) << channel;
    expectCleanHost(host);
}

TEST_F(FormatPluginTest, MissingSuitesReportAFailureBeforeAnyCall)
{
    for (const char* suite : {KSH_BUFFER_SUITE, KSH_HANDLE_SUITE, KSH_DESCRIPTOR_SUITE}) {
        SCOPED_TRACE(suite);
        TestHost host(fileDocument());
        host.refuseSuite(QString::fromLatin1(suite));
        EXPECT_EQ(m_module.runFormatRead(host), (std::vector<int16_t>{0, 0, 2}));
        // The missing suite is noticed before the watch for a cancel is set up, so the failed read
        // has nothing to take down.
        EXPECT_EQ(host.watchRegistrations(), 0);
        expectCleanHost(host);
    }
    TestHost host(fileDocument());
    // A continue call with no read started before it has no transfer to go on with and must return
    // the failure code 2.
    EXPECT_EQ(m_module.callFormat(host, kshFormatReadContinue), 2);
}

TEST_F(FormatPluginTest, HostileFramesEndTheReadWithAFailure)
{
    for (const Hostile& row : hostileFrames()) {
        // The same bytes are sent at two points, because the module reads frames both while it
        // waits for the description and while it moves pixels.
        for (bool duringTransfer : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (duringTransfer ? " during the transfer" : " during the wait"));
            TestHost host(fileDocument());
            ReadRecorder recorder(host);
            // Held by pointer so that the script's thread can destroy the server as its last step,
            // while the read may still be running.
            auto server = std::make_unique<ScriptedServer>();
            std::thread standIn([&] {
                // Two connections are expected in this order: the first gives 9, the second 2,
                // which is the client type that the format module reports.
                EXPECT_EQ(server->acceptClient(), 9);
                if (server->acceptClient() == 2) {
                    if (duringTransfer) {
                        // The hostile bytes come once the host has taken a
                        // chunk, while the loop waits for the next frame.
                        TD_imageinfo info(developedInfo(300, 200));
                        server->write(ksbCreateTransaction(KsbTID_PutPsImageInfo, nullptr, &info));
                        server->write(ksbCreateTransaction(KsbTID_DoneWithImage));
                        TD_imagepixels put(patternBlock(1, 0, 0, 16, 16));
                        server->write(ksbCreateTransaction(KsbTID_PutImagePixels, nullptr, &put));
                        EXPECT_TRUE(waitFor([&] { return !recorder.chunks().empty(); }));
                    }
                    server->writeBytes(row.bytes);
                } else {
                    ADD_FAILURE() << "no session";
                }
                // Runs on each path, also when no session came, so the module is not left waiting
                // on an open connection.
                server.reset();
            });
            const std::vector<int16_t> results = m_module.runFormatRead(host);
            standIn.join();
            // A failure in the wait ends the list at the third call, one in the transfer at the
            // fourth; the last entry is 2 in both cases.
            ASSERT_EQ(results.size(), duringTransfer ? 4u : 3u) << results.back();
            EXPECT_EQ(results.back(), 2);
            expectCleanHost(host);
        }
    }
}

namespace {

// A plug-in object without a loaded module, whose two overridden handlers throw. One throws a
// standard exception and the other a KsEx, so the processor has to hold back both kinds.
class DirectPlugin : public KsbFormatPlugin
{
public:
    // The base receives the addresses of two members whose initialisers run only after its
    // constructor, so both are 0 once the object is complete.
    explicit DirectPlugin(TestHost& host)
        : KsbFormatPlugin(kshFormatReadStart, host.formatRecord(), &m_data, &m_callResult)
    {
    }
    bool putXmpData(ksb::SvXmpData) override { throw std::runtime_error("host failure"); }
    bool getExifData(ksb::SvExifData&) override { throw KsEx(QStringLiteral("DirectPlugin: host failure")); }

private:
    intptr_t m_data = 0;
    int16_t m_callResult = 0;
};

} // namespace

TEST_F(FormatPluginTest, HandlerFailuresAndEmptyCommandsStayOnTheBridgeThread)
{
    TestHost host(fileDocument());
    DirectPlugin plugin(host);
    // No server or connection stands behind the processor; the transactions are handed to it on
    // the test's own thread, where an escaping exception would be seen directly.
    SvPsfTransactionProcessor processor(&plugin);
    const QByteArray packet("<xmp/>");
    TD_xmp xmp(ksb::SvXmpData(int32_t(packet.size()), packet.constData()));
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_PutXmpData, nullptr, &xmp)));
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_GetExifData)));
    // With an empty list there is no first word to compare, so the handler must check the length
    // before it looks.
    TD_qstringlist none{QStringList()};
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_RunCommand, nullptr, &none)));
    EXPECT_NO_THROW(processor.takeTransaction(KsbTranPtr()));
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_GetIccProfile)));
    // Pixels before the transfer are dropped without waiting.
    TD_imagepixels put(patternBlock(1, 0, 0, 4, 4));
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_PutImagePixels, nullptr, &put)));
    // None of the failures above may count as a cancel or an error of the read, so the result is
    // still 0.
    EXPECT_EQ(plugin.result(), 0);
    // Sent after the failures to show that the processor still does its work and passes the
    // progress on to the host.
    TD_progressupdate progress(2, 9);
    processor.takeTransaction(ksbCreateTransaction(KsbTID_ProgressUpdate, nullptr, &progress));
    EXPECT_EQ(host.progress(), (std::vector<std::pair<int32_t, int32_t>>{{2, 9}}));
    // CancelImage is the one transaction here that changes the result, which is why it comes last,
    // after the check for 0.
    processor.takeTransaction(ksbCreateTransaction(KsbTID_CancelImage));
    EXPECT_EQ(plugin.result(), kshUserCancelled);
}
