/*
 * Checks how a value that holds one of several kinds converts between them, grows as an array, and
 * is copied or shared. Reads that do not fit the kind or the index give a neutral result instead
 * of failing, and writes that do not fit are ignored. Plain copies are independent, while handles
 * share one value and count its references.
 */
#include "core/KsValue.h"

#include <gtest/gtest.h>

TEST(KsValue, ByteElementsSignExtend)
{
    // The byte is widened as signed, so 0xFF becomes -1, and each getter then keeps its own width
    // of that: 32 bits give 4294967295, 16 bits 65535, 8 bits 255.
    KsValue v(QByteArray(1, char(0xFF)));
    EXPECT_EQ(v.int32At(0), -1);
    EXPECT_EQ(v.uint32At(0), 4294967295u);
    EXPECT_EQ(v.uint16At(0), 65535);
    EXPECT_EQ(v.uint8At(0), 255);
    EXPECT_EQ(v.int64At(5), 0) << "outside the array reads as 0";
}

TEST(KsValue, IntegerWidths)
{
    KsValue v;
    v.setInt8(-1);
    EXPECT_EQ(v.toUInt16(), 65535);
    EXPECT_EQ(v.toInt64(), -1);
    v.setUInt8(255);
    EXPECT_EQ(v.toInt64(), 255);
    // The full value survives in 64 bits; the 32-bit signed getter sees the same bits as -1.
    v.setUInt32(0xFFFFFFFFu);
    EXPECT_EQ(v.toInt64(), 4294967295LL);
    EXPECT_EQ(v.toInt32(), -1);
    EXPECT_EQ(v.toDouble(), 0.0) << "a non-matching kind gives the neutral value";
    EXPECT_TRUE(v.toString().isEmpty());
}

TEST(KsValue, StringsAndDates)
{
    // Bytes are decoded as UTF-8, so these two become one character.
    KsValue bytes(QByteArray("\xC3\xA9"));
    EXPECT_EQ(bytes.toString(), QString(QChar(0x00E9)));

    KsValue date(QDate(2020, 2, 29));
    EXPECT_EQ(date.kind(), KsValue::DateTime);
    EXPECT_EQ(date.toDate(), QDate(2020, 2, 29));
    EXPECT_EQ(date.toTime(), QTime(0, 0));

    // A time alone leaves the date part invalid, whereas a date alone reads as midnight.
    KsValue time(QTime(13, 14, 15));
    EXPECT_EQ(time.toTime(), QTime(13, 14, 15));
    EXPECT_FALSE(time.toDate().isValid());
}

TEST(KsValue, CountsByKind)
{
    EXPECT_EQ(KsValue().count(), 0);
    EXPECT_EQ(KsValue(2.5).count(), 1);
    KsValue list;
    list.setStringList({"a", "b", "c"});
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.stringAt(2), QStringLiteral("c"));
    EXPECT_EQ(list.toStringList(), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(list.isArray());
    EXPECT_FALSE(list.isScalar());
}

TEST(KsValue, AppendAndSetAtHonourTheKind)
{
    KsValue ints(KsValue::IntegerArray);
    ints.appendInt32(-5);
    ints.appendUInt32(0xFFFFFFFFu);
    ints.appendDouble(1.0); // ignored: wrong kind
    ASSERT_EQ(ints.count(), 2);
    EXPECT_EQ(ints.int64At(0), -5);
    EXPECT_EQ(ints.int64At(1), 4294967295LL);
    ints.setAt(1, qint16(-2));
    EXPECT_EQ(ints.int64At(1), -2);
    ints.setAt(7, qint32(1)); // outside: ignored
    EXPECT_EQ(ints.count(), 2);

    KsValue bytes(KsValue::Bytes);
    bytes.appendInt32(0x1234);
    EXPECT_EQ(bytes.uint8At(0), 0x34) << "bytes keep the low 8 bits";
}

TEST(KsValue, ArrayBuilding)
{
    // A scalar becomes the single element of an array of its kind. Bytes already count as an array
    // and stay as they are.
    KsValue v(7LL);
    v.toArray();
    ASSERT_EQ(v.kind(), KsValue::IntegerArray);
    EXPECT_EQ(v.toIntegerVector(), QVector<qint64>({7}));

    KsValue bytes(QByteArray("xy"));
    bytes.toArray();
    EXPECT_EQ(bytes.kind(), KsValue::Bytes);

    KsValue reals;
    reals.setRealVector({1.5, 2.5});
    // Asking for the same kind keeps the elements and fills up with zeros; a different kind, as
    // below, starts afresh with empty elements.
    reals.setArray(KsValue::RealArray, 4);
    EXPECT_EQ(reals.toRealVector(), QVector<double>({1.5, 2.5, 0.0, 0.0}));
    reals.setArray(KsValue::StringArray, 2);
    EXPECT_EQ(reals.toStringVector(), QVector<QString>(2));

    reals.setArray(KsValue::String, 3); // not an array kind: an empty string
    EXPECT_EQ(reals.kind(), KsValue::String);
    EXPECT_TRUE(reals.toString().isEmpty());
}

TEST(KsValue, CopiesOwnTheirPayload)
{
    KsValue a(QStringLiteral("one"));
    KsValue b(a);
    b.setString(QStringLiteral("two"));
    EXPECT_EQ(a.toString(), QStringLiteral("one"));
    a = b;
    EXPECT_EQ(a.toString(), QStringLiteral("two"));
    // Through a reference, so that the compiler lets the self-assignment be.
    const KsValue& self = a;
    a = self;
    EXPECT_EQ(a.toString(), QStringLiteral("two"));
}

TEST(KsValue, RefCountsThroughKsValueRef)
{
    KsValueRef r = ksMakeValue(QStringLiteral("shared"));
    EXPECT_EQ(r->currentRefCount(), 1);
    {
        KsValueRef copy = r;
        EXPECT_EQ(r->currentRefCount(), 2);
        // The handle already holds this value, so taking it again and letting go of the old one
        // must leave the count at 2.
        copy = r;
        EXPECT_EQ(r->currentRefCount(), 2);
    }
    EXPECT_EQ(r->currentRefCount(), 1);
    EXPECT_EQ(r->toString(), QStringLiteral("shared"));
}
