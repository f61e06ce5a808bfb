#include "processing/raw/KsCAResampleRow.h"

#include "pixel/KsRowKernels.h"
#include "processing/raw/KsLateralCACorrector.h"
#include "processing/raw/RawTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

class PathScope
{
public:
    explicit PathScope(KsKernelPath path) : m_saved(ksKernelPath()) { ksSetKernelPath(path); }
    ~PathScope() { ksSetKernelPath(m_saved); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    KsKernelPath m_saved;
};

// The vector paths the processor offers.
std::vector<KsKernelPath> vectorPaths()
{
    std::vector<KsKernelPath> paths;
    if (ksBestKernelPath() != KsKernelPath::Scalar)
        paths.push_back(KsKernelPath::Sse2);
    if (ksBestKernelPath() == KsKernelPath::Avx2)
        paths.push_back(KsKernelPath::Avx2);
    return paths;
}

const char* nameOf(KsKernelPath path) { return path == KsKernelPath::Avx2 ? "AVX2" : "SSE2"; }

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

struct RowCase
{
    const char* name;
    float c0, c1, c2;
    float scale;
    int srcWidth, srcHeight;
    float srcOriginX, srcOriginY;
    int dstOriginX, dstOriginY;
};

// A 200 x 150 image, centre (99.5, 74.5), read through small windows so
// that many positions fall outside them and are clamped.
const RowCase kRowCases[] = {
    {"identity", 1.0f, 0.0f, 0.0f, 1.0f, 41, 23, 30.0f, 20.0f, 28, 18},
    {"cubic map", 1.002f, 2e-5f, -3e-8f, 1.0f, 64, 40, 60.0f, 50.0f, 58, 48},
    {"magnified past every edge", 1.3f, 0.001f, -2e-6f, 1.0f, 37, 21, 80.0f, 60.0f, 60, 50},
    {"shrunk", 0.7f, 0.0f, 0.0f, 1.0f, 50, 30, 10.0f, 5.0f, 0, 0},
    {"reduced level", 1.004f, 1e-5f, -1e-8f, 4.0f, 31, 17, 10.0f, 6.0f, 8, 4},
    {"NaN map", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f, 40, 24, 20.0f, 20.0f, 20, 20},
    {"smallest source", 0.99f, 0.0f, 0.0f, 2.0f, 7, 4, 20.0f, 15.0f, 19, 14},
};

// Every vector path gives the scalar values bit for bit (a NaN for a NaN)
// on rows above, inside and below the source, for every length and start
// column, and leaves the columns outside [x0, x1) alone.
TEST(KsCAResampleRowTest, VectorPathsMatchTheScalarForm)
{
    const std::vector<KsKernelPath> paths = vectorPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    const float sentinel = -12345.0f;
    for (const RowCase& rc : kRowCases) {
        Plane plane = planesOf(1, rc.srcWidth, rc.srcHeight, noiseAt);
        // A NaN and an infinite sample travel through the filter and the
        // clamp alike.
        plane->row(0, 2)[3] = std::numeric_limits<float>::quiet_NaN();
        plane->row(0, rc.srcHeight - 2)[rc.srcWidth - 3] = std::numeric_limits<float>::infinity();
        KsCARowSource src;
        src.data = plane->row(0, 0);
        src.rowStride = plane->rowStride;
        src.width = plane->width;
        src.height = plane->height;
        src.originX = rc.srcOriginX;
        src.originY = rc.srcOriginY;
        src.c0 = rc.c0;
        src.c1 = rc.c1;
        src.c2 = rc.c2;
        src.centreX = 99.5f;
        src.centreY = 74.5f;
        src.scale = rc.scale;
        const int width = 80;
        for (int x0 : {0, 1, 3, 6})
            for (int length : {0, 1, 3, 4, 5, 7, 8, 9, 12, 13, 31, 32, 33, 37, 61, 70}) {
                const int x1 = std::min(width, x0 + length);
                for (int y = -6; y < rc.srcHeight + 6; y += 3) {
                    std::vector<float> want(width, sentinel);
                    ksCAResampleRowScalar(src, want.data(), y, rc.dstOriginX, rc.dstOriginY, x0, x1);
                    for (KsKernelPath path : paths) {
                        PathScope scope(path);
                        std::vector<float> got(width, sentinel);
                        ksCAResampleRow(src, got.data(), y, rc.dstOriginX, rc.dstOriginY, x0, x1);
                        for (int x = 0; x < width; ++x)
                            ASSERT_TRUE(same(got[x], want[x]))
                                << rc.name << ", " << nameOf(path) << ": row " << y << ", columns [" << x0 << ", "
                                << x1 << "), at " << x << ": " << got[x] << " against " << want[x];
                    }
                }
            }
    }
}

// Through the corrector: the colour planes at a reduced level and the raw
// planes with every step after the resampling are the same on every path.
TEST(KsCAResampleRowTest, CorrectionsAreTheSameOnEveryPath)
{
    const float red[3] = {1.0f, 1.5f, 2.0f};
    const float blue[3] = {-1.0f, -1.2f, -1.6f};
    KsLateralCACorrector c = KsLateralCACorrector::create();
    c.setSize(400, 300);
    c.setShifts(red, blue);
    auto run = [&](KsKernelPath path) {
        PathScope scope(path);
        std::vector<Plane> out;
        const Plane src = planesOf(4, 75, 53, noiseAt);
        out.push_back(KsPlanarData::create(4, 43, 29));
        // The fourth plane is written inside the rectangle only.
        out.back()->fill(0.0f);
        c.correct(src, KsPoint(30, 20), out.back(), KsPoint(44, 33), KsRect(1, 2, 40, 27), 2);
        Plane raw = planesOf(4, 61, 47, noiseAt);
        out.push_back(KsPlanarData::create(4, 29, 21));
        c.correctRaw(raw, KsPoint(40, 30), bayerPhase(1), out.back(), KsPoint(53, 43), KsRect(0, 1, 27, 21));
        return out;
    };
    const std::vector<Plane> want = run(KsKernelPath::Scalar);
    for (KsKernelPath path : vectorPaths()) {
        const std::vector<Plane> got = run(path);
        for (size_t i = 0; i < want.size(); ++i)
            for (int p = 0; p < 4; ++p)
                for (int y = 0; y < want[i]->height; ++y)
                    for (int x = 0; x < want[i]->width; ++x)
                        ASSERT_EQ(got[i]->row(p, y)[x], want[i]->row(p, y)[x])
                            << nameOf(path) << (i ? " raw" : " colour") << " plane " << p << " at " << x << ","
                            << y;
    }
}

} // namespace
