/*
 * Runs PsFilterIF against a TestHost that holds its document in memory, so that what the filter
 * layer reads, writes or sets can be compared with the host's own state. A test makes a document,
 * wraps it in a host and builds a DescribedFilter on that host's record; the suites and records
 * are looked up during construction, so whatever a test withholds must be withheld before it.
 * Tests that move pixels call describe() first, since rectangles are judged against the described
 * levels. Filter and test share the host's blocks, and a refused write is followed by a check that
 * the document has not changed.
 */
#include "plugins/common/KsbMessageBox.h"
#include "plugins/common/PsFilterIF.h"
#include "plugins/host/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace {

// The host's data slot and result, made before the filter layer writes
// to them.
struct CallSlots
{
    intptr_t data = 0;
    // Neither 0 nor 2, the two results the constructor tests expect, so either value proves that
    // the filter layer wrote to the slot.
    int16_t callResult = 99;
};

// The filter layer over a test document, with its description filled as
// Start fills it.
class DescribedFilter : private CallSlots, public PsFilterIF
{
public:
    // Bases are built in the order of the class head, so CallSlots must stay in front of
    // PsFilterIF. The other way round, the constructor would write its result first and the
    // initializer would then put 99 back over it.
    DescribedFilter(TestHost& host, int16_t selector = kshFilterStart)
        : PsFilterIF(selector, host.filterRecord(), &data, &callResult)
    {
    }
    // Fills the member that imageInfo() hands out. No parameter block is passed, so the
    // description comes from the host alone.
    void describe() { fillImageInfo(m_imageInfo, nullptr); }
    int16_t hostResult() const { return callResult; }
};

// The depth is in bits per channel. The pointer is shared, so a test can keep its own copy and
// still look at the document after handing it to a host.
std::shared_ptr<TestHostDocument> makeDocument(int32_t width, int32_t height, int32_t depth, bool mask = false)
{
    return std::make_shared<TestHostDocument>(width, height, depth, mask);
}

// Copies the whole buffer. Comparing the copy with a document block therefore checks the size as
// well as the samples, and a padded row would make the two differ.
QByteArray bytesOf(const ksb::Pixmap& p)
{
    return QByteArray(reinterpret_cast<const char*>(p.buffer()), int(p.bufSize()));
}

// The order matters to the first test, which compares this list with the host's one by one.
const char* const suiteOrder[] = {KSH_GETPATH_SUITE, KSH_CHANNELPORTS_SUITE, KSH_BUFFER_SUITE,
                                  KSH_DESCRIPTOR_SUITE, KSH_SPACCESS_SUITE, KSH_HANDLE_SUITE};

} // namespace

TEST(PsFilterIF, AcquiresTheSuitesInTheTablesOrder)
{
    TestHost host(makeDocument(300, 200, 8));
    DescribedFilter filter(host);
    EXPECT_FALSE(filter.missingSuite());
    EXPECT_EQ(filter.result(), 0);
    EXPECT_EQ(filter.hostResult(), 0);
    QStringList expected;
    for (const char* name : suiteOrder)
        expected << QString::fromLatin1(name);
    // Equality of the lists also rules out a suite acquired twice or one that is not in the table.
    EXPECT_EQ(host.acquiredSuites(), expected);
    EXPECT_EQ(host.bigDocument()->pluginUsing32BitCoordinates, 1);
    EXPECT_EQ(filter.filterRecord(), host.filterRecord());
    EXPECT_EQ(filter.aboutRecord(), nullptr);
    EXPECT_EQ(filter.formatRecord(), nullptr);
}

TEST(PsFilterIF, EachMissingSuiteSetsMissingSuiteAndResultTwo)
{
    // Each suite is refused in turn on a fresh host. The host's list counts requests, the refused
    // one included, which is why it still has six names.
    for (const char* missing : suiteOrder) {
        SCOPED_TRACE(missing);
        TestHost host(makeDocument(64, 64, 8));
        host.refuseSuite(QString::fromLatin1(missing));
        DescribedFilter filter(host);
        EXPECT_TRUE(filter.missingSuite());
        EXPECT_EQ(filter.result(), 2);
        EXPECT_EQ(filter.hostResult(), 2);
        // Acquisition goes on after a missing suite.
        EXPECT_EQ(host.acquiredSuites().size(), 6);
    }
}

