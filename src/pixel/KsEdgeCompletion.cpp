/*
 * Completes the margin around the valid part of a sample rectangle with a constant, the nearest
 * edge sample or a reflection. The public functions wrap planar, chunky and QImage storage as
 * Plane views, so one template per mode serves the different sample types. Each template clips the
 * two rectangles, completes the left and right strips of the valid rows, then handles the rows
 * above and below. The copying modes depend on that order, because their outer rows are copies of
 * finished rows, corners included.
 */
#include "pixel/KsEdgeCompletion.h"

#include "core/KsEx.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// One plane of samples of type T.
template <typename T>
struct Plane
{
    // Points at row 0; stride counts samples of T, not bytes, so row() is plain pointer
    // arithmetic.
    T* base;
    int32_t stride;
    int32_t width;
    int32_t height;
    T* row(int32_t y) const { return base + y * stride; }
};

Plane<float> planeOf(const KsRefPtr<KsPlanarData>& b, int32_t p)
{
    return {b->data + p * b->planeStride, b->rowStride, b->width, b->height};
}
Plane<KsPixel> planeOf(const KsRefPtr<KsChunkyData>& b) { return {b->data, b->rowStride, b->width, b->height}; }
Plane<uint32_t> planeOf(QImage& image)
{
    // bits() detaches a shared QImage, so writes do not reach its other copies. Dividing the byte
    // stride by 4 gives words, which fits 32-bit formats only.
    return {reinterpret_cast<uint32_t*>(image.bits()), int32_t(image.bytesPerLine() / 4), image.width(),
            image.height()};
}

void fillRun(float* p, float v, int32_t n) { ksFillFloats(p, v, n); }
void fillRun(KsPixel* p, const KsPixel& v, int32_t n) { ksFillPixels(p, &v, n); }
void fillRun(uint32_t* p, uint32_t v, int32_t n) { ksFillWords(p, v, n); }

// whole clipped to the plane, inner clipped to that.
template <typename T>
void clip(const Plane<T>& plane, const KsRect& inner, const KsRect& whole, KsRect& in, KsRect& out)
{
    // Clipping inner to out, not just to the plane, keeps the strip widths in.left - out.left and
    // out.right - in.right from going negative when in is not empty.
    out = KsRect::intersected(whole, KsRect(0, 0, plane.width, plane.height));
    in = KsRect::intersected(inner, out);
}

template <typename T, typename V>
void fillOutside(const Plane<T>& plane, const KsRect& inner, const KsRect& whole, const V& value)
{
    KsRect in, out;
    clip(plane, inner, whole, in, out);
    if (out.isEmpty())
        return;
    // Without valid samples there are no edges to split the rows at, so the fill covers all of
    // out.
    if (in.isEmpty()) {
        for (int32_t y = out.top; y < out.bottom; ++y)
            fillRun(plane.row(y) + out.left, value, out.width());
        return;
    }
    for (int32_t y = in.top; y < in.bottom; ++y) {
        fillRun(plane.row(y) + out.left, value, in.left - out.left);
        fillRun(plane.row(y) + in.right, value, out.right - in.right);
    }
    for (int32_t y = out.top; y < in.top; ++y)
        fillRun(plane.row(y) + out.left, value, out.width());
    for (int32_t y = in.bottom; y < out.bottom; ++y)
        fillRun(plane.row(y) + out.left, value, out.width());
}

template <typename T>
void copyRow(const Plane<T>& plane, int32_t from, int32_t to, const KsRect& out)
{
    // Copies the margins too, so the sides of row from must be complete before the call.
    std::memcpy(plane.row(to) + out.left, plane.row(from) + out.left, size_t(out.width()) * sizeof(T));
}

template <typename T>
void replicateOutside(const Plane<T>& plane, const KsRect& inner, const KsRect& whole)
{
    KsRect in, out;
    clip(plane, inner, whole, in, out);
    if (in.isEmpty())
        return;
    for (int32_t y = in.top; y < in.bottom; ++y) {
        T* row = plane.row(y);
        // The repeated sample lies just outside the filled range, so the fill cannot overwrite its
        // own source.
        std::fill(row + out.left, row + in.left, row[in.left]);
        std::fill(row + in.right, row + out.right, row[in.right - 1]);
    }
    for (int32_t y = out.top; y < in.top; ++y)
        copyRow(plane, in.top, y, out);
    for (int32_t y = in.bottom; y < out.bottom; ++y)
        copyRow(plane, in.bottom - 1, y, out);
}

