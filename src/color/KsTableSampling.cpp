/*
 * Fills interpolation tables by running a Little CMS transform over the nodes of a regular grid. A
 * sampler first gets the raw results from ksEvaluateTableNodes, which passes node ranges to
 * ksEvaluateTableNodeRange, in parallel bands when the transform's formats allow it. The sampler
 * then walks its table in the same node order, scales and clamps the results and stores them. The
 * results carry no index, so evaluation and storing must agree on that order: last index fastest.
 */
#include "color/KsTableSampling.h"

#include "core/KsEx.h"
#include "core/KsParallelBands.h"
#include "pixel/KsRowKernels.h"
#include "color/KsLut1x4.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"

#include <algorithm>

namespace {

inline float clampUnit(float v, const KsChannelMap& map, int k)
{
    // The test against 1 comes first, so a NaN fails it and is stored as 1. With scale 1/255 and
    // offset 128/255 an a* of 0 becomes about 0.502; an L* of 101 at scale 0.01 is cut to 1.
    const float c = map.scale[k] * v + map.offset[k];
    return c < 1.0f ? (c > 0.0f ? c : 0.0f) : 1.0f;
}

// The fewest nodes of a band: a band costs a hand-over to a helper, worth
// it for the thousands of nodes of a 3D table, not for a gray curve.
const int kNodesPerBand = 2048;
// Nodes per Little CMS call, their coordinates in a buffer on the stack.
const int32_t kNodesPerCall = 512;

int32_t nodeCount(int32_t n, int dims)
{
    // The product is built in 64 bits but returned in 32, so n^dims must fit an int32_t, as must
    // its product with the channel count in ksEvaluateTableNodes. 17 nodes on 4 axes give 83521.
    int64_t count = 1;
    for (int d = 0; d < dims; ++d)
        count *= n;
    return int32_t(count);
}

} // namespace

void ksEvaluateTableNodeRange(cmsHTRANSFORM transform, int32_t n, int dims, const KsChannelMap& in, int outChannels,
                              int32_t first, int32_t end, float* out)
{
    // The first node's grid index, last coordinate fastest, then counted
    // on from node to node.
    int32_t index[4] = {0, 0, 0, 0};
    // Splits `first` into its base-n digits, which lets a band start anywhere in the grid. For n =
    // 33, dims = 3 and first = 2048 the digits are 2, then 62 % 33 = 29, then 1: node (1, 29, 2).
    for (int32_t d = dims - 1, rest = first; d >= 0; --d) {
        index[d] = rest % n;
        rest /= n;
    }
    // The n - 1 steps of an axis span 0 to 1, so a grid needs at least two nodes per axis.
    const float r = ksFastReciprocal(float(n - 1));
    float inputs[kNodesPerCall * 4];
    for (int32_t chunk = first; chunk < end; chunk += kNodesPerCall) {
        const int32_t count = std::min(kNodesPerCall, end - chunk);
        float* p = inputs;
        for (int32_t node = 0; node < count; ++node) {
            // Coordinates are packed dims to a node with no padding, so the transform's input
            // format must have exactly dims channels.
            for (int d = 0; d < dims; ++d)
                *p++ = float(index[d]) * r * in.scale[d] + in.offset[d];
            // Counts like an odometer: an index that reaches n returns to 0 and the loop carries
            // into the next slower one, so for n = 33 node (0, 0, 32) is followed by (0, 1, 0).
            // The index lives on across chunks.
            for (int d = dims - 1; d >= 0 && ++index[d] == n; --d)
                index[d] = 0;
        }
        // `out` points at the results of node `first`, not of node 0, hence the offset relative to
        // `first`.
        cmsDoTransform(transform, inputs, out + int64_t(chunk - first) * outChannels, cmsUInt32Number(count));
    }
}

bool ksTransformRunsInBands(cmsHTRANSFORM transform)
{
    return T_FLOAT(cmsGetTransformInputFormat(transform)) && T_FLOAT(cmsGetTransformOutputFormat(transform));
}

