/*
 * Drives a KsPSFilterJob on a SessionHost against a FakePlugin and checks both ends: what the job
 * returns and what the plug-in received. A test sets the plug-in's description, samples or
 * handler, makes the session with start() or filterSession(), then fetches tiles or sends an image
 * back. The plug-in receives its messages asynchronously, so tests wait with waitFor() or
 * pumpUntil() before they count or compare. Several tests end the job before looking at the
 * traffic, because its destruction belongs to the exchange too. The log, the silent flag and the
 * default answer limit are global state, which tests clear, check or restore themselves.
 */
#include "ConstantSource.h"
#include "EventStallWatch.h"
#include "FakePlugin.h"
#include "GradientSource.h"
#include "SixteenBitTransform.h"

#include "bridge/jobs/KsPSFilterJob.h"
#include "bridge/jobs/KsPSFilterRaster.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_getimagepixels.h"
#include "bridge/protocol/TD_imagepixels.h"
#include "bridge/server/HostLinkServer.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "numerics/KsRect.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"
#include "raster/KsRasterFactory.h"
#include "widgets/KsStatusDlg.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Pixels run from 0 to 256 here, not to 255 or 1, so this is opaque white. The same colour arrives
// at the plug-in as 255, 32767 or about 1.0, depending on the document's depth.
constexpr KsPixel kWhite{256.0f, 256.0f, 256.0f, 256.0f};

// Gives null for a transaction of another kind, which lets handlers use it as a filter: a null
// result means the request is not about pixels.
const TD_getimagepixels* pixelRequest(const KsbTranPtr& tran)
{
    auto* typed = dynamic_cast<KsbTran<KsbTID_GetImagePixels, TD_getimagepixels>*>(tran.transaction());
    return typed ? typed->payload() : nullptr;
}

// A transaction of another kind gives a default Pixmap instead of a failure, so the checks on size
// and channel are what reveal a wrong message.
ksb::Pixmap sentPixmap(const KsbTranPtr& tran)
{
    auto* typed = dynamic_cast<KsbTran<KsbTID_PutImagePixels, TD_imagepixels>*>(tran.transaction());
    return typed ? typed->payload()->pixmap() : ksb::Pixmap();
}

// Keeps the order of arrival. The tests rely on this when they match the n-th request or block
// with a channel or a position.
std::vector<KsbTranPtr> ofId(const std::vector<KsbTranPtr>& all, int tid)
{
    std::vector<KsbTranPtr> out;
    for (const KsbTranPtr& tran : all)
        if (tran.transaction()->tid() == tid)
            out.push_back(tran);
    return out;
}

// Answers pixel requests with an error code.
bool refusePixels(FakePlugin& plugin, const KsbTranPtr& request)
{
    // Returning false leaves the request to the plug-in's usual answer, so a handler has to claim
    // no more than the ids it deals with.
    if (request.transaction()->tid() != KsbTID_GetImagePixels)
        return false;
    KsbTranPtr answer = ksbCreateTransaction(KsbTID_ImagePixels);
    answer.transaction()->setErrCode(1);
    plugin.reply(answer);
    return true;
}


// Half of the 256 scale, compared exactly because it is a fill value and not the result of a
// colour transform. Alpha is not looked at.
bool isGrey(const KsPixel& p)
{
    return p.r == 128.0f && p.g == 128.0f && p.b == 128.0f;
}

// The colour of a block whose fetch failed while the plug-in was connected. The opaque alpha is
// part of the check, so a zeroed buffer does not pass as a failed block.
bool isBlack(const KsPixel& p)
{
    return p.r == 0.0f && p.g == 0.0f && p.b == 0.0f && p.a == 256.0f;
}

