/*
 * Tests the file and memory devices and the buffered streams on top of them. A put collects bytes
 * in the stream, and a flush, a close or the destructor hands them to the device, so write errors
 * show up at that later point and not at the put. The memory cases separate a buffer the device
 * owns and may grow from one the caller lends, which keeps its size.
 */
#include "io/KsFileDevice.h"
#include "io/KsFileStream.h"
#include "io/KsMemoryDevice.h"
#include "io/KsMemoryStream.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "support/ExceptionMessage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(KsFileDevice, FreshDeviceAndFailedOpen)
{
    KsFileDevice device;
    EXPECT_EQ(QString("[No file]"), device.fileName());
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(QString("KsFileDevice::size: File not open"), messageOf([&] { device.size(); }));

    const QString missing = "/nonexistent-sorvane/none.bin";
    EXPECT_EQ(QString("Error opening %1: %2").arg(missing, ksErrorText(ENOENT)),
              messageOf([&] { device.open(missing, KsFileDevice::ReadOnly); }));
    // The name is kept after a failed open, so later messages can still tell which file was meant.
    EXPECT_EQ(missing, device.fileName());
    EXPECT_FALSE(device.isOpen());
}

TEST(KsFileStream, WritesReadsAndKeepsContentUnlessTruncated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    {
        KsFileStream out;
        out.open(path, 0x8302);   // read and write, create, truncate
        EXPECT_TRUE(out.isOpen());
        out << uint32_t(0x11223344) << QString("name") << 2.5;
        // The size is right before any flush: 4 bytes for the integer, 8 for the double and 9 for
        // the string.
        EXPECT_EQ(21, out.size());
        out.close();
        EXPECT_FALSE(out.isOpen());
    }
    {
        KsFileStream in;
        in.open(path, 0x8020);   // read only, sequential
        EXPECT_EQ(0x11223344u, in.getUInt32());
        EXPECT_EQ(QString("name"), in.getString());
        EXPECT_EQ(2.5, in.getFloat64());
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(QString("Error writing %1: %2").arg(path, ksErrorText(EBADF)),
                  messageOf([&] { in.putUInt8(1); in.flush(true); }));
    }
    {
        KsFileStream keep;
        keep.open(path, 0x8102);   // create without truncating keeps the content
        EXPECT_EQ(21, keep.size());
        // Opening puts the position at the start, so without this seek the new byte would replace
        // the first one instead of making the size 22.
        keep.seek(21);
        keep.putUInt8(9);
    }   // closing on destruction writes the pending byte
    KsFileStream in;
    in.open(path, 0);
    EXPECT_EQ(22, in.size());
    in.seek(21);
    EXPECT_EQ(9, in.getUInt8());
}

TEST(KsFileStream, FullDiskShowsOnExplicitClose)
{
    KsFileStream out;
    try {
        out.open("/dev/full", KsFileDevice::WriteOnly);
    } catch (const KsEx& e) {
        GTEST_SKIP() << "no /dev/full here: " << e.message().toStdString();
    }
    // The four bytes fit in the stream's buffer, so this call succeeds and the full disk is met
    // only by the write inside close.
    out.putUInt32(1);
    EXPECT_EQ(QString("Error writing /dev/full: %1").arg(ksErrorText(ENOSPC)), messageOf([&] { out.close(); }));
}

TEST(KsMemoryDevice, GrowsByPowersOfTwoBeforeTheCapacityIsReached)
{
    KsMemoryDevice device(16);
    char bytes[1024] = {0};
    device.writeAtMost(bytes, 10);
    EXPECT_EQ(16u, device.capacity());
    // 10 + 6 = 16 only reaches the capacity, yet the device grows already, and to 1024, not 32. In
    // the same way a write ending at 1024 leads to 2048.
    device.writeAtMost(bytes, 6);
    EXPECT_EQ(1024u, device.capacity());
    EXPECT_EQ(16u, device.size());
    device.seek(0);
    device.writeAtMost(bytes, 1024);
    EXPECT_EQ(2048u, device.capacity());

    device.seek(0);
    device.writeAtMost("abcdefghij", 10);
    device.clear();
    device.seek(100);
    char in[4];
    device.writeAtMost("zz", 2);   // a gap is left zeroed
    device.seek(50);
    EXPECT_EQ(4u, device.readAtMost(in, 4));
    EXPECT_EQ(0, std::memcmp(in, "\0\0\0\0", 4));

    KsMemoryDevice small(16);
    small.writeAtMost("0123456789", 10);
    // Seeking past the end is allowed and changes no size by itself: a read there gives 0 bytes,
    // and the write of 4 makes the size 100 + 4.
    small.seek(100);
    EXPECT_EQ(0u, small.readAtMost(in, 4));
    small.writeAtMost("wxyz", 4);
    EXPECT_EQ(104u, small.size());

    small.close();
    EXPECT_EQ(nullptr, small.data());
    EXPECT_EQ(2u, small.writeAtMost("ok", 2)) << "an owned device grows a new buffer";
}

TEST(KsMemoryDevice, SharedBufferIsNeverResized)
{
    char caller[8] = {0};
    KsMemoryDevice device(caller, 8);
    EXPECT_EQ(7u, device.writeAtMost("1234567", 7));
    EXPECT_EQ(0, std::memcmp(caller, "1234567", 7));
    device.seek(0);
    // Eight bytes would just fit, but a write that reaches the capacity asks for growth, which a
    // lent buffer refuses. Seven is the most this one takes.
    EXPECT_EQ(QString("KsMemoryDevice: Attempt to resize shared buffer"),
              messageOf([&] { device.writeAtMost("12345678", 8); }));
    device.close();
    // Closing does not turn a lent device into an owning one, so a write still fails instead of
    // allocating.
    EXPECT_FALSE(messageOf([&] { device.writeAtMost("1", 1); }).isEmpty());
}

TEST(KsMemoryStream, BuildsAndReadsSerialisations)
{
    KsMemoryStream out(1024);
    out.putUInt32(0x01020304);
    EXPECT_EQ(4, out.size());
    // Without a call to setByteOrder the low byte comes first.
    EXPECT_EQ(0, std::memcmp(out.data(), "\x04\x03\x02\x01", 4));
    out.clear();
    out.putUInt16(0xAABB);
    EXPECT_EQ(2, out.size());
    EXPECT_EQ(0, std::memcmp(out.data(), "\xBB\xAA", 2));

    unsigned char six[] = {1, 2, 3, 4, 5, 6};
    KsMemoryStream in(six, 6);
    EXPECT_EQ(0x0201, in.getUInt16());
    EXPECT_EQ(0x06050403u, in.getUInt32());
    EXPECT_EQ(QString("Unexpected end of file"), messageOf([&] { in.getUInt8(); }));

    unsigned char other[] = {7, 8};
    // The new buffer is read from its start, although the old one had been read to its end; the
    // flush must not skip any of it.
    in.setBuffer(other, 2);
    in.flush(false);
    EXPECT_EQ(0x0807, in.getUInt16());

    // A borrowed buffer stays borrowed: puts land in it, growth is refused.
    unsigned char target[4] = {0};
    KsMemoryStream inPlace(target, 4);
    inPlace.putUInt16(0x0102);
    inPlace.flush(false);
    EXPECT_EQ(0x02, target[0]);
    EXPECT_EQ(0x01, target[1]);
    // This put only fills the stream's buffer. The flush below would end at byte 4, the capacity,
    // and is refused.
    inPlace.putUInt16(0x0304);
    EXPECT_EQ(QString("KsMemoryDevice: Attempt to resize shared buffer"), messageOf([&] { inPlace.flush(false); }));
}