TEST(PsFilterIF, MissingRecordsSetMissingSuite)
{
    // Pass 0 takes away the big document and pass 1 the document information. Either alone is
    // enough to fail.
    for (int which = 0; which < 2; ++which) {
        TestHost host(makeDocument(64, 64, 8));
        if (which == 0)
            host.setBigDocument(false);
        else
            host.setDocumentInfo(false);
        DescribedFilter filter(host);
        EXPECT_TRUE(filter.missingSuite()) << which;
        EXPECT_EQ(filter.hostResult(), 2) << which;
        // An empty list shows that the records are checked before the first suite is asked for.
        EXPECT_TRUE(host.acquiredSuites().isEmpty()) << which;
    }
}

TEST(PsFilterIF, AboutTakesTheAboutRecord)
{
    TestHost host(makeDocument(64, 64, 8));
    intptr_t data = 0;
    int16_t result = 7;
    // The about record travels through the parameter for the filter record, hence the cast. The
    // selector tells PsFilterIF which type it was really given, so a wrong selector here would
    // have the record read with the wrong layout.
    PsFilterIF about(kshFilterAbout, reinterpret_cast<KshFilterRecord*>(host.aboutRecord()), &data, &result);
    EXPECT_EQ(about.aboutRecord(), host.aboutRecord());
    EXPECT_EQ(about.filterRecord(), nullptr);
    EXPECT_FALSE(about.missingSuite());
    EXPECT_EQ(result, 0);
}

TEST(PsFilterIF, DefaultAboutShowsTheGenericText)
{
    TestHost host(makeDocument(16, 16, 8));
    const KshPlatformData* platform = host.aboutRecord()->platformData;
    // The lambda captures nothing and gets the platform data through the untyped pointer. That
    // pointer drops the const, and the lambda puts it back before use.
    ksbSetMessageSink([](void* data, const char* text) {
        auto* p = static_cast<const KshPlatformData*>(data);
        p->showMessage(p->owner, text);
    }, const_cast<KshPlatformData*>(platform));
    intptr_t data = 0;
    int16_t result = 0;
    PsFilterIF about(kshFilterAbout, reinterpret_cast<KshFilterRecord*>(host.aboutRecord()), &data, &result);
    // An EXPECT, because an ASSERT that failed would return before the sink is reset.
    EXPECT_TRUE(about.dispatch());
    // The sink outlasts this test and points into the local host, so it has to be cleared before
    // the host goes out of scope.
    ksbSetMessageSink(nullptr, nullptr);
    EXPECT_EQ(host.messages(),
              QStringList{QStringLiteral("This is your generic I'm a Photoshop Filter Plug-in about dialog.")});
}

TEST(PsFilterIF, DispatchRunsTheSixSelectorsAndRefusesOthers)
{
    TestHost host(makeDocument(64, 64, 8));
    DescribedFilter filter(host);
    intptr_t data = 0;
    int16_t result = 0;
    // Selectors 1 to 5 go through one object, which setCall points at the new slots each time. The
    // sixth selector, About, has a test of its own above.
    for (int16_t selector : {1, 2, 3, 4, 5}) {
        ASSERT_TRUE(filter.setCall(selector, host.filterRecord(), &data, &result));
        EXPECT_TRUE(filter.dispatch()) << selector;
        EXPECT_EQ(filter.result(), 0);
    }
    // The nearest values on both sides of the valid range and one far outside it. dispatch()
    // returns false for them and also leaves 2 as the result.
    for (int16_t selector : {6, -1, 100}) {
        ASSERT_TRUE(filter.setCall(selector, host.filterRecord(), &data, &result));
        EXPECT_FALSE(filter.dispatch()) << selector;
        EXPECT_EQ(filter.result(), 2) << selector;
    }
}

TEST(PsFilterIF, ResolutionsRoundFromFixedPoint)
{
    struct Case
    {
        KshFixed fixed;
        uint32_t whole;
    };
    // The upper 16 bits are the whole part and 0x8000 is one half. 0x00478000 is 71.5 and goes up
    // to 72, while 0x00477FFF lies just below the half and goes down to 71.
    const Case cases[] = {{0x00480000, 72}, {0x00478000, 72}, {0x012C0000, 300}, {0x00477FFF, 71}, {0, 0}};
    for (const Case& c : cases) {
        TestHost host(makeDocument(32, 32, 8));
        host.setResolution(c.fixed, c.fixed);
        DescribedFilter filter(host);
        ksb::PsImageInfo info;
        filter.fillImageInfo(info, nullptr);
        EXPECT_EQ(info.hRes(), c.whole) << std::hex << c.fixed;
        EXPECT_EQ(info.vRes(), c.whole) << std::hex << c.fixed;
    }
}

