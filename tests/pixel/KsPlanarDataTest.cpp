/*
 * Checks the memory layout and ownership rules of two pixel buffers, one with a separate float
 * plane per channel and one with interleaved pixels. The tests go from row strides through
 * allocation and resizing to views, which share the parent's memory and hold a reference to it.
 * Raw pointers taken from a handle stay usable here because a view or another handle still holds a
 * reference. The last tests cover row access beyond the edges and the handle's own counting.
 */
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"

#include <gtest/gtest.h>

namespace {

// Rounds up to a multiple of a by integer division: 20 bytes with a of 16 gives 35 / 16 * 16 = 32.
int32_t alignUp(int32_t bytes, int32_t a) { return (bytes + a - 1) / a * a; }

} // namespace

TEST(KsPlanarData, RowsAreAlignedWithASpareVector)
{
    const int32_t a = int32_t(ksSimdAlignment());
    for (int32_t width : {1, 4, 5, 256, 257}) {
        // Rows are rounded up and then get one whole extra vector. Width 5 at 16-byte alignment
        // takes 20 bytes, rounded to 32, plus 16, so the planar stride is 12 floats.
        EXPECT_EQ(KsPlanarData::rowStrideFor(width), (alignUp(4 * width, a) + a) / 4) << width;
        EXPECT_EQ(KsChunkyData::rowStrideFor(width), (alignUp(16 * width, a) + a) / 16) << width;
    }
    if (a == 16) {
        EXPECT_EQ(KsPlanarData::rowStrideFor(1), 8);
        EXPECT_EQ(KsPlanarData::rowStrideFor(256), 260);
        EXPECT_EQ(KsChunkyData::rowStrideFor(256), 257);
    } else {
        // These numbers hold for 32-byte alignment: three chunky pixels take 48 bytes, rounded to
        // 64, plus 32, which makes 96 bytes or 6 pixels.
        EXPECT_EQ(KsPlanarData::rowStrideFor(1), 16);
        EXPECT_EQ(KsPlanarData::rowStrideFor(256), 264);
        EXPECT_EQ(KsChunkyData::rowStrideFor(3), 6);
    }
    auto buffer = KsPlanarData::create(3, 5, 4);
    EXPECT_EQ(buffer->planeStride, 4 * buffer->rowStride);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->row(p, y)) % a, 0u);
    EXPECT_EQ(buffer->currentRefCount(), 1);
}

TEST(KsPlanarData, SetDimensions)
{
    auto buffer = KsPlanarData::create(2, 10, 10);
    float* block = buffer->data;
    buffer->data[5] = 7.0f;
    buffer->setDimensions(2, 10, 10);
    EXPECT_EQ(buffer->data, block);
    EXPECT_EQ(buffer->data[5], 7.0f);

    auto view = KsPlanarData::planeView(buffer, 1);
    view->setDimensions(1, 10, 10); // its own geometry: nothing happens
    try {
        view->setDimensions(1, 5, 5);
        FAIL() << "a view changed its geometry";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), "KsPlanar: Attempt to change dimensions for overlay");
    }
    EXPECT_EQ(view->width, 10);

    KsPlanarData empty(0, 0, 0);
    EXPECT_EQ(empty.data, nullptr);
    // With null data, filling must touch no memory.
    empty.fill(1.0f);
    EXPECT_THROW(empty.setDimensions(1, -1, 4), KsEx);
}

// Memory that cannot be had is reported, and the buffer is left empty
// instead of keeping a geometry with no memory behind it.
TEST(KsPlanarData, SetDimensionsThrowsWhenMemoryIsMissing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators abort on huge requests instead of failing";
#else
    auto buffer = KsPlanarData::create(1, 8, 8);
    EXPECT_THROW(buffer->setDimensions(60000, 4096, 4096), KsEx); // about 4 TB
    EXPECT_EQ(buffer->data, nullptr);
    EXPECT_EQ(buffer->planes, 0);
    EXPECT_EQ(buffer->width, 0);
    EXPECT_THROW(buffer->setDimensions(1, 1 << 20, 1 << 20), KsEx); // beyond 32-bit plane sizes
    EXPECT_THROW(KsChunkyData::create(1 << 20, 1 << 20), KsEx);
#endif
}

