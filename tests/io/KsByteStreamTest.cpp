/*
 * Checks KsByteStream's encoding, buffering, positioning and error texts, mostly on top of a
 * ScriptedDevice that keeps the bytes in memory, counts calls and can shorten reads or fail
 * writes. Puts collect in the stream's buffer and reach the device on a flush or when the buffer
 * runs over, while gets are served from a window read ahead. Many checks therefore compare the
 * stream's position with the device's. Streams start in byte order 1, which is little-endian;
 * order 0 is big-endian.
 */
#include "io/KsByteOrderSaver.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryStream.h"
#include "io/KsStreamPositionSaver.h"

#include "core/KsEx.h"
#include "TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Bytes written by one action on a fresh stream in the given order.
QByteArray encode(int order, const std::function<void(KsByteStream&)>& put)
{
    ScriptedDevice device;
    {
        KsByteStream stream(&device);
        stream.setByteOrder(order);
        put(stream);
        // The bytes put so far may still be in the buffer, so they are flushed to the device
        // before the stream lets go of it.
        stream.flush(false);
        stream.detach();
    }
    return device.data;
}

// Expects a KsEx with exactly this text. No exception is a failure, and an exception of another
// type is not caught here.
template <typename F> void expectThrowsText(F&& action, const char* text)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const KsEx& e) {
        EXPECT_EQ(QString(text), e.message());
    }
}

} // namespace

TEST(KsByteStream, TypedValuesInBothByteOrders)
{
    // Each row is written and read back in both orders. Texts carry a 32-bit byte count that
    // includes a closing zero, so "ab" is stored with count 3, and the two-byte letter in "utf8
    // text" also gives 3. A null C text has count 0 and no zero byte. Byte arrays have a count but
    // no closing zero. The order affects the count, never the characters. The "junk" in the byte
    // array rows shows that reading replaces the old content.
    struct Case {
        const char* name;
        std::function<void(KsByteStream&)> put;
        std::function<bool(KsByteStream&)> getMatches;
        const char* little;
        const char* big;
    } cases[] = {
        {"u8", [](KsByteStream& s) { s.putUInt8(0xA5); }, [](KsByteStream& s) { return s.getUInt8() == 0xA5; }, "a5", "a5"},
        {"i8", [](KsByteStream& s) { s.putInt8(-2); }, [](KsByteStream& s) { return s.getInt8() == -2; }, "fe", "fe"},
        {"u16", [](KsByteStream& s) { s.putUInt16(0x0102); }, [](KsByteStream& s) { return s.getUInt16() == 0x0102; }, "0201", "0102"},
        {"i16", [](KsByteStream& s) { s.putInt16(-2); }, [](KsByteStream& s) { return s.getInt16() == -2; }, "feff", "fffe"},
        {"u32", [](KsByteStream& s) { s.putUInt32(0x01020304); }, [](KsByteStream& s) { return s.getUInt32() == 0x01020304u; }, "04030201", "01020304"},
        {"i32", [](KsByteStream& s) { s.putInt32(-2); }, [](KsByteStream& s) { return s.getInt32() == -2; }, "feffffff", "fffffffe"},
        {"u64", [](KsByteStream& s) { s.putUInt64(0x0102030405060708ull); }, [](KsByteStream& s) { return s.getUInt64() == 0x0102030405060708ull; }, "0807060504030201", "0102030405060708"},
        {"i64", [](KsByteStream& s) { s.putInt64(-2); }, [](KsByteStream& s) { return s.getInt64() == -2; }, "feffffffffffffff", "fffffffffffffffe"},
        {"f32", [](KsByteStream& s) { s.putFloat32(1.5f); }, [](KsByteStream& s) { return s.getFloat32() == 1.5f; }, "0000c03f", "3fc00000"},
        {"f64", [](KsByteStream& s) { s.putFloat64(-2.0); }, [](KsByteStream& s) { return s.getFloat64() == -2.0; }, "00000000000000c0", "c000000000000000"},
        {"bool", [](KsByteStream& s) { s << true << false; }, [](KsByteStream& s) { bool a, b; s >> a >> b; return a && !b; }, "0100", "0100"},
        {"text", [](KsByteStream& s) { s.putString("ab"); }, [](KsByteStream& s) { return s.getString() == "ab"; }, "03000000616200", "00000003616200"},
        {"empty text", [](KsByteStream& s) { s.putString(""); }, [](KsByteStream& s) { return s.getString().isEmpty(); }, "00000000", "00000000"},
        {"utf8 text", [](KsByteStream& s) { s.putString(QString::fromUtf8("\xC3\xA9")); }, [](KsByteStream& s) { return s.getString() == QString::fromUtf8("\xC3\xA9"); }, "03000000c3a900", "00000003c3a900"},
        {"C text", [](KsByteStream& s) { s.putCString("ab"); }, [](KsByteStream& s) { return s.getString() == "ab"; }, "03000000616200", "00000003616200"},
        {"empty C text", [](KsByteStream& s) { s.putCString(""); }, [](KsByteStream& s) { return s.getString().isEmpty(); }, "0100000000", "0000000100"},
        {"null C text", [](KsByteStream& s) { s.putCString(nullptr); }, [](KsByteStream& s) { return s.getString().isEmpty(); }, "00000000", "00000000"},
        {"bytes", [](KsByteStream& s) { s.putByteArray(QByteArray("\x00\xff", 2)); }, [](KsByteStream& s) { QByteArray b("junk"); s.getByteArray(b); return b == QByteArray("\x00\xff", 2); }, "0200000000ff", "0000000200ff"},
        {"no bytes", [](KsByteStream& s) { s.putByteArray(QByteArray()); }, [](KsByteStream& s) { QByteArray b("junk"); s.getByteArray(b); return b.isEmpty(); }, "00000000", "00000000"},
    };
    for (const auto& c : cases) {
        for (int order : {1, 0}) {
            const QByteArray bytes = encode(order, c.put);
            // Compared as hex text so that a failure prints readable bytes.
            EXPECT_EQ(hex(order == 1 ? c.little : c.big).toHex(), bytes.toHex()) << c.name << " order " << order;
            ScriptedDevice device(bytes);
            KsByteStream stream(&device);
            stream.setByteOrder(order);
            EXPECT_TRUE(c.getMatches(stream)) << c.name << " order " << order;
            // Shows that the get consumed exactly what the put wrote.
            EXPECT_TRUE(stream.atEnd()) << c.name;
        }
    }
}

