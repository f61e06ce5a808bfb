/*
 * Checks the tagged object format from both ends: exact bytes from KsTaggedWriter, values read
 * back through KsTaggedReader, and errors for damaged input. An object is a four-byte header with
 * version and type id, then items of tag, type and payload, and an end marker that the writer adds
 * when it is destroyed. The helper written turns a set of put calls into bytes, and readAll turns
 * bytes into short texts such as "1:11=-7" that whole objects can be compared by. Memory streams
 * refer to the caller's bytes, so those arrays must outlive the streams.
 */
#include "core/KsEx.h"
#include "io/KsFileDevice.h"
#include "io/KsFileStream.h"
#include "io/KsGUIDTagged.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Memory streams read a caller's bytes in place; these tests never write
// through them.
void* overBytes(const char* bytes)
{
    return const_cast<char*>(bytes);
}

// Returns a deep copy, so the bytes stay valid after the stream is gone.
QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

// Drops the spaces, so that expected bytes can be written in groups by field.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Builds one complete object of version 1 from the given put calls. An exception thrown by a call
// passes on to the caller, which the failure tests use.
QByteArray written(const std::function<void(KsTaggedWriter&)>& items, uint32_t typeId = 10001)
{
    KsMemoryStream stream(1024);
    {
        // The inner block destroys the writer before the bytes are taken; otherwise the end marker
        // would be missing from them.
        KsTaggedWriter writer(stream, typeId, 1);
        items(writer);
    }
    return bytesOf(stream);
}

void writeRect(KsTaggedWriter& w)
{
    // The count announced here has to match the number of values put before finishArray, which
    // throws if they differ.
    w.beginInt32Array(1, 4);
    for (int v : {1, 2, 3, 4})
        w.putArrayInt32(v);
    w.finishArray();
}

// Returns the text of the KsEx that the action throws, or a fixed text if it succeeds. Other
// exceptions pass through and fail the test, so damaged data may not surface as anything but a
// KsEx.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QStringLiteral("(no exception)");
}

// Reads every item of an object and describes them; nested objects are
// read recursively with the given type id.
QStringList readAll(KsByteStream& stream, uint32_t typeId)
{
    QStringList items;
    KsTaggedReader reader(stream, typeId, QStringLiteral("Test"));
    // Ends at the end marker or where the data stops between two items; a stop inside an item
    // throws.
    while (reader.next()) {
        QString item = QStringLiteral("%1:%2").arg(reader.tag()).arg(reader.type());
        // Types without a case here, such as the marker 10 and the half-float array 25, are listed
        // by tag and type alone. Their payload is left unread, and the following next() has to
        // step over it.
        switch (reader.type()) {
        case 11: item += QStringLiteral("=%1").arg(reader.getInt32()); break;
        case 17: item += QLatin1Char('=') + reader.getString(); break;
        case 21: item += QStringLiteral("=%1").arg(reader.getInt32ArraySize()); break;
        case 23: item += QStringLiteral("=%1").arg(reader.getFloat32ArraySize()); break;
        case 24:
        case 26:
            // Plain (24) and compressed (26) objects are read alike, as getObject hands back a
            // stream of the nested object's bytes in either case. Nested objects at any depth are
            // expected to have type id 20000.
            item += QLatin1Char('{') + readAll(reader.getObject(), 20000).join(QLatin1Char(' ')) + QLatin1Char('}');
            break;
        default: break;
        }
        items << item;
    }
    return items;
}

QStringList readAllFrom(const QByteArray& bytes, uint32_t typeId)
{
    KsMemoryStream stream(overBytes(bytes.constData()), uint32_t(bytes.size()));
    return readAll(stream, typeId);
}