// Holds one plug-in session with its job and an image to send. Members are destroyed in reverse
// order of declaration, so the job ends while the plug-in and the host still exist; keep job below
// them.
class KsPSFilterJobTest : public ::testing::Test
{
protected:
    // The plug-in's session with its job.
    void start()
    {
        PhotoshopFilterServer* server = host.filterSession(plugin);
        ASSERT_TRUE(server);
        job.reset(new KsPSFilterJob(server));
    }
    // Fetches into a fresh block of the rectangle's size and hands back the pixels even when the
    // fetch fails, so that a test can check what a failure leaves behind. In the result pixelAt()
    // takes the row first, then the column.
    KsRefPtr<KsChunkyData> fetch(int level, const KsRect& rect, bool* ok = nullptr)
    {
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        // No expected colour has negative components, so a pixel that the job leaves unwritten
        // cannot be taken for grey or black.
        out->fill(KsPixel{-1.0f, -1.0f, -1.0f, -1.0f});
        const bool fetched = job->fetchPixels(level, rect, out);
        if (ok)
            *ok = fetched;
        return out;
    }
    // An image of one colour that the job sends back.
    void attachConstantImage(int width, int height, const KsPixel& colour)
    {
        // Changing the base raster needs the image's write lock, which is held to the end of this
        // method. The image has its raster before the job is told of it.
        KsWriteLocker locker(image->lock());
        source = new ConstantSource(image.get(), locker, width, height, colour);
        image->setBaseRaster(source.get(), locker);
        job->setImage(image.get());
    }

    SessionHost host;
    FakePlugin plugin;
    std::unique_ptr<KsPSFilterJob> job;
    KsRefPtr<KsImage> image{new KsImage};
    KsRefPtr<ConstantSource> source;
};