TEST(PsFilterIF, DescriptionFollowsTheDocumentsPyramid)
{
    TestHost host(makeDocument(700, 300, 16, true));
    DescribedFilter filter(host);
    // The three flags reach the description only through this block. The sizes and levels come
    // from the host.
    PsFilterData block;
    block.showGui = false;
    block.inAction = true;
    block.saveActionSettings = true;
    ksb::PsImageInfo info;
    filter.fillImageInfo(info, &block);
    EXPECT_FALSE(info.showGui());
    EXPECT_TRUE(info.inAction());
    EXPECT_TRUE(info.saveActionSettings());
    EXPECT_EQ(info.totwidth(), 700u);
    EXPECT_EQ(info.filtwidth(), 700u);
    EXPECT_EQ(info.totheight(), 300u);
    EXPECT_EQ(info.filtheight(), 300u);
    EXPECT_TRUE(info.haveMask());
    // The mask is reported by haveMask() and is not counted among the planes.
    EXPECT_EQ(info.planes(), 3);
    EXPECT_EQ(info.bitsPerChannel(), 16);
    EXPECT_EQ(info.colorSpace(), 0);
    const TestHostDocument& doc = host.document();
    // Each level halves the one before: 700 by 300, 350 by 150, 175 by 75. The counts are asserted
    // because the loop below uses them as indexes.
    ASSERT_EQ(doc.levelCount(), 3);
    ASSERT_EQ(info.levelCount(), doc.levelCount());
    for (int32_t level = 0; level < doc.levelCount(); ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(info.pixelDepth(level), 16);
        const ksb::PsImageInfo::Rect b = info.levelBounds(level);
        EXPECT_EQ(b.left, 0);
        EXPECT_EQ(b.top, 0);
        EXPECT_EQ(b.right, doc.levelWidth(level));
        EXPECT_EQ(b.bottom, doc.levelHeight(level));
        EXPECT_EQ(info.levelWBounds(level).right, doc.levelWidth(level));
        EXPECT_EQ(info.levelWBounds(level).bottom, doc.levelHeight(level));
        EXPECT_EQ(info.levelTileOrigin(level).x, 0);
        EXPECT_EQ(info.tileSize(level).tileWidth, 256);
        EXPECT_EQ(info.tileSize(level).tileHeight, 256);
    }
    // Written out as numbers, these two do not depend on the document's own level arithmetic: 700
    // / 2 is 350 and 300 / 4 is 75.
    EXPECT_EQ(info.levelBounds(1).right, 350);
    EXPECT_EQ(info.levelBounds(2).bottom, 75);
}

TEST(PsFilterIF, ImageModeAndMissingRedChannel)
{
    TestHost host(makeDocument(64, 40, 8));
    // Mode 18 is reported as -1, whereas 17 further down comes back unchanged.
    host.setImageMode(18);
    host.setRedChannel(false);
    DescribedFilter filter(host);
    EXPECT_EQ(filter.imageMode(), -1);
    ksb::PsImageInfo info;
    filter.fillImageInfo(info, nullptr);
    // Without a red channel the description is still made, but it has no levels and allocates
    // none.
    EXPECT_EQ(info.levelCount(), 0);
    EXPECT_EQ(info.allocatedLevels(), 0);
    // Changed after construction on purpose: imageMode() has to follow the host's record and not a
    // value kept from earlier.
    host.setImageMode(17);
    EXPECT_EQ(filter.imageMode(), 17);
}