// An object with one of each kind of item, nested and compressed objects
// included.
QByteArray richObject()
{
    KsMemoryStream nested(1024);
    return written([&](KsTaggedWriter& w) {
        w.putInt32(1, -7);
        w.putString(2, QStringLiteral("r\u00e9sum\u00e9"));
        const float values[3] = {1.5f, -2.0f, 0.25f};
        w.putFloat32Array(3, values, 3);
        {
            // The inner writer must be gone before nested is put into the outer object, so that
            // its end marker is part of the bytes.
            KsTaggedWriter inner(nested, 20000, 1);
            inner.putInt32(1, 42);
            writeRect(inner);
        }
        w.putObject(4, nested, false);
        // The same stream goes in twice, so the first put must not use up its contents.
        w.putObject(5, nested, true);
        // Emptying the stream straight away shows that the writer has already taken its bytes and
        // does not refer back to it.
        nested.clear();
        // The items after the nested objects show whether a reader finds its place again behind
        // them.
        w.putFloat16Array(6, values, 3);
        w.putInt32(7, 99);
    });
}

} // namespace

TEST(KsTaggedWriter, RectObjectBytes)
{
    // In order: version 1, type id 10001 (0x2711, low byte first), tag 1, type 21 (0x15), count 4,
    // the four values and the end marker fe ff. That makes 4 + 2 + 2 + 4 + 16 + 2 = 30 bytes.
    EXPECT_EQ(written(writeRect).toHex(' '),
              QByteArray("01 11 27 00 01 00 15 00 04 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 fe ff"));
}