TEST_F(KsPSFilterJobTest, ATileBeyondTheEdgeIsGreyOutsideAndAsksOnlyForTheInside)
{
    // The level is 100 x 60 and the document's origin is at 10, 20. The tile 96..104 x 56..64
    // overlaps the level in its first 4 columns and 4 rows.
    plugin.info = fakeDocument(100, 60, 2, 16, 10, 20);
    plugin.sample = [](int, int, int, int) { return 0u; };
    start();
    bool ok = false;
    const KsRefPtr<KsChunkyData> out = fetch(0, KsRect(96, 56, 104, 64), &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(isGrey(*out->pixelAt(0, 0)));
    EXPECT_LT(out->pixelAt(3, 3)->r, 1.0f) << "inside: the document's black";
    EXPECT_TRUE(isGrey(*out->pixelAt(0, 4))) << "right of the level";
    EXPECT_TRUE(isGrey(*out->pixelAt(4, 0))) << "below the level";
    const std::vector<KsbTranPtr> requests = ofId(plugin.received(), KsbTID_GetImagePixels);
    ASSERT_EQ(3u, requests.size());
    for (int c = 0; c < 3; ++c) {
        const TD_getimagepixels* r = pixelRequest(requests[size_t(c)]);
        // One request for each colour plane, with channel types 1 to 3 in order.
        EXPECT_EQ(c + 1, r->channelType());
        // The tile is clipped to 96..100 x 56..60 and then moved by the origin: 96 + 10 = 106, 56
        // + 20 = 76, 100 + 10 = 110, 60 + 20 = 80.
        EXPECT_EQ((std::vector<int>{106, 76, 110, 80}),
                  (std::vector<int>{r->left(), r->top(), r->right(), r->bottom()}));
    }
}

TEST_F(KsPSFilterJobTest, ALevelBeyondThePlugInsIsMadeFromItsDeepestLevel)
{
    // Two levels, so 1 is the deepest that the plug-in can deliver. The sample function gives
    // level 1 a value of its own, which shows which level the pixels came from.
    plugin.info = fakeDocument(128, 96, 2, 16, 10, 20);
    plugin.sample = [](int, int level, int, int) { return level == 1 ? 16384u : 0u; };
    start();
    bool ok = false;
    const KsRefPtr<KsChunkyData> out = fetch(3, KsRect(0, 0, 4, 4), &ok);
    EXPECT_TRUE(ok);
    const TD_getimagepixels* r = pixelRequest(ofId(plugin.received(), KsbTID_GetImagePixels).back());
    EXPECT_EQ(1, r->pyramidLev());
    // Level 3 lies two halvings below level 1, so the 4 x 4 block needs 16 x 16 pixels there. The
    // origin is halved once for level 1, from 10, 20 to 5, 10, which gives 5..21 and 10..26.
    EXPECT_EQ((std::vector<int>{5, 10, 21, 26}), (std::vector<int>{r->left(), r->top(), r->right(), r->bottom()}));
    const KsRefPtr<KsChunkyData> direct = fetch(1, KsRect(0, 0, 4, 4));
    EXPECT_FLOAT_EQ(direct->pixelAt(0, 0)->g, out->pixelAt(3, 3)->g) << "an even field halves to itself";

    // Replaces the plug-in's answers from here on; the fetches above have already got their
    // pixels.
    plugin.handler = refusePixels;
    const KsRefPtr<KsChunkyData> failed = fetch(3, KsRect(0, 0, 4, 4), &ok);
    EXPECT_FALSE(ok) << "the finer level's failure is this block's";
    EXPECT_TRUE(isBlack(*failed->pixelAt(0, 0)));
}

TEST_F(KsPSFilterJobTest, SixteenBitSamplesAreDoubledAndTopped)
{
    // Photoshop's 16-bit samples end at 32768, and doubling that gives 65536, one more than 16
    // bits hold. Topped at 32767 it becomes 65534, so columns 0 and 1 must come out alike.
    plugin.sample = [](int, int, int x, int) { return x == 0 ? 32768u : x == 1 ? 32767u : 0u; };
    start();
    const KsRefPtr<KsChunkyData> out = fetch(0, KsRect(0, 0, 3, 1));
    // Two RGB pixels already on the doubled scale. Running them through the job's own transform
    // gives the expected colours without writing down any transformed number.
    const uint16_t samples[6] = {65534, 65534, 65534, 0, 0, 0};
    KsPixel expected[2];
    job->inputTransform16().transform(samples, expected, 2);
    for (int x = 0; x < 2; ++x)
        EXPECT_FLOAT_EQ(expected[0].g, out->pixelAt(0, x)->g) << x;
    EXPECT_FLOAT_EQ(expected[1].g, out->pixelAt(0, 2)->g);
}

TEST_F(KsPSFilterJobTest, AnUnloadableProfileFallsBackToTheBuiltInOnes)
{
    plugin.profile = QByteArray("not an ICC profile at all, only text");
    start();
    (void)job->imageInfo();
    // The profile object exists even though its bytes could not be read, so isValid() has to be
    // asked and a null check is not enough.
    ASSERT_TRUE(job->profile());
    EXPECT_FALSE(job->profile()->isValid());
    EXPECT_EQ(KsColorProfile::adobeRGB().get(), job->inputTransform8().profile().get());
    EXPECT_EQ(KsColorProfile::adobeRGB().get(), job->inputTransform16().profile().get());
    // The 32-bit transform falls back to a linear profile, unlike the 8-bit and 16-bit ones.
    // Giving it the Adobe RGB profile would read linear samples as gamma-encoded.
    EXPECT_EQ(KsColorProfile::proPhotoLinearRGB().get(), job->inputTransform32().profile().get());
    EXPECT_TRUE(job->inputTransform32().isLinear());
}

TEST_F(KsPSFilterJobTest, MismatchedAnswersAreFailedFetches)
{
    // Each answer differs from its request in one respect. The job has to compare an answer's
    // geometry, depth and length with what it asked for before it copies pixels.
    start();
    struct Case
    {
        const char* what;
        std::function<void(FakePlugin&, const TD_getimagepixels&)> answer;
    } cases[] = {
        {"another width",
         [](FakePlugin& p, const TD_getimagepixels& r) {
             // One column more than requested: 5 samples a row where the 4 x 4 block expects 4.
             p.reply(p.pixelsFor(r.channelType(), 0, r.left(), r.top(), r.right() + 1, r.bottom()));
         }},
        {"another origin",
         [](FakePlugin& p, const TD_getimagepixels& r) {
             // Both edges move by one, so the size is still 4 x 4 and a check of the size alone
             // would accept it.
             p.reply(p.pixelsFor(r.channelType(), 0, r.left() + 1, r.top(), r.right() + 1, r.bottom()));
         }},
        {"another depth",
         [](FakePlugin& p, const TD_getimagepixels& r) {
             ksb::Pixmap pixmap;
             // 8 bits a sample, so 16 bytes for the 4 x 4 block. The pixmap is consistent in
             // itself and disagrees only with the document's depth.
             pixmap.allocate(16, 0, r.channelType(), 8, 4, 4, r.left(), r.top());
             const TD_imagepixels payload(pixmap);
             p.reply(ksbCreateTransaction(KsbTID_ImagePixels, nullptr, &payload));
         }},
        {"too few bytes",
         [](FakePlugin& p, const TD_getimagepixels& r) {
             // 4 x 4 at 16 bits would need 32 bytes; 8 follow.
             QByteArray frame = QByteArray::fromHex("000c00000000");
             frame += char(1);
             frame += char(r.channelType());
             frame += char(0);
             frame += QByteArray::fromHex("00000000" "00000000" "00000004" "00000004");
             frame += char(16);
             frame += QByteArray::fromHex("00000008");
             frame += QByteArray(8, '\x7f');
             p.replyBytes(frame);
         }},
    };
    for (const Case& c : cases) {
        plugin.handler = [&c](FakePlugin& p, const KsbTranPtr& request) {
            const TD_getimagepixels* r = pixelRequest(request);
            if (!r)
                return false;
            c.answer(p, *r);
            return true;
        };
        bool ok = true;
        const KsRefPtr<KsChunkyData> out = fetch(0, KsRect(0, 0, 4, 4), &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(isBlack(*out->pixelAt(3, 3))) << c.what;
        // An answer may cost the connection, and a further case would then fail for that reason
        // and not for its own. Put a new case that leaves the session alive before one that can
        // end it.
        if (!job->isConnected())
            break;
    }
}

TEST_F(KsPSFilterJobTest, AFailedBlockIsNotKeptAndAfterTheEndTilesAreGrey)
{
    plugin.info = fakeDocument(64, 48, 1);
    start();
    image->setPhotoshopMode(2);
    // The fixture gives up the job so that it is not deleted a second time through its unique_ptr.
    // The raw pointer is kept to ask for the connection's state later.
    KsPSFilterJob* owned = job.release();
    owned->setImage(image.get());
    image->setFilterJob(owned);
    KsRefPtr<KsRaster> raster;
    {
        // The scope gives the write lock back before compute() asks for a read lock on the same
        // image.
        KsWriteLocker locker(image->lock());
        raster = KsRasterFactory::find(QStringLiteral("KsPSFilterRaster"))->create(image.get(), locker);
        raster->setDimensions(64, 48, locker);
        image->setBaseRaster(raster.get(), locker);
    }
    // Asks the raster itself for a new 8 x 8 block, so each call reaches the job. The quality in
    // the status tells the outcome: 3 for a finished block, 0 for one that must not be kept.
    const auto compute = [&](KsCalcStatus& status) {
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(8, 8);
        KsReadLocker locker(image->lock());
        raster->calcRectContentsImpl(0, KsRect(0, 0, 8, 8), out, status, locker);
        return out;
    };
    KsCalcStatus good;
    compute(good);
    EXPECT_EQ(3, good.quality);

    // The connection lives on here, so the failed block is black. Grey comes later, when the
    // session has ended.
    plugin.handler = refusePixels;
    KsCalcStatus refused;
    const KsRefPtr<KsChunkyData> black = compute(refused);
    EXPECT_EQ(0, refused.quality) << "not kept as a finished tile";
    EXPECT_TRUE(isBlack(*black->pixelAt(0, 0)));

    plugin.handler = nullptr;
    plugin.close();
    // The job does not know of the close at once. Blocks are computed until it reports the loss,
    // so the one checked below surely comes after the end.
    EXPECT_TRUE(host.pumpUntil([&] {
        KsCalcStatus status;
        compute(status);
        return !owned->isConnected();
    }));
    KsCalcStatus after;
    const KsRefPtr<KsChunkyData> grey = compute(after);
    EXPECT_EQ(0, after.quality);
    EXPECT_TRUE(isGrey(*grey->pixelAt(7, 7)));
    raster.reset();
}

TEST_F(KsPSFilterJobTest, SendingBackGoesInBlocksOfTheDocumentsDepth)
{
    struct Case
    {
        const char* what;
        int bits;
        bool gui;
    } cases[] = {{"16 bits, interactive", 16, true}, {"32 bits, silent", 32, false}, {"8 bits, silent", 8, false}};
    for (const Case& c : cases) {
        FakePlugin peer;
        peer.info = fakeDocument(300, 40, 1, c.bits, 7, 3);
        // The interactive run sends its settings back as well; the silent runs do not.
        peer.info.setShowGui(c.gui);
        PhotoshopFilterServer* server = host.filterSession(peer);
        ASSERT_TRUE(server);
        job.reset(new KsPSFilterJob(server));
        image = new KsImage;
        attachConstantImage(300, 40, kWhite);
        job->sendToPhotoshopFilter(nullptr);
        // Ends the job before the traffic is read, so that messages sent at its end are included.
        // It also has to go before peer, which lives for one round of the loop.
        job.reset();
        ASSERT_TRUE(peer.waitFor(KsbTID_DoneWithImage)) << c.what;
        const std::vector<KsbTranPtr> all = peer.received();
        const std::vector<KsbTranPtr> blocks = ofId(all, KsbTID_PutImagePixels);
        // 300 x 40 is cut at 256 into one row of two blocks, 256 and 44 wide, with three planes
        // each. The second block starts at 7 + 256 = 263.
        ASSERT_EQ(6u, blocks.size()) << c.what;
        const uint32_t widths[] = {256, 256, 256, 44, 44, 44};
        for (size_t i = 0; i < blocks.size(); ++i) {
            const ksb::Pixmap pixmap = sentPixmap(blocks[i]);
            EXPECT_EQ(widths[i], pixmap.width()) << c.what;
            EXPECT_EQ(40u, pixmap.height());
            EXPECT_EQ(int(i % 3) + 1, pixmap.channelType());
            EXPECT_EQ(i < 3 ? 7 : 263, pixmap.left());
            EXPECT_EQ(3, pixmap.top());
            // The last sample shows that the plane is filled to its end. For the 44 x 40 block it
            // is 44 * 40 - 1 = 1759, at byte 3518 for 16 bits and 7036 for 32 bits.
            const size_t last = size_t(pixmap.width()) * pixmap.height() - 1;
            if (c.bits == 16) {
                uint16_t v;
                // The buffer is bytes, so wider samples are copied out instead of being read
                // through a cast pointer, which could break alignment and aliasing rules.
                std::memcpy(&v, pixmap.buffer() + 2 * last, 2);
                EXPECT_EQ(32767, v) << "white on Photoshop's scale";
            } else if (c.bits == 32) {
                float v;
                std::memcpy(&v, pixmap.buffer() + 4 * last, 4);
                EXPECT_NEAR(1.0f, v, 1e-3f);
            } else {
                EXPECT_EQ(255, pixmap.buffer()[last]);
            }
        }
        // The messages other than pixel blocks, in order. Whether they came before or after the
        // blocks is lost here, which is why the settings' place is checked separately below.
        std::vector<int> tail;
        for (const KsbTranPtr& tran : all)
            if (tran.transaction()->tid() != KsbTID_PutImagePixels)
                tail.push_back(tran.transaction()->tid());
        std::vector<int> expected{KsbTID_GetPsImageInfo, KsbTID_GetIccProfile, KsbTID_GetControlSettings};
        if (c.gui)
            expected.push_back(KsbTID_PutControlSettings);
        expected.push_back(KsbTID_DoneWithImage);
        EXPECT_EQ(expected, tail) << c.what;
        if (c.gui) {
            EXPECT_EQ(KsbTID_PutControlSettings, all[all.size() - 2].transaction()->tid()) << "after the last block";
        }
    }
}

// The blocks are made on several threads at once; what goes out must be
// what one thread gets block by block: the layer's block, transformed row
// by row into Adobe RGB and split into planes on Photoshop's scale.
TEST_F(KsPSFilterJobTest, SentBlocksAreTheLayersBlocksMadeOneByOne)
{
    // Neither side is a multiple of 256, so the right and bottom blocks are partial: columns of
    // 256, 256 and 189, rows of 256, 256 and 18. That makes 9 blocks and 27 planes. The differing
    // offsets would show a swap of left and top.
    const int width = 701, height = 530, left = 5, top = 9;
    plugin.info = fakeDocument(width, height, 1, 16, left, top);
    plugin.info.setShowGui(false);
    start();
    KsRefPtr<GradientSource> gradient;
    {
        KsWriteLocker locker(image->lock());
        gradient = new GradientSource(image.get(), locker, width, height);
        image->setBaseRaster(gradient.get(), locker);
    }
    job->setImage(image.get());
    job->sendToPhotoshopFilter(nullptr);
    job.reset();
    ASSERT_TRUE(plugin.waitFor(KsbTID_DoneWithImage));
    const std::vector<KsbTranPtr> blocks = ofId(plugin.received(), KsbTID_PutImagePixels);
    ASSERT_EQ(27u, blocks.size());

    const KsColorTransform transform = sixteenBitTransform(KsColorProfile::adobeRGB());
    // Held for the whole comparison, because the layer computes its blocks under this lock.
    KsReadLocker lock(image->lock());
    KsLayer* layer = image->baseLayer();
    ASSERT_TRUE(layer);
    size_t sent = 0;
    // One row of interleaved RGB for the widest block, 3 * 256 = 768 samples, with some room to
    // spare.
    std::vector<uint16_t> row(3 * 256 + 64);
    for (int y0 = 0; y0 < height; y0 += 256) {
        for (int x0 = 0; x0 < width; x0 += 256) {
            const KsRect rect(x0, y0, std::min(x0 + 256, width), std::min(y0 + 256, height));
            KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(rect.width(), rect.height());
            KsRectContents contents;
            contents.level = 0;
            contents.rect = rect;
            contents.edgeMode = 0;
            contents.fill = KsPixel{128.0f, 128.0f, 128.0f, 256.0f};
            KsCalcStatus calc;
            layer->calcChunkyInto(contents, chunky, calc, lock);
            // sent runs on across blocks while c starts again, so the planes must arrive block by
            // block from left to right and top to bottom, even if the blocks were finished in
            // another order.
            for (int c = 0; c < 3; ++c, ++sent) {
                const ksb::Pixmap pixmap = sentPixmap(blocks[sent]);
                ASSERT_EQ(c + 1, pixmap.channelType());
                ASSERT_EQ(x0 + left, pixmap.left());
                ASSERT_EQ(y0 + top, pixmap.top());
                ASSERT_EQ(uint32_t(rect.width()), pixmap.width());
                ASSERT_EQ(uint32_t(rect.height()), pixmap.height());
                // Differences are counted for the whole plane, so a fault gives one message with
                // the block's place and not one for each sample.
                int differing = 0;
                for (int y = 0; y < rect.height(); ++y) {
                    transform.transform(chunky->pixelAt(y, 0), row.data(), rect.width());
                    for (int x = 0; x < rect.width(); ++x) {
                        uint16_t v;
                        std::memcpy(&v, pixmap.buffer() + 2 * (size_t(y) * size_t(rect.width()) + size_t(x)), 2);
                        // The transform's row is interleaved, so channel c of column x is at 3 * x
                        // + c, while the sent plane has one sample a pixel. The shift brings 65535
                        // down to 32767, the top of the sent scale.
                        differing += v != uint16_t(row[size_t(3 * x + c)] >> 1);
                    }
                }
                EXPECT_EQ(0, differing) << "block at " << x0 << ", " << y0 << ", channel " << c + 1;
            }
        }
    }
}

TEST_F(KsPSFilterJobTest, AnUnsupportedDepthSendsNothingAndTheRunIsCancelled)
{
    // A depth of 12 bits is none of the 8, 16 and 32 that can be sent. No exception comes out of
    // sendToPhotoshopFilter(); the plug-in learns of the failure by a cancel in place of the done
    // message.
    plugin.info = fakeDocument(20, 10, 1, 12);
    start();
    attachConstantImage(20, 10, kWhite);
    job->sendToPhotoshopFilter(nullptr);
    job.reset();
    ASSERT_TRUE(plugin.waitFor(KsbTID_CancelImage));
    EXPECT_EQ(0, plugin.count(KsbTID_PutImagePixels));
    EXPECT_EQ(0, plugin.count(KsbTID_DoneWithImage));
}

TEST_F(KsPSFilterJobTest, SendingBackAfterTheEndThrows)
{
    start();
    attachConstantImage(64, 48, kWhite);
    (void)job->imageInfo();
    plugin.close();
    // Closing the plug-in's end does not change the job's state by itself at once, so small
    // fetches are repeated until the job notices.
    EXPECT_TRUE(host.pumpUntil([&] {
        (void)fetch(0, KsRect(0, 0, 4, 4));
        return !job->isConnected();
    }));
    try {
        // send() reports its failure by an exception, unlike sendToPhotoshopFilter() in the test
        // above.
        job->send(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const KsEx& error) {
        EXPECT_EQ(QStringLiteral("Cannot save to Photoshop: No longer connected"), error.message());
    }
}

TEST_F(KsPSFilterJobTest, TheSessionAnswersFromTheDescription)
{
    plugin.info = fakeDocument(30, 20, 1);
    plugin.info.setShowGui(false);
    plugin.info.setImagePathname(QString());
    start();
    // Used through the session interface, as a caller that does not know the job's class would use
    // it.
    KsPhotoshopSession* session = job.get();
    EXPECT_TRUE(session->hasImageInfo());
    EXPECT_FALSE(session->showGui());
    EXPECT_TRUE(session->isValid());
    EXPECT_EQ(30, session->imageWidth());
    EXPECT_EQ(20, session->imageHeight());
    EXPECT_TRUE(session->imagePath().isEmpty());
    session->runCommand(QStringList{QStringLiteral("stopBouncing")});
    ASSERT_TRUE(plugin.waitFor(KsbTID_RunCommand));
    session->cancelImage();
    EXPECT_TRUE(plugin.waitFor(KsbTID_CancelImage));
    // The job's end could send a second message, so the count is taken after it. An earlier count
    // would miss a repeated cancel.
    job.reset();
    EXPECT_EQ(1, plugin.count(KsbTID_CancelImage)) << "the cancelled run sends nothing at its end";
}

} // namespace

namespace {

// A packet of the program's settings of a plain image, as an interactive
// run records it.
QByteArray recordedSettings()
{
    KsRefPtr<KsImage> image(new KsImage);
    KsRefPtr<ConstantSource> source;
    KsXMP packet;
    {
        // The write lock has to be gone before the read lock below is taken on the same thread.
        KsWriteLocker locker(image->lock());
        source = new ConstantSource(image.get(), locker, 16, 16, kWhite);
        image->setBaseRaster(source.get(), locker);
    }
    KsReadLocker locker(image->lock());
    image->writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), locker);
    return packet.serialize(false);
}

// A well-formed packet without a property in the program's own namespace. It parses, so it reaches
// the check for settings that broken XML never gets to.
QByteArray foreignPacket()
{
    KsXMP packet;
    packet.setBool(kXmpNsXmp, "Foreign", true);
    return packet.serialize(false);
}

} // namespace

