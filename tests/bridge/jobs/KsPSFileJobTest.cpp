/*
 * Drives one file job directly, without the editor, against a fake plug-in that records the
 * transactions it receives. A test first sets the plug-in settings, then start() connects a
 * session and wraps it in a job, and attachConstantImage() gives the job an image of one colour.
 * Sending the image or destroying the job produces the traffic, which the helpers below unwrap to
 * typed payloads for comparison. The plug-in receives apart from the calls that send, so a test
 * waits for the last id it expects before it reads the record.
 */
#include "ConstantSource.h"
#include "EventStallWatch.h"
#include "FakePlugin.h"

#include "app/KsPsPluginSettings.h"
#include "bridge/jobs/KsPSFileJob.h"
#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "bridge/protocol/TD_imagepixels.h"
#include "bridge/protocol/TD_qstringlist.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorProfile.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

namespace {

constexpr KsPixel kWhite{256.0f, 256.0f, 256.0f, 256.0f};


// Keeps the order of arrival. Callers take front() without a check, so they must first have waited
// for the id itself or for one that is sent after it.
std::vector<KsbTranPtr> ofId(const std::vector<KsbTranPtr>& all, int tid)
{
    std::vector<KsbTranPtr> out;
    for (const KsbTranPtr& tran : all)
        if (tran.transaction()->tid() == tid)
            out.push_back(tran);
    return out;
}

ksb::Pixmap sentPixmap(const KsbTranPtr& tran)
{
    // A transaction of another type makes the cast null. The empty pixmap returned then fails the
    // comparisons instead of crashing the test.
    auto* typed = dynamic_cast<KsbTran<KsbTID_PutImagePixels, TD_imagepixels>*>(tran.transaction());
    return typed ? typed->payload()->pixmap() : ksb::Pixmap();
}

ksb::PsImageInfo sentInfo(const KsbTranPtr& tran)
{
    auto* typed = dynamic_cast<KsbTran<KsbTID_PutPsImageInfo, TD_imageinfo>*>(tran.transaction());
    return typed ? typed->payload()->info() : ksb::PsImageInfo();
}

// Serves the transactions whose payload is a block of bytes, such as the profile and the XMP. The
// array copies the bytes, so it stays valid after the block has gone.
template <class Tran>
QByteArray sentBytes(const KsbTranPtr& tran)
{
    auto* typed = dynamic_cast<Tran*>(tran.transaction());
    if (!typed)
        return QByteArray();
    const auto block = typed->payload()->block();
    return QByteArray(reinterpret_cast<const char*>(block.data()), block.byteCount());
}

QByteArray profileBytes(const KsColorProfileRef& profile)
{
    KsMemoryStream stream(1024);
    profile->saveToMemory(stream);
    const uint8_t* data = stream.data();
    // The array must be a copy, since the stream and its buffer end with this function.
    return QByteArray(reinterpret_cast<const char*>(data), int(stream.size()));
}

// The description a format plug-in sends when it connects.
ksb::PsImageInfo fileDescription(const QString& path)
{
    ksb::PsImageInfo info;
    info.setImagePathname(path);
    info.setHRes(72);
    info.setVRes(72);
    info.setColorSpace(5);
    info.setPlanes(3);
    info.setBitsPerChannel(16);
    info.setShowGui(true);
    return info;
}

class KsPSFileJobTest : public ::testing::Test
{
protected:
    // The settings outlive a single test: one below leaves 8 bits, a size factor of 1 and a
    // resolution in centimetres. Each test therefore starts from full values, and without a stored
    // profile, for which the first test expects Adobe RGB.
    void SetUp() override
    {
        setPsFilePluginBitDepth(16);
        setPsFilePluginSizeFactor(0);
        setPsFilePluginResolution(240, 2);
        QSettings().remove(QStringLiteral("ps_file_plugin/icc_profile"));
        resetPsFilePluginIccProfile();
    }
    // Called by each test and not by SetUp, so that settings and the plug-in's handler can be
    // changed before the session begins. A failed ASSERT in here leaves only this helper, not the
    // test that called it.
    void start()
    {
        plugin.info = fileDescription(QStringLiteral("/photos/IMG_0001.CR2"));
        server = host.fileSession(plugin);
        ASSERT_TRUE(server);
        job.reset(new KsPSFileJob(server));
    }
    void attachConstantImage(int width, int height, const KsPixel& colour)
    {
        // Building the raster and making it the image's base both need the write lock, so one lock
        // covers the two steps and no reader can see the image between them.
        KsWriteLocker locker(image->lock());
        source = new ConstantSource(image.get(), locker, width, height, colour);
        image->setBaseRaster(source.get(), locker);
        job->setImage(image.get());
    }
    // What the plug-in received after the description request.
    std::vector<int> sentIds()
    {
        std::vector<int> ids = plugin.receivedIds();
        // Only a request at the very front is dropped. One that came later would stay in the list
        // and make the comparison of the order fail.
        if (!ids.empty() && ids.front() == KsbTID_GetPsImageInfo)
            ids.erase(ids.begin());
        return ids;
    }