TEST(KsTaggedWriter, ItemEncodings)
{
    // Each text holds the bytes of a single item: tag 9, the type and the payload. A null string
    // is written as length 0, and a marker has no payload at all.
    const struct { std::function<void(KsTaggedWriter&)> put; const char* bytes; } cases[] = {
        {[](KsTaggedWriter& w) { w.putString(9, QString()); }, "0900 1100 00000000"},
        {[](KsTaggedWriter& w) { w.putBool(9, true); }, "0900 1000 01"},
        {[](KsTaggedWriter& w) { w.putMarker(9); }, "0900 0a00"},
        {[](KsTaggedWriter& w) { w.putUInt32(9, 0x01020304u); }, "0900 0c00 04030201"},
        {[](KsTaggedWriter& w) {
             const float v[3] = {1.0f, -0.5f, 0.25f};
             w.putFloat16Array(9, v, 3);
         },
         "0900 1900 03000000 00000047 000000 78f470"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = written(c.put);
        // Cuts off the four header bytes and the two of the end marker, 6 in all, so only the item
        // is compared.
        EXPECT_EQ(bytes.mid(4, bytes.size() - 6).toHex(' '), hex(c.bytes).toHex(' '));
    }
}

TEST(KsTaggedWriter, Failures)
{
    // Four values are announced but three are put, so finishArray throws, and the exception leaves
    // through the writer's destructor.
    EXPECT_EQ(messageOf([] {
                  written([](KsTaggedWriter& w) {
                      w.beginInt32Array(1, 4);
                      for (int v : {1, 2, 3})
                          w.putArrayInt32(v);
                      w.finishArray();
                  });
              }),
              QStringLiteral("KsTaggedWriter: Wrong number of items written for array"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file stream has no block of memory to copy the nested object from, so putObject must
    // refuse it.
    KsFileStream file;
    file.open(dir.filePath(QStringLiteral("nested")), KsFileDevice::ReadWrite | KsFileDevice::Create);
    EXPECT_EQ(messageOf([&] { written([&](KsTaggedWriter& w) { w.putObject(1, file, false); }); }),
              QStringLiteral("KsTaggedWriter::putObject: Argument is not a memory stream."));
}

TEST(KsTaggedWriter, CompressedObjectIsQtCompressedForm)
{
    KsMemoryStream nested(1024);
    { KsTaggedWriter inner(nested, 20000, 1); writeRect(inner); }
    const QByteArray plain = bytesOf(nested);
    const QByteArray bytes = written([&](KsTaggedWriter& w) { w.putObject(1, nested, true); });
    ASSERT_GE(bytes.size(), 16);
    EXPECT_EQ(bytes.mid(4, 4), hex("0100 1a00"));
    // The compressed data starts after 12 bytes: header 4, tag 2, type 2 and length 4. Leaving out
    // the end marker as well takes 14 bytes off the size.
    const QByteArray packed = bytes.mid(12, bytes.size() - 14);
    // The rect object is 30 bytes long, 0x1e. This length is stored high byte first, as qCompress
    // does, while the format's own numbers are stored low byte first.
    EXPECT_EQ(packed.left(4), hex("0000001e")) << "big-endian uncompressed length";
    EXPECT_EQ(qUncompress(packed), plain);
}

TEST(KsTaggedReader, ReadsTheRectAndEndsAtTheMarker)
{
    const QByteArray bytes = written(writeRect);
    // The second form lacks the end marker: data that stops right after an item must end the loop
    // just as cleanly.
    for (const QByteArray& data : {bytes, bytes.left(bytes.size() - 2)}) {
        KsMemoryStream stream(overBytes(data.constData()), uint32_t(data.size()));
        KsTaggedReader reader(stream, 10001, QStringLiteral("KsRect"));
        ASSERT_TRUE(reader.next());
        EXPECT_EQ(reader.tag(), 1);
        EXPECT_EQ(reader.getInt32Vector(), QVector<int32_t>({1, 2, 3, 4}));
        // Reads the same item a second time: the getters do not use up the value, which stays
        // available until next() moves on.
        EXPECT_EQ(reader.getInt32List(), QList<int>({1, 2, 3, 4}));
        EXPECT_FALSE(reader.next());
    }
    QByteArray version2 = bytes;
    // The first byte is the version. A reader must still accept an object with a higher one.
    version2[0] = 2;
    EXPECT_EQ(readAllFrom(version2, 10001), QStringList{QStringLiteral("1:21=4")});
    EXPECT_EQ(messageOf([&] {
                  KsMemoryStream stream(overBytes(bytes.constData()), uint32_t(bytes.size()));
                  // The type id is checked in the constructor, so the mismatch shows before any
                  // item is read.
                  KsTaggedReader reader(stream, 10002, QStringLiteral("KsRectF"));
              }),
              QStringLiteral("KsTaggedReader: Wrong type ID for object of type KsRectF"));
}

TEST(KsTaggedReader, ValuesRoundTripAndGettersCheckTheType)
{
    // A leap day with 7 milliseconds, so a format that dropped fractions of a second would show.
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 7));
    // Several values sit where a narrower type would break them: 0xFFFFFFFE does not fit a signed
    // 32-bit integer, nor -(2^40) any 32-bit one.
    const QByteArray bytes = written([&](KsTaggedWriter& w) {
        w.putMarker(1);
        w.putInt32(5, -3);
        w.putUInt32(6, 0xFFFFFFFEu);
        w.putInt64(7, -(int64_t(1) << 40));
        w.putFloat32(8, 0.1f);
        w.putFloat64(9, 0.1);
        w.putBool(10, true);
        w.putString(11, QStringLiteral("\u00e9t\u00e9"));
        w.putDateTime(12, when);
        w.putDate(13, when.date());
        w.putTime(14, when.time());
        w.putUInt32Vector(15, {7u, 8u});
        w.putFloat32Array(16, QList<float>{0.5f});
        w.putInt32(300, 1);  // a tag the reader does not know
    });
    KsMemoryStream stream(overBytes(bytes.constData()), uint32_t(bytes.size()));
    KsTaggedReader reader(stream, 10001, QStringLiteral("Test"));
    QStringList seen;
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: EXPECT_EQ(reader.type(), 10); break;
        case 5:
            EXPECT_EQ(reader.getInt32(), -3);
            // A getter of the wrong type throws without harming the reader: the loop goes on and
            // still finds every later item.
            EXPECT_EQ(messageOf([&] { reader.getFloat32(); }), QStringLiteral("KsTaggedReader: Wrong type for tag 5"));
            EXPECT_EQ(messageOf([&] { reader.getObject(); }), QStringLiteral("KsTaggedReader: Wrong type for tag 5"));
            break;
        case 6: EXPECT_EQ(reader.getUInt32(), 0xFFFFFFFEu); break;
        case 7: EXPECT_EQ(reader.getInt64(), -(int64_t(1) << 40)); break;
        case 8: EXPECT_EQ(reader.getFloat32(), 0.1f); break;
        case 9: EXPECT_EQ(reader.getFloat64(), 0.1); break;
        case 10: EXPECT_TRUE(reader.getBool()); break;
        case 11: EXPECT_EQ(reader.getString(), QStringLiteral("\u00e9t\u00e9")); break;
        case 12: EXPECT_EQ(reader.getDateTime(), when); break;
        case 13: EXPECT_EQ(reader.getDate(), when.date()); break;
        case 14: EXPECT_EQ(reader.getTime(), when.time()); break;
        case 15: EXPECT_EQ(reader.getUInt32List(), QList<uint>({7u, 8u})); break;
        case 16: EXPECT_EQ(reader.getFloat32ArrayVal(0), 0.5f); break;
        default: break;
        }
        seen << QString::number(reader.tag());
    }
    // Tag 300 is in the list although nobody fetched its value, so unknown items are passed over
    // and not treated as errors.
    EXPECT_EQ(seen.join(QLatin1Char(',')), QStringLiteral("1,5,6,7,8,9,10,11,12,13,14,15,16,300"));
}