TEST(PsFilterIF, ReadsOnlyRectanglesInsideTheLevel)
{
    // Right and bottom are exclusive. On level 0 a rectangle may end at 300 and 270, but 301 or
    // 271 is refused. Negative origins, levels -1 and 2, reversed edges and a width of zero are
    // refused too; nothing is clipped to fit.
    struct Rect
    {
        int32_t level, left, top, right, bottom;
        bool ok;
    };
    // The document is 300 by 270 at level 0 and 150 by 135 at level 1.
    const Rect rects[] = {
        {0, 10, 20, 266, 276, false}, // below the bottom
        {0, 0, 0, 256, 256, true},    {0, 44, 14, 300, 270, true},  {1, 10, 5, 150, 135, true},
        {0, -1, 0, 10, 10, false},    {0, 0, -1, 10, 10, false},    {0, 290, 0, 301, 10, false},
        {0, 0, 260, 10, 271, false},  {2, 0, 0, 10, 10, false},     {-1, 0, 0, 10, 10, false},
        {0, 20, 0, 10, 10, false},    {0, 0, 20, 10, 10, false},    {0, 10, 10, 10, 20, false},
    };
    for (int32_t depth : {8, 16, 32}) {
        TestHost host(makeDocument(300, 270, depth));
        DescribedFilter filter(host);
        // Must come before the reads, which need the levels of the description to check a
        // rectangle.
        filter.describe();
        ASSERT_EQ(filter.imageInfo().levelCount(), 2);
        for (const Rect& r : rects) {
            // The first and the last colour channel; their neighbours 0 and 4 are tried after the
            // loop.
            for (int32_t channel : {1, 3}) {
                SCOPED_TRACE(testing::Message() << depth << " bits, channel " << channel << " level " << r.level
                                                << " (" << r.left << "," << r.top << ")-(" << r.right << ","
                                                << r.bottom << ")");
                ksb::Pixmap pixmap;
                const bool ok = filter.readImagePixels(channel, r.level, r.left, r.top, r.right, r.bottom, pixmap);
                ASSERT_EQ(ok, r.ok);
                if (!ok) {
                    // A refused read may leave a null pixmap or one without a buffer; both count
                    // as empty.
                    EXPECT_TRUE(pixmap.isNull() || pixmap.buffer() == nullptr);
                    continue;
                }
                EXPECT_EQ(pixmap.bitsPerChannel(), depth);
                EXPECT_EQ(pixmap.width(), uint32_t(r.right - r.left));
                // The position is kept in the coordinates of the level that was read. For the row
                // on level 1 it is 10 and 5, not the 20 and 10 of the full size.
                EXPECT_EQ(pixmap.left(), r.left);
                EXPECT_EQ(pixmap.top(), r.top);
                EXPECT_EQ(pixmap.pyramidLev(), r.level);
                EXPECT_EQ(pixmap.channelType(), channel);
                // The height has no check of its own; a wrong one would change the number of bytes
                // here.
                EXPECT_EQ(bytesOf(pixmap),
                          host.document().block(channel, r.level, r.left, r.top, r.right, r.bottom));
            }
        }
        ksb::Pixmap pixmap;
        // The rectangle is valid on level 0, so the channel number is the only ground for refusal.
        EXPECT_FALSE(filter.readImagePixels(0, 0, 0, 0, 8, 8, pixmap));
        EXPECT_FALSE(filter.readImagePixels(4, 0, 0, 0, 8, 8, pixmap));
        EXPECT_TRUE(host.faults().isEmpty());
    }
}

TEST(PsFilterIF, SixteenBitSamplesSpanUpTo32768)
{
    TestHost host(makeDocument(260, 20, 16));
    DescribedFilter filter(host);
    filter.describe();
    ksb::Pixmap pixmap;
    ASSERT_TRUE(filter.readImagePixels(2, 0, 0, 0, 260, 20, pixmap));
    uint16_t highest = 0;
    // The buffer is addressed in bytes, so sample i starts at byte 2 * i. memcpy reads it without
    // assuming that the address is aligned for 16 bits.
    for (uint32_t i = 0; i < pixmap.bufSize() / 2; ++i) {
        uint16_t v;
        std::memcpy(&v, pixmap.buffer() + 2 * i, 2);
        highest = std::max(highest, v);
    }
    // Photoshop's 16-bit samples run from 0 to 32768, not 65535. Exact equality shows that the
    // read does not rescale them.
    EXPECT_EQ(highest, 32768);
}

