// The payload classes on the wire: golden frames, their texts and the
// reading rules for absent values and negative counts.
#include "GoldenFrames.h"

#include <QDir>
#include <QFile>

TEST(KsbPayloads, GoldenFramesWriteReadAndDescribe)
{
    for (const GoldenFrame& golden : goldenFrames()) {
        SCOPED_TRACE(golden.name);
        const KsbTranPtr handle = golden.make();
        ASSERT_NE(handle.transaction(), nullptr);
        const QByteArray frame = goldenFrameBytes(golden);
        // Compared as spaced hex so that a failure prints readable bytes.
        EXPECT_EQ(frameOf(*handle.transaction()).toHex(' '), frame.toHex(' '));
        // The golden text covers the payload only; the id's name, the error code and the brackets
        // are added here.
        const QString text = QStringLiteral("Tran( ID: ") + QLatin1String(ksbTidName(uint32_t(handle.transaction()->tid())))
                             + QStringLiteral("  errCode: 0\n") + golden.payloadText + QStringLiteral(" )");
        EXPECT_EQ(handle.transaction()->describe(), text);

        FrameInput input(frame);
        const KsbTranPtr received = ksbReceiveTransaction(input.stream());
        ASSERT_NE(received.transaction(), nullptr);
        EXPECT_EQ(input.position(), frame.size()) << "the frame is read whole and no further";
        EXPECT_EQ(received.transaction()->describe(), text);
        // Written again, what was received must give the same bytes, which also covers pixels and
        // data that the text leaves out.
        EXPECT_EQ(frameOf(*received.transaction()), frame);
    }
}

TEST(KsbPayloads, DescribeOfRequestsAndErrors)
{
    KsbTranPtr request = ksbCreateTransaction(KsbTID_GetPsImageInfo);
    EXPECT_EQ(request.transaction()->describe(), QStringLiteral("Tran( ID: KsbTID_GetPsImageInfo  errCode: 0\n )"));
    request.transaction()->setErrCode(3);
    // With an error code the line break and the payload's text are left out, even for a form that
    // has no payload.
    EXPECT_EQ(request.transaction()->describe(), QStringLiteral("Tran( ID: KsbTID_GetPsImageInfo  errCode: 3 )"));

    // An answer with an error code is six bytes and leaves the default payload.
    FrameInput input(hexBytes("000c 00000001 01"));
    const KsbTranPtr failed = ksbReceiveTransaction(input.stream());
    // The seventh byte would be the pixmap's present byte; it stays unread because the error code
    // ends the frame.
    EXPECT_EQ(input.position(), 6);
    EXPECT_TRUE(payloadOf<KsbTran_ImagePixels>(failed)->pixmap().isNull());
}

// Each level takes 4 bytes for the depth, 16 for each of the two bounds, 8 for the tile origin and
// 8 for the tile size. Two levels add 104 bytes to the 69 of a description without levels, and the
// header adds 6.
TEST(KsbPayloads, ImageInfoLevelsCostFiftyTwoBytesEach)
{
    ksb::PsImageInfo info;
    EXPECT_EQ(frameOf(*createWith(KsbTID_PsImageInfo, TD_imageinfo(info)).transaction()).size(), 6 + 69);
    info.setLevelCount(2);
    EXPECT_EQ(frameOf(*createWith(KsbTID_PsImageInfo, TD_imageinfo(info)).transaction()).size(), 6 + 69 + 104)
        << "levels never allocated travel as zeros";
    info.allocateLevels();
    EXPECT_EQ(frameOf(*createWith(KsbTID_PsImageInfo, TD_imageinfo(info)).transaction()).size(), 6 + 69 + 104);
}

TEST(KsbPayloads, AbsentValuesLeaveThePayload)
{
    // A present byte of 0 leaves a block, a description or bytes as they were.
    const ksb::Pixmap block = smallPixmap();
    // The payload shares its record with block, so the checks on block below would notice if the
    // read had touched it.
    const TD_imagepixels holding(block);
    KsbTranPtr pixels = createWith(KsbTID_ImagePixels, holding);
    FrameInput nullPixmap(hexBytes("00"));
    // This reads the payload alone, so the input has no header, just the present byte.
    pixels.transaction()->read(nullPixmap.stream(), true);
    EXPECT_TRUE(payloadOf<KsbTran_ImagePixels>(pixels)->pixmap().sharesRecordWith(block));
    EXPECT_EQ(block.bufSize(), 4u);
    EXPECT_EQ(block.buffer()[3], 0x44);

    const ksb::PsImageInfo info = twoLevelInfo();
    KsbTranPtr description = createWith(KsbTID_PsImageInfo, TD_imageinfo(info));
    FrameInput noInfo(hexBytes("00"));
    description.transaction()->read(noInfo.stream(), true);
    // Checked on the caller's own object, which shares the record the transaction holds.
    EXPECT_EQ(info.totwidth(), 640u);

    const char bytes[] = {1, 2};
    const ksb::SvXmpData xmp(2, bytes);
    KsbTranPtr packet = createWith(KsbTID_XmpData, TD_xmp(xmp));
    FrameInput noXmp(hexBytes("00"));
    packet.transaction()->read(noXmp.stream(), true);
    EXPECT_EQ(xmp.byteCount(), 2);
}

