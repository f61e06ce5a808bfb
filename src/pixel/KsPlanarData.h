#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"

#include <cstdint>

// Reference-counted planes of float samples: the tile and plane type of
// the pipeline. Every row starts on a SIMD boundary and holds one spare
// SIMD vector beyond its last sample, so vector kernels may run whole
// vectors to the end of a row. A buffer may also be a view that shares the
// memory of a parent (one plane of it, or a rectangle of it) and keeps the
// parent alive. Sample (p, x, y) is data[p * planeStride + y * rowStride + x].
class KsPlanarData : public KsRefCountBase
{
public:
    KsPlanarData(int32_t planes, int32_t width, int32_t height);
    // View of one plane of the parent.
    KsPlanarData(KsPlanarData* parent, int32_t plane);
    // View of a rectangle of the parent (all planes); the rectangle must
    // lie inside the parent.
    KsPlanarData(KsPlanarData* parent, const KsRect& rect);
    ~KsPlanarData() override;

    // Reallocates to the new geometry; the contents are then undefined.
    // Nothing happens when the geometry is the current one. Throws KsEx on
    // a view, for a negative size, and when the memory cannot be had (the
    // buffer is then left empty, with no block).
    void setDimensions(int32_t planes, int32_t width, int32_t height);

    // Sets every sample of the buffer, or of the view, to value. Owning
    // buffers and plane views are filled in one run, the spare row tails
    // included; a rectangle view fills only its own rectangle.
    void fill(float value);

    float* rowClamped(int32_t plane, int32_t y) const;
    // Row reflected about the first and last rows (neither repeated).
    float* rowMirrored(int32_t plane, int32_t y) const;
    float* sampleAt(const KsPoint& p) const { return data + p.y * rowStride + p.x; }
    float* row(int32_t plane, int32_t y) const { return data + plane * planeStride + y * rowStride; }

    static KsRefPtr<KsPlanarData> create(int32_t planes, int32_t width, int32_t height);
    static KsRefPtr<KsPlanarData> createSinglePlane(int32_t width, int32_t height);
    static KsRefPtr<KsPlanarData> planeView(const KsRefPtr<KsPlanarData>& source, int32_t plane);
    KsRefPtr<KsPlanarData> planeView(int32_t plane);

    // Floats per row for a width: the width raised to whole SIMD vectors
    // plus one further vector.
    static int32_t rowStrideFor(int32_t width);

    float* data = nullptr;
    int32_t planes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    int32_t planeStride = 0;
    KsPlanarData* parent = nullptr;

private:
    void freeBlock();

    bool m_rectangleView = false;
};

// Reflection of an index about the first and the last element (neither
// repeated): -i for i < 0, 2n - 2 - i for i >= n. The result always lies
// in 0..n-1; a length of 1 or less gives 0.
int32_t ksMirrorIndex(int32_t i, int32_t n);