TEST(KsByteStream, DatesAndTimesAreUInt32Fields)
{
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 4, 5, 678));
    const QByteArray little = encode(1, [&](KsByteStream& s) { s << when; });
    // Seven fields of four bytes: year 2024 is 0x7E8, then month 2, day 29 (0x1D), hour 13, minute
    // 4, second 5 and 678 milliseconds (0x2A6).
    EXPECT_EQ(hex("e8070000" "02000000" "1d000000" "0d000000" "04000000" "05000000" "a6020000"), little);
    // A date followed by a time has the same layout as the combined value, so the two forms can be
    // mixed.
    const QByteArray big = encode(0, [&](KsByteStream& s) { s.putDate(when.date()); s.putTime(when.time()); });
    EXPECT_EQ(hex("000007e8" "00000002" "0000001d" "0000000d" "00000004" "00000005" "000002a6"), big);

    // Two copies: the first is read as one combined value, the second as a separate date and time.
    ScriptedDevice device(little + little);
    KsByteStream stream(&device);
    EXPECT_EQ(when, stream.getDateTime());
    EXPECT_EQ(when.date(), stream.getDate());
    EXPECT_EQ(when.time(), stream.getTime());
}

TEST(KsByteStream, ArraysMatchSinglePutsAndBypassTheBufferWhenUnswapped)
{
    // 2049 values take 8196 bytes, just more than the 8192 bytes around which the boundary tests
    // below are built.
    std::vector<uint32_t> values(2049);
    // Up to 255 the four bytes of a value are equal and hide a wrong order. From 256 on they
    // differ: 256 wraps to 0x01010100.
    for (uint32_t i = 0; i < values.size(); ++i)
        values[i] = i * 0x01010101u;
    for (int order : {1, 0}) {
        const QByteArray single = encode(order, [&](KsByteStream& s) {
            for (uint32_t v : values)
                s.putUInt32(v);
        });
        ScriptedDevice device;
        KsByteStream stream(&device);
        stream.setByteOrder(order);
        // Leaves one byte pending, so the array must neither overtake it nor start at the
        // beginning of the buffer.
        stream.putUInt8(7);
        stream.putUInt32Array(values.data(), uint32_t(values.size()));
        // Order 1 sends the pending byte, then the whole array in one piece.
        EXPECT_EQ(order == 1 ? 2 : 1, device.writes) << order;
        // In order 0 the swapped values go through the buffer, which has spilled once by now; the
        // rest arrives only with this flush.
        stream.flush(false);
        EXPECT_EQ(single, device.data.mid(1)) << order;

        stream.rewind();
        EXPECT_EQ(7, stream.getUInt8());
        std::vector<uint32_t> back(values.size());
        stream.getUInt32Array(back.data(), uint32_t(back.size()));
        EXPECT_EQ(values, back) << order;
        stream.detach();
    }

    const double doubles[] = {1.0, -0.5, 1e300};
    const QByteArray bytes = encode(0, [&](KsByteStream& s) { s.putFloat64Array(doubles, 3); });
    ScriptedDevice device(bytes);
    KsByteStream stream(&device);
    // Order 0 puts the doubles through the swapping path in both directions.
    stream.setByteOrder(0);
    double back[3];
    stream.getFloat64Array(back, 3);
    EXPECT_EQ(std::vector<double>(doubles, doubles + 3), std::vector<double>(back, back + 3));
}