TEST(KsTaggedReader, ArrayIndexAndCountErrors)
{
    const QByteArray bytes = written(writeRect);
    KsMemoryStream stream(overBytes(bytes.constData()), uint32_t(bytes.size()));
    KsTaggedReader reader(stream, 10001, QStringLiteral("KsRect"));
    ASSERT_TRUE(reader.next());
    // One element longer than the stored array and filled with zeros: out[3] still being 0 shows
    // that a count of 3 copies no more than 3.
    int32_t out[5] = {};
    reader.getInt32Array(out, 3);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0);
    // Four values give the indexes 0 to 3, so 4 is the first one outside. A negative index must
    // fail the same way.
    EXPECT_EQ(messageOf([&] { reader.getInt32ArrayVal(4); }),
              QStringLiteral("KsTaggedReader::getInt32ArrayVal: Invalid index"));
    EXPECT_EQ(messageOf([&] { reader.getInt32ArrayVal(-1); }),
              QStringLiteral("KsTaggedReader::getInt32ArrayVal: Invalid index"));
    EXPECT_EQ(messageOf([&] { reader.getInt32Array(out, 5); }),
              QStringLiteral("KsTaggedReader::getInt32Array: Invalid count"));
    // The type is checked before the arguments matter, so the null pointer is never used.
    EXPECT_EQ(messageOf([&] { reader.getFloat16Array(nullptr, 0); }),
              QStringLiteral("KsTaggedReader: Wrong type for tag 1"));
}

