/*
 * Checks how pixel requests that reach past a raster are completed, and how one raster is copied
 * onto another. A small in-memory raster supplies known samples and writes only those inside its
 * bounds, so whatever the tests find outside them was put there by the base class or the edge
 * routines. Requests go in through the public get and assign calls, which end in the overrides
 * here, and a locker taken beforehand accompanies each call. The last test runs the edge routines
 * directly on buffers, without a raster or a lock.
 */
#include "pixel/KsEdgeCompletion.h"
#include "pixel/KsPixelRaster.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A planar raster held in one buffer; it writes only the inside part of a
// request and counts the requests it is given.
class BufferRaster : public KsPixelRaster
{
public:
    BufferRaster(KsReadWriteLock* lock, int32_t planes, int32_t w, int32_t h)
        : KsPixelRaster(lock), data(KsPlanarData::create(planes, w, h))
    {
        for (int32_t p = 0; p < planes; ++p)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    data->row(p, y)[x] = value(p, x, y);
    }
    // Each sample of the 5 by 4 raster gets its own value, for example 1034 for plane 1, x 4, y 3,
    // so a wrong result shows which sample was read instead.
    static float value(int32_t p, int32_t x, int32_t y) { return float(1000 * p + 10 * y + x); }

    int32_t planes(const KsReadLocker&) const override { return data->planes; }
    int32_t width(const KsReadLocker&) const override { return data->width; }
    int32_t height(const KsReadLocker&) const override { return data->height; }
    void setDimensions(int32_t planes, int32_t w, int32_t h, const KsWriteLocker&) override
    {
        // The new buffer replaces the old one and no samples are carried over, so the caller has
        // to write them afterwards.
        data = KsPlanarData::create(planes, w, h);
    }

    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& d, const KsReadLocker&) const override
    {
        // The destination's origin is the request's top left corner, not the raster's. For a
        // request starting at x = -3, raster column 0 lands in destination column 3, and columns 0
        // to 2 are left as they were.
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        // The smaller plane count bounds the loop, so a destination with fewer planes than the
        // raster, or with more, is never indexed out of range.
        for (int32_t p = 0; p < std::min(d->planes, data->planes); ++p)
            for (int32_t y = in.top; y < in.bottom; ++y)
                for (int32_t x = in.left; x < in.right; ++x)
                    d->row(p, y - request.rect.top)[x - request.rect.left] = data->row(p, y)[x];
    }
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& d, const KsReadLocker&) const override
    {
        // Planes 0 to 2 are read without a check, so a chunky request needs a raster of at least
        // three planes. Alpha is the constant 256, not a stored sample.
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        for (int32_t y = in.top; y < in.bottom; ++y)
            for (int32_t x = in.left; x < in.right; ++x)
                *d->pixelAt(y - request.rect.top, x - request.rect.left) =
                    KsPixel(data->row(0, y)[x], data->row(1, y)[x], data->row(2, y)[x], 256.0f);
    }
    // Unlike the getters this does not clip: the rectangle must lie inside the raster, and the
    // source must have at least as many planes as the raster.
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& s, const KsReadLocker&) override
    {
        puts.push_back(request.rect);
        for (int32_t p = 0; p < data->planes; ++p)
            for (int32_t y = request.rect.top; y < request.rect.bottom; ++y)
                for (int32_t x = request.rect.left; x < request.rect.right; ++x)
                    data->row(p, y)[x] = s->row(p, y - request.rect.top)[x - request.rect.left];
    }

    KsRefPtr<KsPlanarData> data;
    // Rectangles of the put requests in order of arrival; get requests are not recorded.
    std::vector<KsRect> puts;
};

constexpr int32_t W = 5, H = 4;

// What a sample at raster position (x, y) outside the raster must hold.
float expected(int mode, int32_t p, int32_t x, int32_t y, const KsPixel& fill)
{
    const bool inside = x >= 0 && x < W && y >= 0 && y < H;
    if (inside)
        return BufferRaster::value(p, x, y);
    // Takes channel p by stepping from r, so it relies on the channels lying one after another as
    // floats.
    if (mode == KsPixelRequest::edgeFill)
        return (&fill.r)[p];
    // The two sides differ: on the left the edge sample is not repeated (-1 gives 1), on the right
    // it is (5 gives 4 when n is 5). The loop handles margins wider than the raster: -12 becomes
    // 12, then -3, then 3.
    auto mirror = [](int32_t i, int32_t n) {
        while (i < 0 || i >= n)
            i = i < 0 ? -i : 2 * n - 1 - i;
        return i;
    };
    if (mode == KsPixelRequest::edgeMirror)
        return BufferRaster::value(p, mirror(x, W), mirror(y, H));
    // The remaining mode repeats the nearest edge sample, so each coordinate is clamped on its
    // own.
    return BufferRaster::value(p, std::min(std::max(x, 0), W - 1), std::min(std::max(y, 0), H - 1));
}

} // namespace