TEST_F(KsPSFilterJobTest, RecordedSettingsAreAppliedOrTheirFaultLogged)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool applied;
        // Text that the log must contain. Null means that no message about action parameters may
        // appear, so missing settings count as an ordinary case and not as a fault.
        const char* logged;
    } cases[] = {
        {"no settings", QByteArray(), false, nullptr},
        {"not a packet", QByteArray("<x:xmpmeta><broken"), false, "Couldn't parse Photoshop action parameters"},
        {"another program's packet", foreignPacket(), false, "No Sorvane settings found in Photoshop action params"},
        {"the program's settings", recordedSettings(), true, nullptr},
    };
    for (const Case& c : cases) {
        FakePlugin peer;
        peer.settings = c.bytes;
        peer.info.setShowGui(false);
        PhotoshopFilterServer* server = host.filterSession(peer);
        ASSERT_TRUE(server);
        job.reset(new KsPSFilterJob(server));
        image = new KsImage;
        attachConstantImage(64, 48, kWhite);
        // Cleared after the session is made, so that the messages checked come from this round and
        // not from an earlier one.
        KsMessageLog::clear();
        EXPECT_EQ(c.applied, job->loadActionParameters()) << c.what;
        EXPECT_TRUE(ksPhotoshopSilent) << "a run without the dialog";
        const QString log = KsMessageLog::toHtml();
        if (c.logged)
            EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << c.what << ": " << log.toStdString();
        else
            EXPECT_FALSE(log.contains(QLatin1String("Photoshop action"))) << c.what << ": " << log.toStdString();
        // The silent flag is global and outlives the fixture's objects, so the job has to clear it
        // at its end or the next run would start out silent.
        job.reset();
        EXPECT_FALSE(ksPhotoshopSilent) << "cleared with the job";
    }
}

