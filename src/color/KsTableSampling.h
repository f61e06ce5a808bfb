#pragma once

#include "core/KsAlignedArray.h"

#include <lcms2.h>

class KsLut1x4;
class KsLut3x4;
class KsLut3x1;
class KsLut4x4;

// Per-channel affine map v scale + offset, applied to node coordinates
// before Little CMS sees them, or to its results before they are clamped
// to 0..1 and stored.
struct KsChannelMap
{
    float scale[4];
    float offset[4];

    static KsChannelMap uniform(float scale) { return {{scale, scale, scale, scale}, {0, 0, 0, 0}}; }
    // Node coordinates 0..1 to L* 0..100 and a*, b* -128..127, and back.
    static KsChannelMap unitToLab() { return {{100.0f, 255.0f, 255.0f, 1.0f}, {0.0f, -128.0f, -128.0f, 0.0f}}; }
    static KsChannelMap labToUnit()
    {
        return {{0.01f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f}, {0.0f, 128.0f / 255.0f, 128.0f / 255.0f, 0.0f}};
    }
};

// Evaluates the transform for all n^dims nodes of a grid, first index
// outermost, with each coordinate i / (n - 1) mapped by `in`, and leaves
// the raw results (outChannels floats per node, in node order) in `out`.
// A float transform evaluates each node on its own and keeps no state
// between calls, so large grids are evaluated in bands of nodes on the
// band helpers; other transforms on the calling thread alone.
void ksEvaluateTableNodes(cmsHTRANSFORM transform, int32_t n, int dims, const KsChannelMap& in, int outChannels,
                          KsAlignedArray<float>& out);
// The nodes first .. end - 1 of that grid on the calling thread, their
// results from `out` on; the coordinates reach Little CMS in chunks.
void ksEvaluateTableNodeRange(cmsHTRANSFORM transform, int32_t n, int dims, const KsChannelMap& in, int outChannels,
                              int32_t first, int32_t end, float* out);
// Whether several threads may run the transform at once: float on both
// sides (Little CMS's one-pixel cache serves only integer transforms).
bool ksTransformRunsInBands(cmsHTRANSFORM transform);

// The samplers: all nodes of the table evaluated as above; results
// mapped by the output scale (or map), clamped to 0..1 and stored. The
// three-result samplers store 1 as the fourth value.
void ksSampleTable1x3(cmsHTRANSFORM transform, KsLut1x4& table, float inputScale, float outputScale);
void ksSampleTable3x3(cmsHTRANSFORM transform, KsLut3x4& table, float inputScale, float outputScale);
void ksSampleTable4x3(cmsHTRANSFORM transform, KsLut4x4& table, float inputScale, float outputScale);
void ksSampleTable3x1(cmsHTRANSFORM transform, KsLut3x1& table, float inputScale, float outputScale);
void ksSampleTable3x4(cmsHTRANSFORM transform, KsLut3x4& table, float inputScale, float outputScale);

void ksSampleTable3x3(cmsHTRANSFORM transform, KsLut3x4& table, const KsChannelMap& in, const KsChannelMap& out);
