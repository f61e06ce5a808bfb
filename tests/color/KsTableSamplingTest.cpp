/*
 * Checks that colour tables sampled through ksEvaluateTableNodes() and ksEvaluateTableNodeRange()
 * hold the same bits as a reference made by a single Little CMS call. Each row of the case table
 * gives the profiles, pixel formats and grid shape, from which one transform is built and used for
 * both sides. oneCallGrid() works out the reference inputs itself, so its node order and float
 * arithmetic have to match those of the functions being tested.
 */
#include "TransformTestSupport.h"
#include "core/KsAlignedArray.h"
#include "color/KsColorTransform.h"
#include "pixel/KsRowKernels.h"
#include "color/KsTableSampling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct Held
{
    // cmsHTRANSFORM is a plain void pointer, so unique_ptr needs this deleter to release it
    // through Little CMS.
    void operator()(void* h) const { cmsDeleteTransform(h); }
};
using TransformPtr = std::unique_ptr<void, Held>;

struct GridCase
{
    const char* name;
    KsColorProfileRef source;
    cmsUInt32Number sourceFormat;
    KsColorProfileRef destination;
    cmsUInt32Number destinationFormat;
    // Nodes along one axis; the whole grid has nodes to the power of dims, so 33 and 3 give 35937,
    // and 17 and 4 give 83521.
    int nodes;
    int dims;
    int outChannels;
    // Takes a grid coordinate from 0 to 1 into the range of the source format, such as 0 to 100
    // for CMYK floats.
    KsChannelMap in;
    // A nonzero value also makes the CMYK profile the proofing profile of the transform.
    cmsUInt32Number extraFlags;
};

// All nodes of the grid in one Little CMS call, first index outermost.
KsAlignedArray<float> oneCallGrid(cmsHTRANSFORM transform, const GridCase& c, int nodes)
{
    KsAlignedArray<float> inputs(nodes * c.dims);
    // The comparison is on bits, so a plain division here could spoil it by a difference in the
    // last place.
    const float r = ksFastReciprocal(float(c.nodes - 1));
    for (int node = 0; node < nodes; ++node) {
        // Reads the node number as digits in base c.nodes, last axis first. With 33 nodes per
        // axis, node 35 gives 2, then 1, then 0, which is the grid point (0, 1, 2).
        for (int d = c.dims - 1, rest = node; d >= 0; --d, rest /= c.nodes)
            *inputs.at(node * c.dims + d) = float(rest % c.nodes) * r * c.in.scale[d] + c.in.offset[d];
    }
    KsAlignedArray<float> results(nodes * c.outChannels);
    cmsDoTransform(transform, inputs.data(), results.data(), cmsUInt32Number(nodes));
    return results;
}

} // namespace

// The grids of the program's tables, evaluated in bands on the helpers,
// and in chunks, equal one Little CMS call over all nodes bit for bit:
// each band and chunk starts at its own node, and the transform gives the
// same result on any thread.
TEST(KsTableSampling, GridsInBandsEqualOneCallBitForBit)
{
    const KsColorProfileRef internal = KsColorProfile::internalGamma2RGB();
    const KsColorProfileRef cmyk = syntheticCmykProfile();
    ASSERT_TRUE(cmyk && cmyk->isValid());
    const KsChannelMap unit = KsChannelMap::uniform(1.0f);
    const GridCase cases[] = {
        {"to sRGB", internal, TYPE_RGB_FLT, KsColorProfile::sRGB(), TYPE_RGB_FLT, 33, 3, 3, unit, 0},
        {"to ProPhoto", internal, TYPE_RGB_FLT, KsColorProfile::proPhotoRGB(), TYPE_RGB_FLT, 33, 3, 3, unit, 0},
        {"to Lab", internal, TYPE_RGB_FLT, KsColorProfile::labD50(), TYPE_Lab_FLT, 33, 3, 3, unit, 0},
        {"to gray", internal, TYPE_RGB_FLT, KsColorProfile::grayscaleGamma22(), TYPE_GRAY_FLT, 33, 3, 1, unit, 0},
        {"to CMYK", internal, TYPE_RGB_FLT, cmyk, TYPE_CMYK_FLT, 33, 3, 4, unit, 0},
        {"from Lab", KsColorProfile::labD50(), TYPE_Lab_FLT, internal, TYPE_RGB_FLT, 33, 3, 3,
         KsChannelMap::unitToLab(), 0},
        {"from CMYK", cmyk, TYPE_CMYK_FLT, internal, TYPE_RGB_FLT, 17, 4, 3, KsChannelMap::uniform(100.0f), 0},
        {"from gray", KsColorProfile::grayscaleGamma22(), TYPE_GRAY_FLT, internal, TYPE_RGB_FLT, 256, 1, 3, unit, 0},
        {"gamut check", internal, TYPE_RGB_FLT, cmyk, TYPE_CMYK_FLT, 33, 3, 4, unit, cmsFLAGS_GAMUTCHECK},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the gamut check flag Little CMS builds an ordinary transform and uses neither
        // the proofing profile nor its intent, so a null handle will do.
        TransformPtr transform(cmsCreateProofingTransform(
            c.source->handle(), c.sourceFormat, c.destination->handle(), c.destinationFormat,
            c.extraFlags ? cmyk->handle() : nullptr, INTENT_PERCEPTUAL, INTENT_ABSOLUTE_COLORIMETRIC,
            ksTransformFlags(false) | c.extraFlags));
        ASSERT_TRUE(transform);
        EXPECT_TRUE(ksTransformRunsInBands(transform.get()));
        int nodes = 1;
        for (int d = 0; d < c.dims; ++d)
            nodes *= c.nodes;
        const KsAlignedArray<float> oneCall = oneCallGrid(transform.get(), c, nodes);
        KsAlignedArray<float> banded;
        ksEvaluateTableNodes(transform.get(), c.nodes, c.dims, c.in, c.outChannels, banded);
        // Fatal on purpose of the next line, which reads as many bytes from banded as oneCall
        // holds.
        ASSERT_EQ(banded.size(), oneCall.size());
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
        EXPECT_EQ(std::memcmp(banded.data(), oneCall.data(), sizeof(float) * size_t(oneCall.size())), 0);
        // A range from the middle of the grid starts at its own node.
        const int first = nodes / 3 + 1;
        // For 35937 nodes first is 11980, the grid point (11, 0, 1), so the range begins inside a
        // row. The output is written from the start of part, while the reference is read from
        // first * outChannels.
        KsAlignedArray<float> part((nodes - first) * c.outChannels);
        ksEvaluateTableNodeRange(transform.get(), c.nodes, c.dims, c.in, c.outChannels, first, nodes, part.data());
        EXPECT_EQ(std::memcmp(part.data(), oneCall.at(first * c.outChannels),
                              sizeof(float) * size_t(part.size())), 0);
    }
}