    // Members are destroyed in reverse order: the job goes before the plug-in and the host, so the
    // closing message it sends still finds both of them there.
    SessionHost host;
    FakePlugin plugin;
    // Owned by the job.
    PhotoshopFileServer* server = nullptr;
    std::unique_ptr<KsPSFileJob> job;
    KsRefPtr<KsImage> image{new KsImage};
    KsRefPtr<ConstantSource> source;
};

} // namespace

TEST_F(KsPSFileJobTest, SendBackGoesOutInOrderWithTheDescriptionBlocksProfileAndXmp)
{
    start();
    EXPECT_EQ(job->imagePath(), QStringLiteral("/photos/IMG_0001.CR2"));
    EXPECT_TRUE(job->isInteractive());
    KsXMP untouched;
    EXPECT_FALSE(job->actionSettings(untouched));
    attachConstantImage(300, 200, kWhite);
    job->sendToPhotoshopFile(nullptr);
    EXPECT_TRUE(job->isDone());
    // The XMP is the last part of a send-back, so once it has arrived everything before it has
    // too.
    ASSERT_TRUE(plugin.waitFor(KsbTID_PutXmpData));
    // DoneWithImage comes directly after the description and ahead of the pixels, so it does not
    // mark the end of the data. The 300 pixels of width make two blocks, 256 and 44 wide, and each
    // goes out as three planes: six pixel messages.
    const std::vector<int> expected = {KsbTID_PutPsImageInfo, KsbTID_DoneWithImage,  KsbTID_PutImagePixels,
                                       KsbTID_PutImagePixels, KsbTID_PutImagePixels, KsbTID_PutImagePixels,
                                       KsbTID_PutImagePixels, KsbTID_PutImagePixels, KsbTID_PutIccProfile,
                                       KsbTID_PutXmpData};
    EXPECT_EQ(sentIds(), expected);
    const std::vector<KsbTranPtr> all = plugin.received();
    const ksb::PsImageInfo info = sentInfo(ofId(all, KsbTID_PutPsImageInfo).front());
    EXPECT_EQ(info.totwidth(), 300u);
    EXPECT_EQ(info.totheight(), 200u);
    EXPECT_EQ(info.hRes(), 240u);
    EXPECT_EQ(info.vRes(), 240u);
    EXPECT_EQ(info.planes(), 3);
    EXPECT_EQ(info.bitsPerChannel(), 16);
    EXPECT_EQ(info.imagePathname(), QStringLiteral("/photos/IMG_0001.CR2"));
    const std::vector<KsbTranPtr> pixels = ofId(all, KsbTID_PutImagePixels);
    ASSERT_EQ(pixels.size(), 6u);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const ksb::Pixmap p = sentPixmap(pixels[i]);
        // The planes of a block follow one another, numbered from 1. Message 4, for example, is
        // channel 2 of the second block, at left 256 and 44 wide.
        EXPECT_EQ(p.channelType(), int(i % 3) + 1);
        EXPECT_EQ(p.left(), i < 3 ? 0 : 256);
        EXPECT_EQ(p.top(), 0);
        EXPECT_EQ(p.width(), i < 3 ? 256u : 44u);
        EXPECT_EQ(p.height(), 200u);
        EXPECT_EQ(p.bitsPerChannel(), 16);
        // The buffer may be larger than the pixels need but not smaller, or the copy of the last
        // sample would read past it. For the first block that sample lies at byte 102398 of
        // 102400.
        ASSERT_GE(p.bufSize(), p.width() * p.height() * 2);
        // White at 16 bits is the full range, not halved.
        uint16_t first = 0;
        uint16_t last = 0;
        std::memcpy(&first, p.buffer(), 2);
        std::memcpy(&last, p.buffer() + 2 * (p.width() * p.height() - 1), 2);
        EXPECT_EQ(first, 65535);
        EXPECT_EQ(last, 65535);
    }
    using IccTran = KsbTran<KsbTID_PutIccProfile, TD_iccprofile>;
    using XmpTran = KsbTran<KsbTID_PutXmpData, TD_xmp>;
    EXPECT_EQ(sentBytes<IccTran>(ofId(all, KsbTID_PutIccProfile).front()), profileBytes(KsColorProfile::adobeRGB()));
    KsXMP xmp;
    xmp.parse(sentBytes<XmpTran>(ofId(all, KsbTID_PutXmpData).front()));
    QString creator;
    EXPECT_TRUE(xmp.getString(kXmpNsXmp, "CreatorTool", creator));
    EXPECT_TRUE(creator.startsWith(QStringLiteral("Sorvane "))) << creator.toStdString();
    int orientation = 0;
    EXPECT_TRUE(xmp.getInt(kXmpNsTiff, "Orientation", orientation));
    EXPECT_EQ(orientation, 1);
    QString modified;
    EXPECT_TRUE(xmp.getString(kXmpNsXmp, "ModifyDate", modified));
    EXPECT_FALSE(modified.isEmpty());
    // Destroying a job that has sent its image gives a second DoneWithImage and no cancel.
    job.reset();
    ASSERT_TRUE(plugin.waitFor(KsbTID_DoneWithImage, 2));
    EXPECT_EQ(plugin.count(KsbTID_CancelImage), 0);
}