TEST(KsByteStream, WriteAndReadAcrossTheBufferBoundary)
{
    // One below, at and above the buffer size, and a length that needs more than two buffers.
    for (uint32_t length : {8191u, 8192u, 8193u, 20000u}) {
        QByteArray block(int(length), '\0');
        // The pattern repeats only after 256 bytes, so a block shifted by a few bytes would not
        // match.
        for (uint32_t i = 0; i < length; ++i)
            block[int(i)] = char(i * 7);
        ScriptedDevice device;
        KsByteStream stream(&device);
        stream.putUInt16(0xBEEF);
        stream.write(block.constData(), length);
        // The position includes bytes that are still buffered, counted from the two bytes put
        // first.
        EXPECT_EQ(int64_t(length) + 2, stream.tell()) << length;
        stream.putUInt8(1);
        stream.flush(false);
        EXPECT_EQ(int(length) + 3, device.data.size()) << length;
        EXPECT_EQ(block, device.data.mid(2, int(length))) << length;

        stream.seek(2);
        QByteArray back(int(length), '\0');
        stream.read(back.data(), length);
        EXPECT_EQ(block, back) << length;
        EXPECT_EQ(int64_t(length) + 2, stream.tell()) << length;
        EXPECT_EQ(1, stream.getUInt8());
        stream.detach();
    }
}

TEST(KsByteStream, ValuesStraddlingRefillsAndOneByteReads)
{
    // A value split over two refills, and a device giving one byte a read.
    QByteArray bytes(8190, 'x');
    // The value starts at offset 8190, so a first refill of 8192 bytes holds just two of its eight
    // bytes.
    bytes += hex("0807060504030201");
    // The first chunk size is in effect no limit; the second makes the device hand over one byte
    // per read.
    for (uint32_t chunk : {0xFFFFFFFFu, 1u}) {
        ScriptedDevice device(bytes);
        device.chunk = chunk;
        KsByteStream stream(&device);
        QByteArray skip(8190, '\0');
        stream.read(skip.data(), 8190);
        EXPECT_EQ(0x0102030405060708ull, stream.getUInt64()) << chunk;
        EXPECT_TRUE(stream.atEnd());
    }
}

TEST(KsByteStream, EndOfDataErrors)
{
    ScriptedDevice device(hex("010203"));
    KsByteStream stream(&device);
    // Three bytes cannot fill a 32-bit value. The get must fail without consuming them, as the
    // next two gets prove.
    expectThrowsText([&] { stream.getUInt32(); }, "Unexpected end of file");
    EXPECT_EQ(0x0201, stream.getUInt16());   // the failed get kept the bytes
    EXPECT_EQ(3, stream.getUInt8());
    EXPECT_TRUE(stream.atEnd());
    // Asked twice because testing for the end must not change the result.
    EXPECT_TRUE(stream.atEnd());

    stream.rewind();
    QByteArray big(9000, '\0');
    // A request larger than the buffer reports "end of input", whereas the short one below reports
    // "end of file".
    expectThrowsText([&] { stream.read(big.data(), 9000); }, "Unexpected end of input");
    stream.rewind();
    expectThrowsText([&] { stream.read(big.data(), 4); }, "Unexpected end of file");

    stream.rewind();
    char buffer[8];
    // Running out of data is no error here; the count tells how much arrived.
    EXPECT_EQ(3u, stream.readAtMost(buffer, 8));

    device.failWrites = true;
    stream.seek(0);
    stream.putUInt8(1);
    // The put only fills the buffer, so a device that cannot write is noticed at the flush.
    expectThrowsText([&] { stream.flush(false); }, "Unexpected end of output");
}