TEST(KsTaggedReader, OddBytesAndUnknownCodes)
{
    const QByteArray header = hex("01112700");
    const struct { const char* item; const char* message; } cases[] = {
        {"0500 0900", "Unknown type in tagged data stream"},
        {"0500 1b00", "Unknown type in tagged data stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { readAllFrom(header + hex(c.item), 10001); }), QLatin1String(c.message));

    const QByteArray boolTwo = header + hex("0500 1000 02");
    KsMemoryStream stream(overBytes(boolTwo.constData()), uint32_t(boolTwo.size()));
    KsTaggedReader reader(stream, 10001, QStringLiteral("Test"));
    ASSERT_TRUE(reader.next());
    // Only the byte 1 means true; a 2 reads as false and is not an error.
    EXPECT_FALSE(reader.getBool());
}

TEST(KsTaggedReader, HalfFloatArraysReadBackExactly)
{
    // All three values are exact in half precision, so comparing with == is right here; a value
    // such as 0.1 would come back changed.
    const float values[3] = {1.0f, -0.5f, 0.25f};
    const QByteArray bytes = written([&](KsTaggedWriter& w) { w.putFloat16Array(2, values, 3); });
    KsMemoryStream stream(overBytes(bytes.constData()), uint32_t(bytes.size()));
    KsTaggedReader reader(stream, 10001, QStringLiteral("Test"));
    ASSERT_TRUE(reader.next());
    float out[3] = {};
    reader.getFloat16Array(out, 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -0.5f);
    EXPECT_EQ(out[2], 0.25f);
    EXPECT_EQ(messageOf([&] { reader.getFloat16Array(out, 4); }),
              QStringLiteral("KsTaggedReader::getFloat16Array: Invalid count"));
}

TEST(KsTaggedReader, NestedObjectsFromMemoryAndFileAgree)
{
    const QByteArray bytes = richObject();
    // The compressed object 5 must read exactly like the plain object 4. The half-float array has
    // no value shown because readAll does not fetch that type.
    const QStringList expected = {
        QStringLiteral("1:11=-7"), QStringLiteral("2:17=r\u00e9sum\u00e9"), QStringLiteral("3:23=3"),
        QStringLiteral("4:24{1:11=42 1:21=4}"), QStringLiteral("5:26{1:11=42 1:21=4}"),
        QStringLiteral("6:25"), QStringLiteral("7:11=99"),
    };
    EXPECT_EQ(readAllFrom(bytes, 10001), expected);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("object.prof"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Extra bytes behind the object stand for whatever follows it in a larger file; they must be
    // neither read as items nor used up.
    out.write(bytes + "trailing");
    out.close();
    KsFileStream file;
    file.open(path, KsFileDevice::ReadOnly);
    EXPECT_EQ(readAll(file, 10001), expected);
    EXPECT_EQ(file.tell(), bytes.size()) << "the reader stops right after the end marker";
}

TEST(KsTaggedReader, GuidTaggedForm)
{
    const KsGUID guid(1, 2, 3, 0xABCDEF01u);
    KsMemoryStream stream(1024);
    stream << guid;
    const QByteArray bytes = bytesOf(stream);
    EXPECT_EQ(bytes.left(4), hex("01262700"));
    // The whole GUID is one item: tag 1, type 22 (0x16) and a count of 4, one entry for each of
    // the four numbers.
    EXPECT_EQ(bytes.mid(4, 8), hex("0100 1600 04000000"));
    KsMemoryStream in(overBytes(bytes.constData()), uint32_t(bytes.size()));
    KsGUID back;
    in >> back;
    EXPECT_EQ(back, guid);

    const QByteArray rect = written(writeRect);
    KsMemoryStream wrong(overBytes(rect.constData()), uint32_t(rect.size()));
    EXPECT_EQ(messageOf([&] { wrong >> back; }),
              QStringLiteral("KsTaggedReader: Wrong type ID for object of type KsGUID"));
}

// Hostile and damaged data: every case must give a KsEx (or, for a cut
// exactly between items, a clean end), never a read outside the data.
TEST(KsTaggedReader, TruncatedAtEveryByte)
{
    const QByteArray bytes = richObject();
    const QStringList full = readAllFrom(bytes, 10001);
    int cleanEnds = 0;
    // Cutting at 0 leaves no header and cutting one byte short leaves half an end marker; both
    // must throw.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        // A copy of exactly the kept bytes, so that ASan sees any overread.
        const QByteArray part = bytes.left(cut);
        try {
            const QStringList items = readAllFrom(part, 10001);
            // Whatever was read before a clean end must be the start of the full list, so a cut
            // never produces a changed or invented item.
            EXPECT_EQ(items, full.mid(0, items.size())) << "cut at " << cut;
            ++cleanEnds;
        } catch (const KsEx&) {
        }
    }
    // The object has 7 items. One clean end comes from a cut right behind the header and one from
    // a cut behind each item, 8 in all. A cut inside a nested object must not count as clean.
    EXPECT_EQ(cleanEnds, full.size() + 1) << "one clean end per item boundary, and the end marker";
}

TEST(KsTaggedReader, CorruptLengthsAndCounts)
{
    const QByteArray header = hex("01112700");
    // Has the type id 20000 that readAll expects of nested objects, so these cases fail on their
    // lengths and not on a wrong id.
    const QByteArray nestedRect = written(writeRect, 20000);
    auto le32 = [](int32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(uint32_t(v) >> (8 * i));
        return b;
    };
    // Swaps the four-byte length in front of valid compressed data for 0x7fffffff, while the real
    // content is 64 bytes. The reader must refuse the claim before it reserves that much memory.
    const QByteArray hugeDeclared = QByteArray::fromHex("7fffffff") + qCompress(QByteArray(64, 'x')).mid(4);
    // A count of 2^30 four-byte values is 2^32 bytes, which wraps to 0 in 32 bits, so the check
    // has to avoid that product. In the inner nested case the outer object spans 4 + 4 + 4 + 30 =
    // 42 bytes and the inner one claims 34 where 30 are left. The item behind the outer object
    // would supply the missing 4, so the limit must be the enclosing object and not the whole
    // buffer.
    const struct { const char* name; QByteArray data; const char* message; } cases[] = {
        {"negative array count", header + hex("0100 1500") + le32(-1), "Negative count"},
        {"array count beyond the data", header + hex("0100 1700") + le32(1 << 30) + le32(0), "Count beyond the data"},
        {"huge array count", header + hex("0100 1600") + le32(INT32_MAX), "Count beyond the data"},
        {"negative half-float count", header + hex("0100 1900") + le32(-5) + le32(0), "Negative count"},
        {"half-float count beyond the data", header + hex("0100 1900") + le32(1000) + hex("00000047 0102"), "Count beyond the data"},
        {"negative nested length", header + hex("0100 1800") + le32(-4) + nestedRect, "Negative length"},
        {"nested longer than its parent", header + hex("0100 1800") + le32(nestedRect.size() + 1) + nestedRect, "Length beyond the data"},
        {"nested length far beyond the data", header + hex("0100 1800") + le32(INT32_MAX) + nestedRect, "Length beyond the data"},
        {"inner nested longer than the outer", header + hex("0100 1800") + le32(nestedRect.size() + 12)
                                                    + hex("01204e00 0100 1800") + le32(nestedRect.size() + 4)
                                                    + nestedRect + hex("0200 0b00 00000000"), "Length beyond the data"},
        {"negative compressed length", header + hex("0100 1a00") + le32(-1), "Negative length"},
        {"compressed length beyond the data", header + hex("0100 1a00") + le32(1 << 20) + hugeDeclared, "Length beyond the data"},
        {"huge declared inflated size", header + hex("0100 1a00") + le32(hugeDeclared.size()) + hugeDeclared, "Declared inflated size too large"},
        {"compressed bytes that do not inflate", header + hex("0100 1a00") + le32(8) + hex("00000010 deadbeef"), "Unexpected end of file"},
    };
    for (const auto& c : cases) {
        const QString message = messageOf([&] { readAllFrom(c.data, 10001); });
        // Looks for a part of the message, since the reader may put its own prefix in front.
        EXPECT_TRUE(message.contains(QLatin1String(c.message))) << c.name << ": " << message.toStdString();
    }

    // The same damage read from a file stream, where lengths cannot be
    // checked against a buffer, still ends in a KsEx.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("bad"));
        QFile out(path);
        // All cases share one file name, so the file is emptied each time; the tail of a longer
        // case would otherwise follow a shorter one.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.data);
        // Closing writes out Qt's buffer, so the file stream opened next sees all the bytes.
        out.close();
        KsFileStream file;
        file.open(path, KsFileDevice::ReadOnly);
        // Only the fact of an exception is checked, because a file may fail later and with another
        // text than a memory stream.
        EXPECT_NE(messageOf([&] { readAll(file, 10001); }), QStringLiteral("(no exception)")) << c.name;
    }
}