template <typename T>
void mirrorOutside(const Plane<T>& plane, const KsRect& inner, const KsRect& whole)
{
    KsRect in, out;
    clip(plane, inner, whole, in, out);
    if (in.isEmpty())
        return;
    const int32_t w = in.width(), h = in.height();
    for (int32_t y = in.top; y < in.bottom; ++y) {
        T* row = plane.row(y);
        // Sources lie inside in, so the order of the writes does not matter. With in.left = 3 and
        // w = 4, x = 2 reads column 4 and x = 1 reads column 5; on the right, x = 7 reads column
        // 6.
        for (int32_t x = out.left; x < in.left; ++x)
            row[x] = row[in.left + ksEdgeMirrorIndex(x - in.left, w)];
        for (int32_t x = in.right; x < out.right; ++x)
            row[x] = row[in.left + ksEdgeMirrorIndex(x - in.left, w)];
    }
    // The copied rows already have mirrored sides, which gives corners reflected in both
    // directions.
    for (int32_t y = out.top; y < in.top; ++y)
        copyRow(plane, in.top + ksEdgeMirrorIndex(y - in.top, h), y, out);
    for (int32_t y = in.bottom; y < out.bottom; ++y)
        copyRow(plane, in.top + ksEdgeMirrorIndex(y - in.top, h), y, out);
}

} // namespace

// Left of 0 reflects about sample 0, right of n - 1 about the line after
// it; the pattern repeats with period 2n - 1.
int32_t ksEdgeMirrorIndex(int32_t i, int32_t n)
{
    // With n = 0 the period below would be -1; a single sample maps every index to itself.
    if (n <= 1)
        return 0;
    const int32_t period = 2 * n - 1;
    // The remainder takes the sign of i, so a negative one is moved up: for n = 4, i = -1 gives
    // -1, then 6.
    int32_t t = i % period;
    if (t < 0)
        t += period;
    // For n = 4, t = 0..6 maps to 0, 1, 2, 3, 3, 2, 1: the last sample occurs twice per period,
    // the first once. So i = -1 yields 1 and i = 4 yields 3.
    return t < n ? t : 2 * n - 1 - t;
}

void ksFillOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole, const KsPixel& fill)
{
    // Checked before the first write, so a rejected buffer is left unchanged.
    if (buffer->planes > 4)
        throw KsEx(QStringLiteral("ksFillOutsideRect: A fill pixel holds four values, the buffer has %1 planes")
                       .arg(buffer->planes));
    // Indexing from r requires the four components of KsPixel to be adjacent floats.
    const float* values = &fill.r;
    for (int32_t p = 0; p < buffer->planes; ++p)
        fillOutside(planeOf(buffer, p), inner, whole, values[p]);
}

void ksFillOutsideRect(KsRefPtr<KsChunkyData>& buffer, const KsRect& inner, const KsRect& whole, const KsPixel& fill)
{
    fillOutside(planeOf(buffer), inner, whole, fill);
}

void ksFillOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole, float fill)
{
    fillOutside(planeOf(buffer, 0), inner, whole, fill);
}

void ksFillOutsideRect(QImage& image, const KsRect& inner, const KsRect& whole, const KsPixel& fill)
{
    // The colour is converted once, and the fill then repeats the finished word.
    uint32_t word;
    ksPixelsToArgb32(&fill, &word, 1);
    fillOutside(planeOf(image), inner, whole, word);
}

void ksReplicateOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole)
{
    for (int32_t p = 0; p < buffer->planes; ++p)
        replicateOutside(planeOf(buffer, p), inner, whole);
}

void ksReplicateOutsideRect(KsRefPtr<KsChunkyData>& buffer, const KsRect& inner, const KsRect& whole)
{
    replicateOutside(planeOf(buffer), inner, whole);
}

void ksReplicateOutsideRectFirstPlane(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole)
{
    replicateOutside(planeOf(buffer, 0), inner, whole);
}

void ksReplicateOutsideRect(QImage& image, const KsRect& inner, const KsRect& whole)
{
    replicateOutside(planeOf(image), inner, whole);
}

void ksMirrorOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole)
{
    for (int32_t p = 0; p < buffer->planes; ++p)
        mirrorOutside(planeOf(buffer, p), inner, whole);
}