TEST_F(KsPSFileJobTest, SizeFactorDepthAndCentimetreResolution)
{
    // All three settings differ from those of SetUp and are in place before the session starts.
    // Factor 1 halves each side, 300 by 200 to 150 by 100, which fits in one block of three
    // planes.
    setPsFilePluginSizeFactor(1);
    setPsFilePluginBitDepth(8);
    setPsFilePluginResolution(100, 3);
    start();
    attachConstantImage(300, 200, kWhite);
    job->sendToPhotoshopFile(nullptr);
    ASSERT_TRUE(plugin.waitFor(KsbTID_PutXmpData));
    const std::vector<KsbTranPtr> all = plugin.received();
    const ksb::PsImageInfo info = sentInfo(ofId(all, KsbTID_PutPsImageInfo).front());
    EXPECT_EQ(info.totwidth(), 150u);
    EXPECT_EQ(info.totheight(), 100u);
    // The description counts in pixels per inch: 100 per centimetre times 2.54 is 254. The XMP
    // further down keeps the 100 as set, with unit 3, which is TIFF's centimetre.
    EXPECT_EQ(info.hRes(), 254u);
    EXPECT_EQ(info.bitsPerChannel(), 8);
    const std::vector<KsbTranPtr> pixels = ofId(all, KsbTID_PutImagePixels);
    ASSERT_EQ(pixels.size(), 3u);
    const ksb::Pixmap p = sentPixmap(pixels.front());
    EXPECT_EQ(p.width(), 150u);
    EXPECT_EQ(p.bitsPerChannel(), 8);
    EXPECT_EQ(p.buffer()[0], 255);
    using XmpTran = KsbTran<KsbTID_PutXmpData, TD_xmp>;
    KsXMP xmp;
    xmp.parse(sentBytes<XmpTran>(ofId(all, KsbTID_PutXmpData).front()));
    double resolution = 0;
    EXPECT_TRUE(xmp.getRational(kXmpNsTiff, "XResolution", resolution));
    EXPECT_DOUBLE_EQ(resolution, 100.0);
    int unit = 0;
    EXPECT_TRUE(xmp.getInt(kXmpNsTiff, "ResolutionUnit", unit));
    EXPECT_EQ(unit, 3);
}

TEST_F(KsPSFileJobTest, AStoredBitDepthOtherThanEightSendsSixteen)
{
    // A depth that is neither 8 nor 16 must not reach the plug-in as it stands.
    setPsFilePluginBitDepth(12);
    start();
    attachConstantImage(20, 10, kWhite);
    job->sendToPhotoshopFile(nullptr);
    ASSERT_TRUE(plugin.waitFor(KsbTID_PutXmpData));
    EXPECT_EQ(sentInfo(ofId(plugin.received(), KsbTID_PutPsImageInfo).front()).bitsPerChannel(), 16);
}