TEST(PsFilterIF, WritesGoToLevelZeroAndTheColourChannelsOnly)
{
    TestHost host(makeDocument(300, 270, 8));
    DescribedFilter filter(host);
    filter.describe();
    // Makes an 8-bit pixmap for level 0 with one value in every byte, so the expected document
    // block is simply that value repeated.
    auto filled = [](int32_t channel, uint8_t value, uint32_t w, uint32_t h, int32_t left, int32_t top) {
        ksb::Pixmap p(0, channel, 8, w, h, left, top);
        std::memset(p.buffer(), value, p.bufSize());
        return p;
    };
    const QByteArray before = host.document().block(1, 0, 0, 0, 300, 270);
    // Five refusals: a level other than 0, channels 4 and 0, a right edge of 306 in a document 300
    // wide, and a right edge left of the left one.
    EXPECT_FALSE(filter.writeImagePixels(1, 1, 0, 0, 16, 16, filled(1, 9, 16, 16, 0, 0)));
    EXPECT_FALSE(filter.writeImagePixels(4, 0, 0, 0, 16, 16, filled(4, 9, 16, 16, 0, 0)));
    EXPECT_FALSE(filter.writeImagePixels(0, 0, 0, 0, 16, 16, filled(0, 9, 16, 16, 0, 0)));
    EXPECT_FALSE(filter.writeImagePixels(1, 0, 290, 0, 306, 16, filled(1, 9, 16, 16, 290, 0)));
    EXPECT_FALSE(filter.writeImagePixels(1, 0, 10, 10, 5, 20, filled(1, 9, 16, 16, 10, 10)));
    EXPECT_EQ(host.document().block(1, 0, 0, 0, 300, 270), before);

    // The value written is the channel's number, so a write that landed in the wrong channel would
    // show.
    for (int32_t channel : {1, 2, 3}) {
        // Columns 40 to 56 and rows 30 to 50 make 16 by 20 samples, 320 bytes at 8 bits.
        ASSERT_TRUE(filter.writeImagePixels(channel, 0, 40, 30, 56, 50, filled(channel, uint8_t(channel), 16, 20, 40, 30)));
        EXPECT_EQ(host.document().block(channel, 0, 40, 30, 56, 50), QByteArray(16 * 20, char(channel)));
    }
    // Around the written block the document is as it was.
    const TestHostDocument original(300, 270, 8);
    // A new document of the same size and depth starts with the same samples, so it serves as the
    // untouched copy. The rows above the block are compared first, then the columns to its right,
    // where an overlong row would spill.
    EXPECT_EQ(host.document().block(1, 0, 0, 0, 300, 30), original.block(1, 0, 0, 0, 300, 30));
    EXPECT_EQ(host.document().block(1, 0, 56, 30, 300, 50), original.block(1, 0, 56, 30, 300, 50));
    EXPECT_TRUE(host.faults().isEmpty());
}

TEST(PsFilterIF, WritesRefuseShortBuffersAndReadOnlyPorts)
{
    TestHost host(makeDocument(64, 64, 16));
    DescribedFilter filter(host);
    filter.describe();
    const QByteArray before = host.document().block(1, 0, 0, 0, 64, 64);
    // A pixmap of 8 bits for a 16-bit document holds half the bytes.
    ksb::Pixmap eight(0, 1, 8, 16, 16, 0, 0);
    // The rectangle needs 16 * 16 * 2 = 512 bytes and this pixmap has 256.
    EXPECT_FALSE(filter.writeImagePixels(1, 0, 0, 0, 16, 16, eight));
    // A pixmap smaller than the rectangle named.
    ksb::Pixmap small(0, 1, 16, 8, 8, 0, 0);
    // The depth fits this time, but 8 * 8 * 2 gives only 128 of the 512 bytes.
    EXPECT_FALSE(filter.writeImagePixels(1, 0, 0, 0, 16, 16, small));
    EXPECT_FALSE(filter.writeImagePixels(1, 0, 0, 0, 16, 16, ksb::Pixmap()));
    // Switched off after describe(), so the write itself has to notice it. The pixmap that follows
    // has the right size and depth, which leaves the port as the only reason to refuse.
    host.setCanWrite(false);
    ksb::Pixmap whole(0, 1, 16, 16, 16, 0, 0);
    EXPECT_FALSE(filter.writeImagePixels(1, 0, 0, 0, 16, 16, whole));
    EXPECT_EQ(host.document().block(1, 0, 0, 0, 64, 64), before);
    EXPECT_TRUE(host.faults().isEmpty());
}

