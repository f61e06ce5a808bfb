/*
 * Checks the tagged binary form of the geometry, vector and table types, by round trip and with
 * malformed records. stored() writes a value through its own operator, while storedItems() builds
 * a record item by item, so that wrong counts, types or orders can be put in. load() and
 * loadError() read such bytes back, the latter turning an exception into its text. Several cases
 * reuse one target object on purpose, since what a failed read leaves behind is part of what is
 * checked.
 */
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsLUT.h"
#include "numerics/KsPolygon.h"
#include "numerics/KsRect.h"
#include "numerics/KsRectF.h"
#include "numerics/KsVLUT.h"
#include "numerics/KsVector.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <functional>

namespace {

QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    // This constructor copies the bytes, so the result may outlive the stream.
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

template <class T>
QByteArray stored(const T& value)
{
    KsMemoryStream stream(1024);
    stream << value;
    return bytesOf(stream);
}

// Builds a record with the given type ID from whatever items the callback writes, with no check
// that they suit the type.
QByteArray storedItems(uint32_t typeId, const std::function<void(KsTaggedWriter&)>& items)
{
    KsMemoryStream stream(1024);
    {
        // The writer lives in its own block so that its destructor has run before the bytes are
        // taken; anything it still writes at the end is then included.
        KsTaggedWriter writer(stream, typeId, 1);
        items(writer);
    }
    return bytesOf(stream);
}

template <class T>
void load(QByteArray bytes, T& value)
{
    // The stream reads from the by-value parameter, which stays alive until the function returns.
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    in >> value;
}

template <class T>
std::string loadError(QByteArray bytes, T& value)
{
    try {
        load(bytes, value);
    } catch (const KsEx& e) {
        return e.message().toStdString();
    }
    // An empty text means nothing was thrown, so comparing with an expected message also catches a
    // read that wrongly succeeds.
    return "";
}

} // namespace

TEST(KsTaggedForms, GeometryRoundTrips)
{
    KsRect r;
    load(stored(KsRect(-3, 4, 10, 20)), r);
    EXPECT_EQ(KsRect(-3, 4, 10, 20), r);
    KsRectF f;
    load(stored(KsRectF(0.5f, -1.25f, 3, 4)), f);
    EXPECT_EQ(KsRectF(0.5f, -1.25f, 3, 4), f);
    KsPoint p;
    load(stored(KsPoint(-7, 9)), p);
    EXPECT_EQ(KsPoint(-7, 9), p);
    KsPointF q;
    load(stored(KsPointF(1.5f, -2)), q);
    EXPECT_EQ(KsPointF(1.5f, -2), q);
    const KsPolygon poly(KsRectF(0, 0, 2, 1));
    KsPolygon back;
    // The target starts with a point of its own, which shows that reading replaces the contents
    // instead of adding to them.
    back << KsPointF(9, 9);
    load(stored(poly), back);
    EXPECT_EQ(poly, back);
}

TEST(KsTaggedForms, GeometryReadErrors)
{
    KsRect r(1, 1, 2, 2);
    EXPECT_EQ("KsTaggedReader: Wrong type ID for object of type KsRect", loadError(stored(KsRectF()), r));
    // One value short: the edges are assigned one at a time, so the first three get through and
    // bottom keeps its earlier 2.
    const QByteArray three = storedItems(10001, [](KsTaggedWriter& w) {
        const int32_t v[3] = {5, 6, 7};
        w.putInt32Array(1, v, 3);
    });
    EXPECT_EQ("KsTaggedReader::getInt32ArrayVal: Invalid index", loadError(three, r));
    // Edges before the failure stay.
    EXPECT_EQ(5, r.left);
    EXPECT_EQ(6, r.top);
    EXPECT_EQ(7, r.right);
    EXPECT_EQ(2, r.bottom);
    const QByteArray floats = storedItems(10001, [](KsTaggedWriter& w) {
        const float v[4] = {1, 2, 3, 4};
        w.putFloat32Array(1, v, 4);
    });
    EXPECT_EQ("KsTaggedReader: Wrong type for tag 1", loadError(floats, r));
    // No normalisation on reading; no tag-1 item leaves the target alone.
    const QByteArray reversed = storedItems(10001, [](KsTaggedWriter& w) {
        const int32_t v[4] = {9, 9, 1, 1};
        w.putInt32Array(1, v, 4);
        // An item with a tag the rectangle does not know must be skipped without an error.
        w.putInt32(7, 3);
    });
    load(reversed, r);
    EXPECT_EQ(9, r.left);
    EXPECT_EQ(1, r.right);
    KsRect untouched(1, 2, 3, 4);
    load(storedItems(10001, [](KsTaggedWriter& w) { w.putInt32(2, 0); }), untouched);
    EXPECT_EQ(KsRect(1, 2, 3, 4), untouched);
}