// A plug-in that stops reading once the first block of the send-back has
// come: the send ends at the answer limit with an error, and meanwhile
// the calling thread goes on handling its events.
TEST_F(KsPSFilterJobTest, ASendToAPlugInThatNeverReadsKeepsEventsFlowingAndFailsAtTheLimit)
{
    // Far more than the loopback socket's buffers hold.
    plugin.info = fakeDocument(2048, 2048, 1);
    // Shared between the test and the plug-in's handler, so it lives as long as the longer-lived
    // of the two. The send has 8 x 8 blocks of three planes, 192 messages, and the gate closes at
    // the first.
    const auto gate = std::make_shared<ReadGate>();
    plugin.handler = ReadGate::stopAt(gate, KsbTID_PutImagePixels);
    start();
    attachConstantImage(2048, 2048, kWhite);
    // Watches the calling thread during send() and is stopped right after it, so the checks that
    // follow do not count as a stall.
    EventStallWatch watch;
    QString failure;
    try {
        job->send(nullptr);
    } catch (const KsEx& error) {
        failure = error.message();
    }
    watch.stop();
    const qint64 took = watch.elapsed();
    const qint64 longest = watch.longest();
    std::cout << "send failed after " << took << " ms; longest stall " << longest << " ms\n";
    EXPECT_EQ(QStringLiteral("Error while sending pixel data to Photoshop"), failure);
    EXPECT_TRUE(gate->reached()) << "the plug-in stopped reading during the send";
    // The 50 ms allow for timer inaccuracy. An end well before the limit would mean that the send
    // failed for another reason than the waiting writes.
    EXPECT_GE(took, KsBridgeTcpServerBase::defaultAnswerTimeout() - 50) << "the writes waited for the limit";
    EXPECT_LT(longest, kStallLimitMs);
    // Lets the plug-in read again before the job ends, so the count below also covers what was
    // still waiting for it.
    gate->open();
    job.reset();
    EXPECT_EQ(0, plugin.count(KsbTID_DoneWithImage));
}