TEST(KsPixelRaster, EdgeModesMatchADirectComputation)
{
    KsReadWriteLock lock;
    // Declared after the lock so that it is destroyed first, while the lock still exists.
    KsReadLocker hold(&lock);
    const BufferRaster raster(&lock, 3, W, H);
    // Raster samples are never negative, so a filled sample cannot be mistaken for a copied one.
    const KsPixel fill(-1, -2, -3, 256);
    const KsRect requests[] = {
        {-3, 0, 2, 4},    // left
        {3, 1, 9, 3},     // right
        {0, -2, 5, 2},    // above
        {1, 2, 4, 9},     // below
        {-2, -3, 8, 7},   // across, margins narrower than the raster
        {-12, -9, 17, 13}, // margins wider than the raster
        {7, 0, 10, 3},    // wholly right of the raster
        {-6, -6, -2, -1}, // wholly above and left
        {1, 6, 3, 8},     // wholly below
        {1, 1, 3, 3},     // inside
    };
    for (int mode : {0, 1, 2})
        for (const KsRect& r : requests) {
            const KsRefPtr<KsPlanarData> d = raster.getPlanar(KsPixelRequest(r, mode, fill), hold);
            for (int32_t p = 0; p < 3; ++p)
                for (int32_t y = 0; y < r.height(); ++y)
                    for (int32_t x = 0; x < r.width(); ++x)
                        ASSERT_EQ(d->row(p, y)[x], expected(mode, p, r.left + x, r.top + y, fill))
                            << "mode " << mode << " rect " << r.left << "," << r.top << "," << r.right << ","
                            << r.bottom << " at " << x << "," << y << " plane " << p;
        }
}

TEST(KsPixelRaster, ChunkyRequestsAndTheLeaveMode)
{
    KsReadWriteLock lock;
    KsReadLocker hold(&lock);
    const BufferRaster raster(&lock, 3, W, H);
    // Ten columns by seven rows. Result row 6, column 9 is raster position (7, 5), which
    // replication clamps to (4, 3).
    const KsRect r(-2, -1, 8, 6);
    const KsRefPtr<KsChunkyData> fill = raster.getChunky(KsPixelRequest(r, 0, KsPixel(1, 2, 3, 4)), hold);
    const KsRefPtr<KsChunkyData> rep = raster.getChunky(KsPixelRequest(r, 1, KsPixel(1, 2, 3, 4)), hold);
    EXPECT_EQ(fill->pixelAt(0, 0)->g, 2.0f);
    EXPECT_EQ(fill->pixelAt(0, 0)->a, 4.0f);
    EXPECT_EQ(rep->pixelAt(0, 0)->g, BufferRaster::value(1, 0, 0));
    EXPECT_EQ(rep->pixelAt(6, 9)->r, BufferRaster::value(0, W - 1, H - 1));
    // Modes that leave the outside give the filler in new buffers.
    for (int mode : {2, 3}) {
        const KsRefPtr<KsChunkyData> c = raster.getChunky(KsPixelRequest(r, mode, KsPixel(1, 2, 3, 4)), hold);
        EXPECT_EQ(c->pixelAt(0, 0)->r, 64.0f);
        EXPECT_EQ(c->pixelAt(0, 0)->a, 256.0f);
        const KsRefPtr<KsPlanarData> p = raster.getFirstPlane(KsPixelRequest(r, 3, KsPixel(1, 2, 3, 4)), hold);
        // Column 9 of row 0 is raster position (7, -1), outside; column 2 of row 1 below is raster
        // position (0, 0).
        EXPECT_EQ(p->row(0, 0)[9], 64.0f);
        EXPECT_EQ(p->row(0, 1)[2], BufferRaster::value(0, 0, 0));
    }
}

TEST(KsPixelRaster, WiderDestinationsGetTheFiller)
{
    KsReadWriteLock lock;
    KsReadLocker hold(&lock);
    const BufferRaster raster(&lock, 3, W, H);
    KsRefPtr<KsPlanarData> planar = KsPlanarData::create(3, 9, 6);
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(9, 6);
    // The request covers 4 by 3 of a 9 by 6 destination. Column 4 exists in the raster but was not
    // requested, so it must hold the filler and not a raster sample.
    raster.getPixels(KsPixelRequest(KsRect(0, 0, 4, 3), 3, KsPixel(0, 0, 0, 256)), planar, hold);
    raster.getPixels(KsPixelRequest(KsRect(0, 0, 4, 3), 3, KsPixel(0, 0, 0, 256)), chunky, hold);
    for (int32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(planar->row(p, 1)[4], 64.0f);
        EXPECT_EQ(planar->row(p, 5)[0], 64.0f);
        EXPECT_EQ(planar->row(p, 2)[3], BufferRaster::value(p, 3, 2));
    }
    EXPECT_EQ(chunky->pixelAt(0, 8)->a, 256.0f);
    EXPECT_EQ(chunky->pixelAt(4, 1)->b, 64.0f);
}