TEST(KsbPayloads, ReadsFillTheSharedRecord)
{
    // The object is const, yet its record changes below: const covers the handle, not what it
    // shares.
    const ksb::PsImageInfo info;
    const TD_imageinfo argument(info);
    // Position 14 is the two-level description, so the read has to fill levels as well as plain
    // fields.
    FrameInput input(goldenFrameBytes(goldenFrames()[14]));
    const KsbTranPtr received = ksbReceiveTransaction(input.stream(), &argument);
    EXPECT_EQ(info.totwidth(), 640u) << "the caller's record is filled in place";
    // Level 1 has the origin (1,-1) in the golden case. The caller's object had no levels before
    // the read.
    EXPECT_EQ(info.levelTileOrigin(1).y, -1);
    EXPECT_TRUE(payloadOf<KsbTran_PutPsImageInfo>(received)->info().sharesRecordWith(info));
}

TEST(KsbPayloads, CountsOfZeroOrLess)
{
    struct Case
    {
        const char* frame;
        int consumed;
        QString text;
    };
    // A count of zero or less reads no elements, and the bytes after it stay unread. The byte
    // block stops at 6 + 1 + 4 = 11 and keeps its count of -3, while a negative list count becomes
    // 0. The last frame has a levelCount of -10 and ends after the 69 bytes of a description
    // without levels.
    const Case cases[] = {
        {"0016 00000000 ffffffff 00000002 616200", 10, QStringLiteral("  argcnt 0")},
        {"0016 00000000 80000000", 10, QStringLiteral("  argcnt 0")},
        {"0003 00000000 ffff", 8, QStringLiteral("  clientType KsbClient_unk")},
        {"001a 00000000 01 fffffffd 0a0b0c", 11, QStringLiteral("\n byteCount: -3")},
        {"0008 00000000 01 00000000 00000000 00000000 00000000 00000000 00 00000000 00 00 00"
         " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 fffffff6 00000001",
         6 + 69, QString()},
    };
    for (const Case& c : cases) {
        FrameInput input(hexBytes(c.frame));
        const KsbTranPtr received = ksbReceiveTransaction(input.stream());
        ASSERT_NE(received.transaction(), nullptr) << c.frame;
        EXPECT_EQ(input.position(), c.consumed) << c.frame;
        // The description case has no text to compare, only the position.
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(received.transaction()->describe().contains(c.text)) << c.frame;
        }
    }
    FrameInput minusOne(hexBytes("0003 00000000 ffff"));
    // The text shows such a type as unknown, but the value itself is kept as read.
    EXPECT_EQ(payloadOf<KsbTran_clientType>(ksbReceiveTransaction(minusOne.stream()))->clientType(), -1);
}

TEST(KsbPayloads, AssignTakesOnlyItsOwnClass)
{
    TD_qstring text(QStringLiteral("kept"));
    const TD_qstringlist list({QStringLiteral("other")});
    // Assigning from another class is no error; it leaves the target as it was.
    text.assign(&list);
    EXPECT_EQ(text.str(), QStringLiteral("kept"));
    TD_iccprofile profile;
    const char bytes[] = {1, 2, 3};
    const TD_xmp xmp(ksb::SvXmpData(3, bytes));
    profile.assign(&xmp);
    EXPECT_TRUE(profile.isEmpty()) << "another byte-block class is another class";
    const TD_iccprofile other(ksb::SvICCprofile(3, bytes));
    profile.assign(&other);
    EXPECT_TRUE(profile.block().sharesRecordWith(other.block())) << "record payloads share the record";
}

// The fuzz target's seeds are the golden frames; with
// SORVANE_WRITE_BRIDGE_SEEDS naming a folder the test writes them there.
TEST(KsbPayloads, StoredSeedsAreTheGoldenFrames)
{
    const QString out = qEnvironmentVariable("SORVANE_WRITE_BRIDGE_SEEDS");
    // Without the variable the test reads the stored seeds in the source tree and writes nothing.
    const QString folder = out.isEmpty() ? QStringLiteral(SORVANE_SOURCE_DIR "/fuzz/corpus/bridge_frame") : out;
    for (const GoldenFrame& golden : goldenFrames()) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(golden.name));
        if (!out.isEmpty()) {
            // The folder must exist already, since opening a file does not create it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(goldenFrameBytes(golden));
            // Nothing is compared in this mode, as the file has just been written from the same
            // bytes.
            continue;
        }
        // A golden case without a stored file fails here, so a new case or a changed layout needs
        // the seeds written again.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        EXPECT_EQ(file.readAll(), goldenFrameBytes(golden)) << golden.name;
    }
}