TEST(KsByteStream, WriteAfterReadNeedsFlushOrSeek)
{
    ScriptedDevice device(hex("0102030405060708"));
    KsByteStream stream(&device);
    // This get reads all eight bytes ahead. The stream stands at 1 but the device at 8, so a put
    // now would land in the wrong place and is refused.
    EXPECT_EQ(1, stream.getUInt8());
    const char* refused = "Write without intervening flush/seek to discard unread data";
    expectThrowsText([&] { stream.putUInt8(9); }, refused);
    expectThrowsText([&] { stream.write("a", 1); }, refused);

    stream.seek(4);   // inside the buffered window: still unread bytes
    EXPECT_EQ(8, device.position) << "a seek in the window leaves the device alone";
    expectThrowsText([&] { stream.putUInt8(9); }, refused);

    stream.flush(false);   // drops the buffer; the device stands after it
    stream.putUInt8(0xAA);
    // The device stood at 8 when the buffer was dropped, so the byte put there ends at 9.
    EXPECT_EQ(9, stream.tell());
    // The pending 0xAA must reach offset 8 before the device moves, which the final bytes confirm.
    stream.seek(2);        // outside the (now empty) window
    stream.putUInt8(0xBB);
    stream.flush(false);
    EXPECT_EQ(hex("0102bb0405060708aa"), device.data);

    // Reading everything and then putting appends without an error.
    stream.rewind();
    // Once the window is used up, stream and device stand at the same offset and no unread data
    // can be lost.
    while (!stream.atEnd())
        stream.getUInt8();
    stream.putUInt8(0xCC);
    stream.flush(false);
    EXPECT_EQ(hex("0102bb0405060708aacc"), device.data);
    stream.detach();
}

TEST(KsByteStream, SeekWindowAndTell)
{
    QByteArray bytes(100, '\0');
    for (int i = 0; i < 100; ++i)
        bytes[i] = char(i);
    ScriptedDevice device(bytes);
    KsByteStream stream(&device);
    stream.getUInt32();
    EXPECT_EQ(4, stream.tell());
    // The first get has buffered the 100 bytes, so seeks to offsets 0 to 99 need no call to the
    // device.
    const int seeks = device.seeks;
    stream.seek(99);
    EXPECT_EQ(seeks, device.seeks);
    EXPECT_EQ(99, stream.getUInt8());
    stream.seek(0);
    EXPECT_EQ(seeks, device.seeks);
    stream.seek(100);   // the device position itself goes to the device
    EXPECT_EQ(seeks + 1, device.seeks);
    EXPECT_TRUE(stream.atEnd());

    stream.putUInt32(5);
    EXPECT_EQ(104, stream.tell());
    EXPECT_EQ(100u, device.position) << "pending output is still buffered";
    // The third byte is 2, not 7. A mismatch returns false and does not throw.
    EXPECT_FALSE(stream.matchesAt(0, "\x00\x01\x07", 3));
    // Offsets 98 and 99 hold 0x62 and 0x63, and offset 100 is the low byte of the 5 just put, so
    // pending output takes part in the comparison.
    EXPECT_TRUE(stream.matchesAt(98, "\x62\x63\x05", 3));
    // Three bytes from 102 would end at 105, one past the 104 that exist.
    expectThrowsText([&] { stream.matchesAt(102, "\x00\x00\x00", 3); }, "Unexpected end of file");
    // Without a length the text is compared up to its closing zero.
    EXPECT_TRUE(stream.matchesAt(1, "\x01\x02"));
    stream.detach();
}

TEST(KsByteStream, ClosedStreamAndSizeErrors)
{
    const char* notOpen = "I/O stream not open";
    KsByteStream stream;
    expectThrowsText([&] { stream.getUInt8(); }, notOpen);
    expectThrowsText([&] { stream.seek(0); }, notOpen);
    expectThrowsText([&] { stream.tell(); }, notOpen);
    expectThrowsText([&] { stream.write("x", 1); }, notOpen);
    uint32_t v = 0;
    expectThrowsText([&] { stream.putUInt32Array(&v, 1); }, notOpen);
    expectThrowsText([&] { stream.size(); }, "size() not supported for this stream type");
    stream.putUInt8(1);   // a closed stream fills its buffer ...
    expectThrowsText([&] { stream.flush(false); }, notOpen);   // ... and fails on write-out
    // With a byte still pending, the error differs from that of the first size() call above.
    expectThrowsText([&] { stream.size(); }, notOpen);

    ScriptedDevice device;
    stream.attach(&device);   // attaching drops what was put before
    stream.flush(false);
    EXPECT_TRUE(device.data.isEmpty());
    expectThrowsText([&] { stream.size(); }, "size() not supported for this stream type");
    stream.close();
    // Closing the stream also closes the device it was attached to.
    EXPECT_EQ(1, device.closes);
    EXPECT_TRUE(stream.isClosed());
}

