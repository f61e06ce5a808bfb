/*
 * Allocates the float planes, hands out views of them and finds rows at or past the borders. An
 * owning buffer gets its block and strides from setDimensions; a view copies address and strides
 * from its parent and holds a reference on it until destroyed. As that copy is made once, an owner
 * must not be resized while a view of it is in use.
 */
#include "pixel/KsPlanarData.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsRowKernels.h"

#include <algorithm>
#include <cstdlib>

// Reflects once, then clamps: with n = 5, both -2 and 6 give 2, but 12 becomes -4 and ends at 0.
int32_t ksMirrorIndex(int32_t i, int32_t n)
{
    if (n <= 1)
        return 0;
    if (i < 0)
        i = -i;
    if (i >= n)
        i = 2 * n - 2 - i;
    return std::clamp(i, 0, n - 1);
}

// Worked in bytes, then turned into floats: with a 16-byte alignment a width of 5 is 20 bytes,
// raised to 32, plus 16, which makes 12 floats.
int32_t KsPlanarData::rowStrideFor(int32_t width)
{
    const uint64_t a = ksSimdAlignment();
    return static_cast<int32_t>((ksAlignUp(uint64_t(width) * 4) + a) / 4);
}

KsPlanarData::KsPlanarData(int32_t planes, int32_t width, int32_t height)
{
    setDimensions(planes, width, height);
}

// m_rectangleView is inherited because, in one plane of a rectangle too, the samples past width
// belong to the parent.
KsPlanarData::KsPlanarData(KsPlanarData* parentBuffer, int32_t plane)
    : data(parentBuffer->data + plane * parentBuffer->planeStride),
      planes(1),
      width(parentBuffer->width),
      height(parentBuffer->height),
      rowStride(parentBuffer->rowStride),
      planeStride(parentBuffer->planeStride),
      parent(parentBuffer),
      m_rectangleView(parentBuffer->m_rectangleView)
{
    parent->addRef();
}

// Moving data by left and top serves all planes, since the parent's planeStride still steps from
// one plane's corner to the next.
KsPlanarData::KsPlanarData(KsPlanarData* parentBuffer, const KsRect& rect)
    : data(parentBuffer->data + rect.left + rect.top * parentBuffer->rowStride),
      planes(parentBuffer->planes),
      width(rect.right - rect.left),
      height(rect.bottom - rect.top),
      rowStride(parentBuffer->rowStride),
      planeStride(parentBuffer->planeStride),
      parent(parentBuffer),
      m_rectangleView(true)
{
    parent->addRef();
}

KsPlanarData::~KsPlanarData()
{
    if (parent)
        parent->release();
    else
        freeBlock();
}

void KsPlanarData::freeBlock()
{
    ksAlignedFree(data);
    data = nullptr;
}

void KsPlanarData::setDimensions(int32_t newPlanes, int32_t newWidth, int32_t newHeight)
{
    // Tested before the parent check, so a view accepts its own geometry.
    if (newPlanes == planes && newWidth == width && newHeight == height)
        return;
    if (parent)
        throw KsEx("KsPlanar: Attempt to change dimensions for overlay");
    if (newPlanes < 0 || newWidth < 0 || newHeight < 0)
        throw KsEx(QString("KsPlanar: Invalid dimensions %1 x %2 x %3").arg(newPlanes).arg(newWidth).arg(newHeight));
    // The old block goes first and the geometry is zeroed, so a throw below leaves an empty buffer
    // and no stale pointer.
    freeBlock();
    planes = width = height = rowStride = planeStride = 0;
    const int32_t stride = rowStrideFor(newWidth);
    const uint64_t floats = uint64_t(newPlanes) * uint64_t(newHeight) * uint64_t(stride);
    if (uint64_t(newHeight) * uint64_t(stride) > uint64_t(INT32_MAX) || floats > (uint64_t(1) << 40))
        throw KsEx(QString("KsPlanar: Buffer of %1 x %2 x %3 is too large").arg(newPlanes).arg(newWidth).arg(newHeight));
    float* block = nullptr;
    if (floats > 0) {
        block = static_cast<float*>(ksAlignedMalloc(floats * sizeof(float)));
        if (!block)
            throw KsEx(QString("KsPlanar: Unable to allocate %1 bytes for a buffer of %2 x %3 x %4")
                           .arg(floats * sizeof(float)).arg(newPlanes).arg(newWidth).arg(newHeight));
    }
    data = block;
    planes = newPlanes;
    width = newWidth;
    height = newHeight;
    rowStride = stride;
    planeStride = newHeight * stride;
}

void KsPlanarData::fill(float value)
{
    if (planes <= 0 || !data)
        return;
    // rowStride * height fits an int because setDimensions refuses planes of more than INT32_MAX
    // floats.
    if (!m_rectangleView) {
        // Whole planes in one run each, the spare row tails included.
        for (int32_t p = 0; p < planes; ++p)
            ksFillFloats(data + p * int64_t(planeStride), value, rowStride * height);
        return;
    }
    for (int32_t p = 0; p < planes; ++p)
        for (int32_t y = 0; y < height; ++y)
            ksFillFloats(row(p, y), value, width);
}

float* KsPlanarData::rowClamped(int32_t plane, int32_t y) const
{
    // The inner max keeps the upper bound at 0 for an empty buffer; std::clamp needs ordered
    // bounds.
    return row(plane, std::clamp(y, 0, std::max(height - 1, 0)));
}

float* KsPlanarData::rowMirrored(int32_t plane, int32_t y) const
{
    return row(plane, ksMirrorIndex(y, height));
}

KsRefPtr<KsPlanarData> KsPlanarData::create(int32_t planes, int32_t width, int32_t height)
{
    return KsRefPtr<KsPlanarData>(new KsPlanarData(planes, width, height));
}

KsRefPtr<KsPlanarData> KsPlanarData::createSinglePlane(int32_t width, int32_t height)
{
    return create(1, width, height);
}

KsRefPtr<KsPlanarData> KsPlanarData::planeView(const KsRefPtr<KsPlanarData>& source, int32_t plane)
{
    return KsRefPtr<KsPlanarData>(new KsPlanarData(source.get(), plane));
}

KsRefPtr<KsPlanarData> KsPlanarData::planeView(int32_t plane)
{
    return KsRefPtr<KsPlanarData>(new KsPlanarData(this, plane));
}