TEST(KsPlanarData, PlaneViewSharesThePlaneAndKeepsTheParent)
{
    auto parent = KsPlanarData::create(3, 6, 5);
    parent->fill(0.0f);
    KsPlanarData* raw = parent.get();
    auto view = parent->planeView(2);
    // One reference belongs to parent and one to the view, so after the reset raw lives on through
    // the view alone.
    EXPECT_EQ(raw->currentRefCount(), 2);
    parent.reset();
    view->fill(9.0f);
    *view->sampleAt(KsPoint(3, 4)) = 1.0f;
    EXPECT_EQ(view->planes, 1);
    EXPECT_EQ(raw->row(2, 4)[3], 1.0f);
    EXPECT_EQ(raw->row(2, 0)[0], 9.0f);
    EXPECT_EQ(raw->row(1, 4)[5], 0.0f);
    // The last padding float of plane 1 lies directly before plane 2, so it would reveal a fill
    // that starts too early.
    EXPECT_EQ(raw->row(1, 4)[raw->rowStride - 1], 0.0f);
}

TEST(KsPlanarData, RectangleViewFillsOnlyItsRectangle)
{
    auto parent = KsPlanarData::create(2, 8, 6);
    parent->fill(0.0f);
    KsPlanarData* raw = parent.get();
    // The rectangle is left, top, right, bottom with the last two exclusive: 5 - 2 = 3 columns and
    // 4 - 1 = 3 rows.
    KsRefPtr<KsPlanarData> view(new KsPlanarData(raw, KsRect(2, 1, 5, 4)));
    parent.reset();
    EXPECT_EQ(view->width, 3);
    EXPECT_EQ(view->height, 3);
    EXPECT_EQ(view->data, raw->row(0, 1) + 2);
    view->fill(5.0f);
    // The inner loop runs to the row stride, not the width, so stray writes into the padding are
    // caught too.
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < raw->rowStride; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
                ASSERT_EQ(raw->row(p, y)[x], inside ? 5.0f : 0.0f) << p << " " << x << " " << y;
            }
    // A plane view of a rectangle view is still a rectangle.
    auto plane = view->planeView(1);
    plane->fill(6.0f);
    EXPECT_EQ(raw->row(1, 3)[4], 6.0f);
    EXPECT_EQ(raw->row(1, 3)[5], 0.0f);
    EXPECT_EQ(raw->row(0, 3)[4], 5.0f);
}

TEST(KsPlanarData, ClampedAndMirroredRows)
{
    auto buffer = KsPlanarData::create(2, 4, 5);
    EXPECT_EQ(buffer->rowClamped(1, -5), buffer->row(1, 0));
    EXPECT_EQ(buffer->rowClamped(1, 8), buffer->row(1, 4));
    EXPECT_EQ(buffer->rowMirrored(0, -1), buffer->row(0, 1));
    EXPECT_EQ(buffer->rowMirrored(0, 5), buffer->row(0, 3));
    EXPECT_EQ(buffer->rowMirrored(0, 8), buffer->row(0, 0));
    auto single = KsPlanarData::create(1, 4, 1);
    for (int y : {-1, 0, 1, 2})
        EXPECT_EQ(single->rowMirrored(0, y), single->row(0, 0)) << y;
    // Reflection does not repeat the edge sample: with n of 5, index 5 maps to 2 * 4 - 5 = 3 and
    // -1 to 1. Sizes 1 and 0 leave nothing to reflect and give 0.
    const struct { int i, n, expected; } cases[] = {
        {-1, 5, 1}, {5, 5, 3}, {2, 5, 2}, {-4, 5, 4}, {8, 5, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ksMirrorIndex(c.i, c.n), c.expected) << c.i << " " << c.n;
}

TEST(KsChunkyData, FillAndAccess)
{
    auto buffer = KsChunkyData::create(5, 3);
    const KsPixel grey{64, 64, 64, 256};
    buffer->fill(grey);
    for (int i = 0; i < buffer->rowStride * 3; ++i)
        ASSERT_EQ(buffer->data[i].a, 256.0f) << i;
    buffer->pixelAt(2, 4)->r = 1.0f;
    EXPECT_EQ(buffer->data[2 * buffer->rowStride + 4].r, 1.0f);
    EXPECT_EQ(buffer->rowMirrored(3), buffer->rowClamped(1));
    KsPixel* block = buffer->data;
    buffer->setDimensions(5, 3);
    EXPECT_EQ(buffer->data, block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->rowClamped(2)) % ksSimdAlignment(), 0u);
}

TEST(KsRefPtr, SelfAssignmentKeepsTheBuffer)
{
    auto buffer = KsPlanarData::create(1, 2, 2);
    KsPlanarData* raw = buffer.get();
    KsRefPtr<KsPlanarData>& alias = buffer;
    // Source and destination are the same handle with the sole reference, so releasing the old
    // pointer before taking the new one would free the buffer.
    buffer = alias;
    EXPECT_EQ(buffer.get(), raw);
    EXPECT_EQ(raw->currentRefCount(), 1);
}
