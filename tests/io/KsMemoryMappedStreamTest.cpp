/*
 * Checks a byte stream over a mapped file or a caller's memory: its bounds, both byte orders, and
 * the switch to a file stream when mapping fails. Gets and puts share one position, so most
 * expectations depend on the calls before them. Byte order 1 is little-endian and 0 is big-endian.
 */
#include "io/KsFileStream.h"
#include "io/KsMemoryMappedStream.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "support/ExceptionMessage.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The file is closed when the local QFile goes out of scope, so the content is written out before
// a test maps it.
QString makeFile(const QTemporaryDir& dir, const char* name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

TEST(KsMemoryMappedStream, MappedFileBoundsAndPuts)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "ten.bin", QByteArray::fromHex("00010203040506070809"));
    {
        KsMemoryMappedStream stream(path, true);
        ASSERT_FALSE(stream.isClosed());
        EXPECT_EQ(10, stream.size());
        // The position may stand at the size itself, 10, which is the end; 11 is refused.
        stream.seek(10);
        EXPECT_TRUE(stream.atEnd());
        EXPECT_EQ(QString("Attempt to seek past end of memory mapped stream"), messageOf([&] { stream.seek(11); }));
        EXPECT_EQ(QString("Attempt to seek past end of memory mapped stream"), messageOf([&] { stream.seek(-1); }));
        stream.seek(7);
        EXPECT_EQ(QString("Attempt to read past end of stream"), messageOf([&] { stream.getUInt32(); }));
        char out[8];
        // The refused four-byte read did not move the position, so the three bytes from 7 to 9 are
        // still there.
        EXPECT_EQ(3u, stream.readAtMost(out, 8));
        stream.seek(0);
        EXPECT_EQ(0x03020100u, stream.getUInt32());
        EXPECT_EQ(QString("Attempt to write to a read-only memory mapped stream"), messageOf([&] { stream.putUInt8(1); }));
        EXPECT_EQ(QString("attach(dev) not supported for this stream type"), messageOf([&] { stream.attach(nullptr); }));
    }
    {
        KsMemoryMappedStream stream(path, false);
        stream.setByteOrder(0);
        stream.seek(2);
        // Written big-endian, the value puts AA at offset 2 and BB at 3; the next get carries on
        // at 4.
        stream.putUInt16(0xAABB);
        EXPECT_EQ(0x0405, stream.getUInt16());
        // The comma operator guarantees that the seek happens before the read.
        EXPECT_EQ(0x06070809u, (stream.seek(6), stream.getUInt32()));
        stream.close();
        EXPECT_TRUE(stream.isClosed());
        EXPECT_EQ(QString("Stream not open"), messageOf([&] { stream.getUInt8(); }));
        EXPECT_EQ(QString("Stream not open"), messageOf([&] { stream.putUInt8(0); }));
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(QByteArray::fromHex("0001aabb040506070809"), file.readAll());
}

TEST(KsMemoryMappedStream, CallersRangeInBothOrders)
{
    unsigned char bytes[8] = {0};
    KsMemoryMappedStream stream;
    EXPECT_TRUE(stream.isClosed());
    stream.setBuffer(bytes, 8);
    // The first put is little-endian and gives 4, 3, 2, 1; the second is big-endian and gives 1,
    // 2, 3, 4. That fills all eight bytes, so a third has no room.
    stream.putUInt32(0x01020304);
    stream.setByteOrder(0);
    stream.putUInt32(0x01020304);
    EXPECT_EQ(QString("Attempt to write past end of stream"), messageOf([&] { stream.putUInt32(5); }));
    const unsigned char expected[8] = {4, 3, 2, 1, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 8));

    stream.seek(0);
    EXPECT_EQ(0x04, stream.getUInt8());
    stream.putUInt8(0x33);   // gets and puts alternate freely
    // The put replaced offset 1, so this reads 02 01 from offsets 2 and 3, still big-endian.
    EXPECT_EQ(0x0201, stream.getUInt16());
    EXPECT_EQ(0x33, bytes[1]);

    // Inherited forms work through the overrides.
    stream.seek(4);
    EXPECT_EQ(0x01020304, stream.getInt32());
    EXPECT_TRUE(stream.matchesAt(4, "\x01\x02"));
    // Attaching a range puts the byte order back to little-endian, which the forged length below
    // relies on: FF FF 00 00 reads as 65535, with two bytes left.
    stream.setBuffer(bytes, 8);
    EXPECT_EQ(1, stream.byteOrder());

    // A forged text length is refused against the bytes left.
    unsigned char forged[] = {0xFF, 0xFF, 0x00, 0x00, 'a', 0};
    stream.setBuffer(forged, sizeof forged);
    EXPECT_TRUE(messageOf([&] { stream.getString(); }).startsWith("Length 65535 of a text or byte block in a memory range"));
}

TEST(KsMemoryMappedStream, OpenReadStreamFallsBackToAFileStream)
{
    QTemporaryDir dir;
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop.
    const QString mapped = makeFile(dir, "data.bin", QByteArray("\x2A\x00\x00\x00", 4));
    std::unique_ptr<KsByteStream> stream(ksOpenReadStream(mapped, true));
    EXPECT_NE(nullptr, dynamic_cast<KsMemoryMappedStream*>(stream.get()));
    EXPECT_EQ(42u, stream->getUInt32());

    // An empty file cannot be mapped: a file stream reads it instead, and
    // only the first three such failures of the process are logged.
    const QString empty = makeFile(dir, "empty.bin", QByteArray());
    // Emptying the log leaves only the lines of the five opens below to be counted.
    KsMessageLog::clear();
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<KsByteStream> fallback(ksOpenReadStream(empty, true));
        auto* file = dynamic_cast<KsFileStream*>(fallback.get());
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(empty, file->fileName());
        EXPECT_TRUE(fallback->atEnd());
    }
    EXPECT_EQ(3, KsMessageLog::toHtml().count("Memory map failed for file"));

    const QString missing = dir.filePath("missing.bin");
    // The caller owns the returned stream, so the lambda deletes it in case the open succeeds
    // after all.
    EXPECT_TRUE(messageOf([&] { delete ksOpenReadStream(missing, true); }).startsWith("Error opening " + missing));
}