TEST(KsTaggedForms, PolygonArrays)
{
    // Arrays that repeat tag 1 within one record are joined in order, here into four points.
    const QByteArray two = storedItems(10005, [](KsTaggedWriter& w) {
        const float a[4] = {0, 0, 1, 0}, b[4] = {1, 1, 0, 1};
        w.putFloat32Array(1, a, 4);
        w.putFloat32Array(1, b, 4);
    });
    KsPolygon p;
    load(two, p);
    ASSERT_EQ(4, p.size());
    EXPECT_EQ(KsPointF(0, 1), p[3]);
    // The second point has an x but no y. The four points from before are gone by then, and the
    // one complete point stays.
    const QByteArray odd = storedItems(10005, [](KsTaggedWriter& w) {
        const float a[3] = {1, 2, 3};
        w.putFloat32Array(1, a, 3);
    });
    EXPECT_EQ("KsTaggedReader::getFloat32ArrayVal: Invalid index", loadError(odd, p));
    ASSERT_EQ(1, p.size());
    EXPECT_EQ(KsPointF(1, 2), p[0]);
}

TEST(KsTaggedForms, LookupTableRoundTrips)
{
    KsLUT t;
    t.init(-1.0f, 3.0f, 9);
    for (int i = 0; i < 9; ++i)
        t.setY(i, 0.1f * static_cast<float>(i * i) + 1.0f / 3.0f);
    t.setSpline(true);
    KsLUT back;
    load(stored(t), back);
    EXPECT_EQ(9, back.size());
    EXPECT_TRUE(back.spline());
    EXPECT_EQ(3.0f, back.lastX());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.y(i), back.y(i));
    EXPECT_EQ(t(0.7f), back(0.7f));
    // Compact: half floats, 11 significant bits.
    KsMemoryStream stream(1024);
    t.write(stream, true);
    KsLUT compact;
    load(bytesOf(stream), compact);
    EXPECT_TRUE(compact.spline());
    // Rounding to 11 significant bits changes a value by at most about 0.0005 of itself, within
    // the 0.001 allowed.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(t.y(i), compact.y(i), std::fabs(t.y(i)) * 1e-3f) << i;
    EXPECT_LT(bytesOf(stream).size(), stored(t).size());
}

TEST(KsTaggedForms, LookupTableRefusesBadSizes)
{
    // Writes a table over 0 to 1 whose declared count may differ from the number of values stored;
    // values must not exceed the 4 in the array.
    auto table = [](int count, int values) {
        return storedItems(10006, [=](KsTaggedWriter& w) {
            w.putInt32(1, count);
            w.putFloat32(2, 0.0f);
            w.putFloat32(3, 1.0f);
            const float v[4] = {1, 2, 3, 4};
            w.putFloat32Array(5, v, values);
        });
    };
    KsLUT t;
    EXPECT_EQ("KsLUT::read: Invalid table size 1", loadError(table(1, 1), t));
    EXPECT_EQ("KsLUT::read: Invalid table size 0", loadError(table(0, 0), t));
    EXPECT_EQ("KsLUT::read: Invalid table size -5", loadError(table(-5, 4), t));
    // A huge count is refused by the table's own size check, whereas 5 with only 4 values passes
    // that check and fails in the array read.
    EXPECT_EQ("KsLUT::read: Invalid table size 2000000000", loadError(table(2000000000, 4), t));
    EXPECT_EQ("KsTaggedReader::getFloat32Array: Invalid count", loadError(table(5, 4), t));
    // The same object loads a valid table after all the refusals, and its last value lies at x =
    // 1.
    load(table(3, 3), t);
    EXPECT_EQ(3.0f, t(1.0f));
}

TEST(KsTaggedForms, VectorAndMonotoneTable)
{
    const KsVector v(1.5f, -2, 3);
    // Seven elements beforehand, so reading has to change the size to 3.
    KsVector back(7, 1.0f);
    load(stored(v), back);
    EXPECT_EQ(v, back);
    KsVLUT curve;
    curve.makeContrastCurve(2.0f, 0.6f, 0.4f);
    KsVLUT read;
    load(stored(curve), read);
    ASSERT_EQ(curve.size(), read.size());
    EXPECT_TRUE(read.spline());
    EXPECT_EQ(curve(0.3f), read(0.3f));
}

TEST(KsTaggedForms, MonotoneTableReadErrors)
{
    // The declared count follows x, so a longer y is what makes the two arrays disagree.
    auto table = [](QList<float> x, QList<float> y) {
        return storedItems(10007, [=](KsTaggedWriter& w) {
            w.putBool(1, true);
            w.putInt32(2, x.size());
            w.putFloat32Array(3, x);
            w.putFloat32Array(4, y);
        });
    };
    KsVLUT v;
    EXPECT_EQ("KsVLUT::readFromStream: X and Y arrays have different sizes.",
              loadError(table({0, 1, 2, 3}, {0, 1, 2, 3, 4}), v));
    // Equal neighbours are refused as well as falling ones.
    EXPECT_EQ("KsVLUT::readFromStream: X positions are not strictly increasing.",
              loadError(table({0, 1, 1, 3}, {0, 1, 2, 3}), v));
    EXPECT_EQ("KsVLUT::readFromStream: X positions are not strictly increasing.",
              loadError(table({0, 2, 1}, {0, 1, 2}), v));
    // None of the refused tables has left any points in the target.
    EXPECT_EQ(0, v.size());
    // Uneven spacing is allowed as long as x rises.
    load(table({0, 1, 3}, {0, 1, 2}), v);
    EXPECT_EQ(3, v.size());
    EXPECT_TRUE(v.spline());
}