// A job ended while a work thread's fetch waits for a plug-in that does
// not answer: the end does not wait for the answer limit, the fetch
// fails, and the log says why the connection ended.
TEST_F(KsPSFilterJobTest, AnEndDuringAnUnansweredFetchDoesNotWaitForTheLimit)
{
    // The default is shared by the whole process. It is raised while the session is made and put
    // back right after, so that later tests get the usual limit.
    const int usual = KsBridgeTcpServerBase::defaultAnswerTimeout();
    KsBridgeTcpServerBase::setDefaultAnswerTimeout(20000);
    plugin.info = fakeDocument(64, 48, 1);
    start();
    KsBridgeTcpServerBase::setDefaultAnswerTimeout(usual);
    // Fetches the description on this thread first, so the worker's pixel request is the one left
    // outstanding.
    ASSERT_TRUE(job->isValid());
    // True without a reply claims the request and leaves it unanswered; other requests still get
    // their usual answers.
    plugin.handler = [](FakePlugin&, const KsbTranPtr& request) {
        return request.transaction()->tid() == KsbTID_GetImagePixels;
    };
    KsMessageLog::clear();
    // -1 until the worker is done, then 1 for a fetch that succeeded and 0 for one that failed.
    // The final check for 0 therefore also proves that the fetch returned.
    std::atomic<int> fetched{-1};
    std::thread worker([&] {
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(16, 16);
        fetched = job->fetchPixels(0, KsRect(0, 0, 16, 16), out) ? 1 : 0;
    });
    // Without this wait the job could end before the fetch had begun, and the test would pass
    // without trying the case.
    ASSERT_TRUE(plugin.waitFor(KsbTID_GetImagePixels));
    QElapsedTimer clock;
    clock.start();
    // Read now because the job is gone when the log is searched for it.
    const int port = job->peerPort();
    job.reset();
    const qint64 took = clock.elapsed();
    // Joined after the time is taken, so the figure is that of the job's end alone, and before
    // fetched is read.
    worker.join();
    std::cout << "the job ended after " << took << " ms\n";
    EXPECT_LT(took, 5000) << "far below the 20 s answer limit";
    EXPECT_EQ(0, fetched.load());
    EXPECT_TRUE(plugin.waitClosed());
    const QString log = KsMessageLog::toHtml();
    EXPECT_TRUE(log.contains(QStringLiteral("at port %1 closed while a request was outstanding").arg(port)))
        << log.toStdString();
}