TEST(PsFilterIF, MaskReadsNeedAMaskAndStayInsideLevelZero)
{
    {
        TestHost host(makeDocument(100, 80, 8, false));
        DescribedFilter filter(host);
        filter.describe();
        // Filled beforehand to show that a refused read leaves the caller's pixmap alone, both its
        // size and its bytes.
        ksb::Pixmap untouched(0, 0, 8, 4, 4, 0, 0);
        std::memset(untouched.buffer(), 0x5A, untouched.bufSize());
        EXPECT_FALSE(filter.readMaskPixels(0, 0, 10, 10, untouched));
        EXPECT_EQ(untouched.width(), 4u);
        EXPECT_EQ(untouched.buffer()[0], 0x5A);
    }
    TestHost host(makeDocument(100, 80, 16, true));
    DescribedFilter filter(host);
    filter.describe();
    ksb::Pixmap mask;
    ASSERT_TRUE(filter.readMaskPixels(10, 20, 60, 80, mask));
    // The mask is read with 8 bits although the document has 16.
    EXPECT_EQ(mask.bitsPerChannel(), 8);
    EXPECT_EQ(mask.channelType(), 0);
    EXPECT_EQ(bytesOf(mask), host.document().maskBlock(10, 20, 60, 80));
    // One step outside on the left, right and bottom, then reversed columns, reversed rows and an
    // empty rectangle.
    for (auto r : {std::array<int32_t, 4>{-1, 0, 10, 10}, {0, 0, 101, 10}, {0, 0, 10, 81}, {10, 10, 5, 20},
                   {10, 10, 20, 5}, {0, 0, 0, 0}}) {
        ksb::Pixmap refused;
        EXPECT_FALSE(filter.readMaskPixels(r[0], r[1], r[2], r[3], refused)) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
        EXPECT_EQ(refused.buffer(), nullptr);
    }
    EXPECT_TRUE(host.faults().isEmpty());
}

TEST(PsFilterIF, AccessorsAndSetters)
{
    TestHost host(makeDocument(120, 90, 8));
    host.document().path = QStringLiteral("/photos/x.tif");
    DescribedFilter filter(host);
    EXPECT_EQ(filter.imageSize().h, 120);
    EXPECT_EQ(filter.imageSize().v, 90);
    EXPECT_EQ(filter.filterRect().right, 120);
    EXPECT_EQ(filter.planes(), 3);
    // The raw fixed-point value, unlike hRes() of the description, which is already rounded to a
    // whole number.
    EXPECT_EQ(filter.imageHRes(), 72 << 16);
    // Four different numbers, so that two swapped edges would be noticed.
    filter.setInRect(1, 2, 3, 4);
    EXPECT_EQ(host.bigDocument()->inRect32.left, 1);
    EXPECT_EQ(host.bigDocument()->inRect32.top, 2);
    EXPECT_EQ(host.bigDocument()->inRect32.right, 3);
    EXPECT_EQ(host.bigDocument()->inRect32.bottom, 4);
    filter.setOutRect(0, 0, 0, 0);
    filter.setMaskRect(5, 6, 7, 8);
    EXPECT_EQ(host.bigDocument()->maskRect32.bottom, 8);
    filter.setInPlanes(0, 2);
    filter.setOutPlanes(1, 2);
    EXPECT_EQ(host.filterRecord()->inHiPlane, 2);
    EXPECT_EQ(host.filterRecord()->outLoPlane, 1);
    // The return value is true on failure: false here means that the host advanced, and the error
    // set below turns it into true with a result of 2.
    EXPECT_FALSE(filter.advanceState());
    EXPECT_EQ(filter.result(), 0);
    host.setAdvanceStateError(-1);
    EXPECT_TRUE(filter.advanceState());
    EXPECT_EQ(filter.result(), 2);
    // The failed call counts as well.
    EXPECT_EQ(host.advanceStateCalls(), 2);
    EXPECT_TRUE(filter.imageInfoText(filter.imageInfo()).startsWith(QStringLiteral("PsImageInfo")));
}

TEST(PsFilterIF, ImagePathnameReadsTheFileSpecAsLatin1)
{
    auto doc = makeDocument(16, 16, 8);
    // The accented letter is one byte in Latin-1 and two in UTF-8, so a wrong decoding would
    // change the text.
    doc->path = QStringLiteral("/photos/caf\u00e9.tif");
    TestHost host(doc);
    DescribedFilter filter(host);
    EXPECT_EQ(filter.imagePathname(), doc->path);
    TestHost noPath(makeDocument(16, 16, 8));
    DescribedFilter bare(noPath);
    // A document without a path gives an empty name, not an error.
    EXPECT_TRUE(bare.imagePathname().isEmpty());
}