TEST(KsByteStream, ExplicitCloseReportsAFailedWriteOutAndDestructorOnlyLogs)
{
    ScriptedDevice device;
    device.failWrites = true;
    {
        KsByteStream stream(&device);
        stream.putUInt32(1);
        expectThrowsText([&] { stream.close(); }, "Unexpected end of output");
        EXPECT_FALSE(stream.isClosed()) << "the pending bytes stay buffered";
        EXPECT_EQ(0, device.closes);
    }   // the destructor tries again, logs and does not throw
    EXPECT_EQ(0, device.closes) << "a failed write-out skips the close";
    // One attempt came from close() and one from the destructor; failed writes are counted too.
    EXPECT_EQ(2, device.writes);

    ScriptedDevice good;
    {
        KsByteStream stream(&good);
        stream.putUInt16(0x0102);
    }
    // Leaving the scope is enough to write out the pending bytes and close the device.
    EXPECT_EQ(hex("0201"), good.data);
    EXPECT_EQ(1, good.closes);
}

TEST(KsByteStream, LengthsOfTextsAndBlocksAreChecked)
{
    // A count far beyond the data must fail before anything is allocated.
    const QByteArray forged = hex("f0ffffff") + "abc";
    for (bool known : {true, false}) {
        KsMemoryStream memory(const_cast<char*>(forged.constData()), uint32_t(forged.size()));
        ScriptedDevice socket(forged);
        KsByteStream streamOverSocket(&socket);
        // The same forged count is tried on a stream that knows its size and on one that does not;
        // both must refuse it.
        KsByteStream& stream = known ? static_cast<KsByteStream&>(memory) : streamOverSocket;
        try {
            QByteArray out;
            stream.getByteArray(out);
            ADD_FAILURE() << "forged length accepted";
        } catch (const KsEx& e) {
            EXPECT_TRUE(e.message().startsWith("Length 4294967280 of a text or byte block")) << e.message().toStdString();
        }
        streamOverSocket.detach();
    }

    // Within the limit but past the data: the memory stream knows at once,
    // the socket reads what arrives and then runs dry.
    const QByteArray shortText = hex("00001000") + "abc";
    KsMemoryStream memory(const_cast<char*>(shortText.constData()), uint32_t(shortText.size()));
    memory.setByteOrder(0);
    try {
        memory.getString();
        ADD_FAILURE() << "length past the data accepted";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains("exceeds the 3 bytes left")) << e.message().toStdString();
    }
    ScriptedDevice socket(shortText);
    // Two bytes per read, so the count itself arrives in pieces.
    socket.chunk = 2;
    KsByteStream stream(&socket);
    stream.setByteOrder(0);
    expectThrowsText([&] { stream.getString(); }, "Unexpected end of file");
    stream.detach();

    // A real block longer than one chunk of unknown length arrives whole.
    QByteArray payload(3 << 20, 'p');
    // A single different byte shows if a part of the 3 MiB block were repeated, lost or misplaced.
    payload[12345] = 'q';
    const QByteArray framed = encode(1, [&](KsByteStream& s) { s.putByteArray(payload); });
    ScriptedDevice socket2(framed);
    KsByteStream stream2(&socket2);
    QByteArray back;
    stream2.getByteArray(back);
    EXPECT_EQ(payload, back);
    stream2.detach();
}

TEST(KsByteStream, SaversRestorePositionAndOrder)
{
    ScriptedDevice device(hex("0102030405060708"));
    KsByteStream stream(&device);
    // Moves to offset 2, the position that the saver then has to bring back.
    stream.getUInt16();
    {
        KsStreamPositionSaver position(stream);
        stream.seek(6);
        stream.getUInt16();
        position.restore();
        EXPECT_EQ(2, stream.tell());
        // Moves away again after the explicit restore; the saver's destructor must not pull the
        // stream back to 2.
        stream.seek(5);
    }
    EXPECT_EQ(5, stream.tell()) << "a second restore does nothing";

    try {
        KsByteOrderSaver order(stream);
        stream.setByteOrder(0);
        stream.seek(0);
        EXPECT_EQ(0x0102, stream.getUInt16());
        // Leaves the block by an exception, so that the order can only be restored by the saver's
        // destructor.
        throw KsEx("thrown between");
    } catch (const KsEx&) {
    }
    EXPECT_EQ(1, stream.byteOrder());
    // The order saver leaves the position alone: the stream stands at 2 after the last get, and
    // bytes 03 04 read as 0x0403 in order 1.
    EXPECT_EQ(0x0403, stream.getUInt16());
    stream.detach();
}