TEST_F(KsPSFileJobTest, WithTheConnectionGoneNothingIsSentAndTheSendFails)
{
    start();
    attachConstantImage(20, 10, kWhite);
    plugin.close();
    // The server notices the loss at its next request.
    ASSERT_TRUE(host.pumpUntil([&] {
        ksb::SvControlSettings none;
        (void)server->getControlSettings(none);
        return !job->isValid();
    }));
    // The exception is caught by hand so that its message can be compared, and a send that returns
    // normally is counted as a failure.
    try {
        job->sendToPhotoshopFile(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const KsEx& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot save to Photoshop: No longer connected"));
    }
    EXPECT_FALSE(job->isDone());
    // Not even the description went out, so the connection is checked before the first message and
    // the plug-in is never left with half an image.
    EXPECT_EQ(plugin.count(KsbTID_PutPsImageInfo), 0);
    EXPECT_EQ(plugin.count(KsbTID_PutImagePixels), 0);
}

TEST_F(KsPSFileJobTest, AJobEndedWithoutSendingCancels)
{
    start();
    job->runCommand({QStringLiteral("stopBouncing")});
    // The command must have arrived before the job is destroyed, which is what sends the cancel.
    // The job never sent an image, so its end means cancel and not done.
    ASSERT_TRUE(plugin.waitFor(KsbTID_RunCommand));
    job.reset();
    ASSERT_TRUE(plugin.waitFor(KsbTID_CancelImage));
    const std::vector<int> expected = {KsbTID_RunCommand, KsbTID_CancelImage};
    EXPECT_EQ(sentIds(), expected);
}

// A format plug-in that stops reading once the first block of the
// send-back has come: the send ends at the answer limit with an error,
// meanwhile the calling thread goes on handling its events, and a second
// send asked for from one of them fails at once.
TEST_F(KsPSFileJobTest, ASendToAPlugInThatNeverReadsKeepsEventsFlowingAndFailsAtTheLimit)
{
    // The handler and the test share the gate, so it lives as long as either of them needs it.
    const auto gate = std::make_shared<ReadGate>();
    plugin.handler = ReadGate::stopAt(gate, KsbTID_PutImagePixels);
    start();
    // Far more than the loopback socket's buffers hold.
    attachConstantImage(2048, 2048, kWhite);
    QString second;
    // A tick during the stalled send asks for a second one.
    EventStallWatch watch([&] {
        // Ticks before the gate is reached do nothing, as the first send has not stalled yet. Once
        // a result is stored later ticks do nothing either, so the second send is tried just once.
        if (!gate->reached() || !second.isEmpty())
            return;
        // The exception has to be caught here, because it must not pass out through Qt's event
        // handling into the first send.
        try {
            job->sendToPhotoshopFile(nullptr);
            second = QStringLiteral("no exception");
        } catch (const KsEx& error) {
            second = error.message();
        }
    });
    QString failure;
    try {
        job->sendToPhotoshopFile(nullptr);
    } catch (const KsEx& error) {
        failure = error.message();
    }
    watch.stop();
    const qint64 took = watch.elapsed();
    const qint64 longest = watch.longest();
    std::cout << "send failed after " << took << " ms; longest stall " << longest << " ms\n";
    EXPECT_EQ(QStringLiteral("Error while sending pixel data to Photoshop"), failure);
    EXPECT_TRUE(gate->reached()) << "the plug-in stopped reading during the send";
    // The limit is the server's own answer timeout, less 50 ms of tolerance. A send that failed
    // sooner would have stopped for a reason other than the stalled writes.
    EXPECT_GE(took, KsBridgeTcpServerBase::defaultAnswerTimeout() - 50) << "the writes waited for the limit";
    // The send may take as long as the limit, but the calling thread must never go that long
    // without handling its events.
    EXPECT_LT(longest, kStallLimitMs);
    EXPECT_EQ(QStringLiteral("Cannot save to Photoshop: the image is being sent already"), second);
    // Opening the gate lets the plug-in read on, so it is not left waiting when the job and the
    // fixture end.
    gate->open();
    EXPECT_FALSE(job->isDone());
    // One description shows that the second send was refused before it put anything on the
    // connection, where it would have mixed with the first.
    EXPECT_EQ(1, plugin.count(KsbTID_PutPsImageInfo));
    job.reset();
}