TEST(KsPixelRaster, EdgeFillRefusesMoreThanFourPlanes)
{
    KsReadWriteLock lock;
    KsReadLocker hold(&lock);
    const BufferRaster raster(&lock, 5, W, H);
    // The filler pixel has four channels, so a fifth plane has no fill value. Replication needs
    // none and accepts the same request.
    EXPECT_THROW(raster.getPlanar(KsPixelRequest(KsRect(0, 0, 8, 8), 0, KsPixel(0, 0, 0, 256)), hold), KsEx);
    EXPECT_NO_THROW(raster.getPlanar(KsPixelRequest(KsRect(0, 0, 8, 8), 1, KsPixel(0, 0, 0, 256)), hold));
}

TEST(KsPixelRaster, AssignAndBlockCopy)
{
    KsReadWriteLock lockA, lockB;
    BufferRaster source(&lockA, 2, 600, 300), same(&lockB, 2, 600, 300), other(&lockB, 3, 600, 300);
    {
        KsReadLocker a(&lockA), b(&lockB);
        // Assigning a raster to itself must issue no put requests.
        same.assign(same, b, b);
        EXPECT_TRUE(same.puts.empty());
        same.assign(source, a, b);
        // Blocks are at most 256 on a side and go left to right, then down; the last column is 600
        // - 512 = 88 wide and the last row 300 - 256 = 44 high.
        const std::vector<KsRect> blocks = {{0, 0, 256, 256},   {256, 0, 512, 256},   {512, 0, 600, 256},
                                            {0, 256, 256, 300}, {256, 256, 512, 300}, {512, 256, 600, 300}};
        EXPECT_EQ(same.puts, blocks);
        // Two planes cannot go into three under a read lock. The error must come before the first
        // put, which the checks after the catch confirm.
        try {
            other.assign(source, a, b);
            FAIL() << "no error";
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral("KsPixelRaster::assign: Dimensions incompatible, need write lock "
                                                  "to change"));
        }
        EXPECT_TRUE(other.puts.empty());
        EXPECT_EQ(other.data->planes, 3);
    }
    KsReadLocker a(&lockA);
    // The read lock on lockB ended with the block above, so this thread no longer holds it when it
    // asks to write.
    KsWriteLocker b(&lockB);
    other.assign(source, a, b);
    EXPECT_EQ(other.data->planes, 2);
    EXPECT_EQ(other.data->row(1, 299)[599], BufferRaster::value(1, 599, 299));
}

TEST(KsEdgeCompletion, RoutinesOnBuffers)
{
    KsRefPtr<KsPlanarData> b = KsPlanarData::create(1, 10, 1);
    for (int x = 3; x < 7; ++x)
        b->row(0, 0)[x] = float(x);
    // Columns 3 to 6 are the source. Column 2 takes column 4, skipping the edge, while column 7
    // takes column 6, repeating it.
    ksMirrorOutsideRect(b, KsRect(3, 0, 7, 1), KsRect(0, 0, 10, 1));
    const float mirrored[10] = {6, 5, 4, 3, 4, 5, 6, 6, 5, 4};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(b->row(0, 0)[x], mirrored[x]) << x;
    // An inner rectangle reaching past whole, and a whole past the buffer.
    ksReplicateOutsideRect(b, KsRect(-4, 0, 2, 1), KsRect(-2, -1, 14, 3));
    // The inner rectangle ends at column 2, so column 1 is its last sample. Column 9 held 4 before
    // the call and must now hold column 1's 5.
    EXPECT_EQ(b->row(0, 0)[9], b->row(0, 0)[1]);
    QImage image(4, 3, QImage::Format_RGB32);
    // Qt sets the alpha byte when filling this format, which is why the untouched pixel below
    // reads 0xFF000000 and not 0.
    image.fill(0u);
    ksFillOutsideRect(image, KsRect(1, 1, 3, 2), KsRect(0, 0, 4, 3), KsPixel(256, 128, 0, 256));
    // Channels run from 0 to 256 here: 256 becomes 0xFF, 128 becomes 0x80 and 0 stays 0.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.constScanLine(0))[0], 0xFFFF8000u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.constScanLine(1))[1], 0xFF000000u); // untouched
}