void ksEvaluateTableNodes(cmsHTRANSFORM transform, int32_t n, int dims, const KsChannelMap& in, int outChannels,
                          KsAlignedArray<float>& out)
{
    const int32_t nodes = nodeCount(n, dims);
    // The array must have its full size before the bands start, since they write through a raw
    // pointer into it.
    out.resize(nodes * outChannels, false);
    if (!ksTransformRunsInBands(transform)) {
        ksEvaluateTableNodeRange(transform, n, dims, in, outChannels, 0, nodes, out.data());
        return;
    }
    float* results = out.data();
    ksParallelBands(nodes, kNodesPerBand, [&](int begin, int end) {
        // Bands cover separate node ranges and so write separate parts of the array without a
        // lock. With 3 channels, the band that begins at node 2048 writes from float 6144 on.
        float* bandResults = results + int64_t(begin) * outChannels;
        ksEvaluateTableNodeRange(transform, n, dims, in, outChannels, begin, end, bandResults);
    });
}

void ksSampleTable1x3(cmsHTRANSFORM transform, KsLut1x4& table, float inputScale, float outputScale)
{
    const KsChannelMap outMap = KsChannelMap::uniform(outputScale);
    KsAlignedArray<float> out;
    ksEvaluateTableNodes(transform, table.size(), 1, KsChannelMap::uniform(inputScale), 3, out);
    for (int32_t i = 0; i < table.size(); ++i) {
        const float* v = out.at(3 * i);
        const float node[4] = {clampUnit(v[0], outMap, 0), clampUnit(v[1], outMap, 1), clampUnit(v[2], outMap, 2), 1.0f};
        table.setNode(i, node);
    }
}

void ksSampleTable3x3(cmsHTRANSFORM transform, KsLut3x4& table, const KsChannelMap& in, const KsChannelMap& outMap)
{
    const int32_t n = table.size();
    KsAlignedArray<float> out;
    ksEvaluateTableNodes(transform, n, 3, in, 3, out);
    const float* v = out.data();
    // Node (i, j, k) has its results at 3 * ((i * n + j) * n + k); the running pointer reaches
    // them only while k is the innermost loop.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k, v += 3) {
                const float node[4] = {clampUnit(v[0], outMap, 0), clampUnit(v[1], outMap, 1),
                                       clampUnit(v[2], outMap, 2), 1.0f};
                table.setNode(i, j, k, node);
            }
}

void ksSampleTable3x3(cmsHTRANSFORM transform, KsLut3x4& table, float inputScale, float outputScale)
{
    ksSampleTable3x3(transform, table, KsChannelMap::uniform(inputScale), KsChannelMap::uniform(outputScale));
}

void ksSampleTable4x3(cmsHTRANSFORM transform, KsLut4x4& table, float inputScale, float outputScale)
{
    const int32_t n = table.size();
    const KsChannelMap outMap = KsChannelMap::uniform(outputScale);
    KsAlignedArray<float> out;
    ksEvaluateTableNodes(transform, n, 4, KsChannelMap::uniform(inputScale), 3, out);
    const float* v = out.data();
    // Four axes make the raw results grow with n^4: for n = 17, 83521 nodes of 3 floats.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k)
                for (int32_t l = 0; l < n; ++l, v += 3) {
                    const float node[4] = {clampUnit(v[0], outMap, 0), clampUnit(v[1], outMap, 1),
                                           clampUnit(v[2], outMap, 2), 1.0f};
                    table.setNode(i, j, k, l, node);
                }
}

void ksSampleTable3x1(cmsHTRANSFORM transform, KsLut3x1& table, float inputScale, float outputScale)
{
    const int32_t n = table.size();
    const KsChannelMap outMap = KsChannelMap::uniform(outputScale);
    KsAlignedArray<float> out;
    // One result per node, so the pointer moves by single floats and only channel 0 of the output
    // map is used.
    ksEvaluateTableNodes(transform, n, 3, KsChannelMap::uniform(inputScale), 1, out);
    const float* v = out.data();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k, ++v)
                table.setNode(i, j, k, clampUnit(v[0], outMap, 0));
}

void ksSampleTable3x4(cmsHTRANSFORM transform, KsLut3x4& table, float inputScale, float outputScale)
{
    const int32_t n = table.size();
    const KsChannelMap outMap = KsChannelMap::uniform(outputScale);
    KsAlignedArray<float> out;
    ksEvaluateTableNodes(transform, n, 3, KsChannelMap::uniform(inputScale), 4, out);
    const float* v = out.data();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k, v += 4) {
                // The fourth value comes from the transform here, scaled and clamped like the
                // others, although the table type is the same as for three results.
                const float node[4] = {clampUnit(v[0], outMap, 0), clampUnit(v[1], outMap, 1),
                                       clampUnit(v[2], outMap, 2), clampUnit(v[3], outMap, 3)};
                table.setNode(i, j, k, node);
            }
}
