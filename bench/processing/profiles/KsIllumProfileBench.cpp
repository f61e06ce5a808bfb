// The light-source correction over 24 megapixels in rows of 256 samples:
// the profile's planar form, the table's alone, a plain scalar loop of the
// one-colour rule, and Little CMS's float transform between two linear
// matrix-shaper profiles that carry the same 3 x 3 matrix.

#include "color/KsLut2x4.h"
#include "processing/profiles/KsIllumProfile.h"
#include "pixel/KsRowKernels.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// The 24 million pixels divide evenly into 93750 rows of 256, so a timed pass never runs past
// kPixels and the reported item count is exact.
constexpr int kRow = 256;
constexpr int64_t kPixels = 24 * 1000 * 1000;
// Rows cycled through one megapixel of data.
constexpr int kRows = 4096;

// Stored row by row: element 3 * k + j weighs input j in output k. The weights of each row sum to
// 1, so equal inputs such as (100, 100, 100) come out unchanged. The negative weights send strong
// colours below zero: (0, 256, 0) gives -115.2 in the first output.
const float kMatrix[9] = {1.6f, -0.45f, -0.15f, -0.2f, 1.35f, -0.15f, 0.02f, -0.42f, 1.4f};

struct Planes
{
    std::vector<float> data[3];
    // The seed is fixed, so each run measures the same values. Output planes are filled with zeros
    // here, so their memory has been written to before timing starts.
    explicit Planes(bool random)
    {
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> value(0.0f, 256.0f);
        for (auto& plane : data) {
            plane.resize(size_t(kRows) * kRow);
            for (float& v : plane)
                v = random ? value(generator) : 0.0f;
        }
    }
    float* row(int plane, int r) { return data[plane].data() + size_t(r) * kRow; }
};

KsIllumProfile benchProfile()
{
    KsIllumProfile profile;
    profile.setMatrixTransform(KsMatrix(kMatrix, 3, 3));
    for (int i = 0; i < KsIllumProfile::kTableSize; ++i)
        for (int j = 0; j < KsIllumProfile::kTableSize; ++j) {
            // The offsets are small fractions that the lookup's user multiplies by the colour's
            // sum. Node i = 24, j = 0 holds 0.01 in its first entry, which adds 3.0 to the first
            // channel of a colour whose sum is 300.
            const float node[4] = {0.01f * float(i - j) / 24.0f, -0.005f * float(j) / 24.0f, 0.002f, 0.0f};
            profile.lut().setNode(i, j, node);
        }
    profile.lut().fillBorder();
    return profile;
}

template <typename Row>
void overAllRows(benchmark::State& state, Row row)
{
    for (auto _ : state) {
        // The row index wraps at kRows while done counts on, so one pass goes through the 4096
        // rows almost 23 times. The data is larger than the inner caches, and memory traffic is
        // part of the result.
        for (int64_t done = 0, r = 0; done < kPixels; done += kRow, r = (r + 1) % kRows)
            row(int(r));
        // Forces the stores of the pass to count as observed; otherwise the compiler could drop
        // work whose output is never read.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_IllumProfileApplyToPlanes(benchmark::State& state)
{
    const KsIllumProfile profile = benchProfile();
    Planes in(true), out(false);
    // One row of intermediate storage serves the whole run. It is overwritten from row to row, so
    // it stays in the cache while source and target move on.
    float mid[3][kRow], scratch[3][kRow];
    float* midRows[3] = {mid[0], mid[1], mid[2]};
    float* scratchRows[3] = {scratch[0], scratch[1], scratch[2]};
    overAllRows(state, [&](int r) {
        const float* source[3] = {in.row(0, r), in.row(1, r), in.row(2, r)};
        float* target[3] = {out.row(0, r), out.row(1, r), out.row(2, r)};
        profile.applyToPlanes(source, target, midRows, scratchRows, kRow);
    });
}
BENCHMARK(BM_IllumProfileApplyToPlanes)->Unit(benchmark::kMillisecond);

void BM_Lut2x4ApplyToPlanes(benchmark::State& state)
{
    const KsIllumProfile profile = benchProfile();
    Planes in(true), out(false);
    float scratch[3][kRow];
    float* scratchRows[3] = {scratch[0], scratch[1], scratch[2]};
    overAllRows(state, [&](int r) {
        const float* source[3] = {in.row(0, r), in.row(1, r), in.row(2, r)};
        float* target[3] = {out.row(0, r), out.row(1, r), out.row(2, r)};
        // Takes the same input as the full profile form but skips the matrix, so the difference
        // between the two timings is roughly the cost of the matrix step.
        profile.lut().applyToPlanes(source, target, scratchRows, kRow);
    });
}
BENCHMARK(BM_Lut2x4ApplyToPlanes)->Unit(benchmark::kMillisecond);

// The pixel forms the colour engine runs on four-float pixels: the white
// balance multipliers, then the profile's matrix and table.
struct Pixels
{
    std::vector<KsPixel> data;
    explicit Pixels(bool random) : data(size_t(kRows) * kRow)
    {
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> value(0.0f, 256.0f);
        // The fourth float is fixed at 256, the upper end of the range the other three are drawn
        // from.
        for (KsPixel& p : data)
            p = random ? KsPixel(value(generator), value(generator), value(generator), 256.0f) : KsPixel();
    }
    KsPixel* row(int r) { return data.data() + size_t(r) * kRow; }
};

void BM_ApplyMultipliersToPixels(benchmark::State& state)
{
    Pixels in(true), out(false);
    const float multipliers[3] = {2.1f, 1.0f, 1.6f};
    overAllRows(state, [&](int r) { KsIllumProfile::applyMultipliersToPixels(in.row(r), multipliers, out.row(r), kRow); });
}
BENCHMARK(BM_ApplyMultipliersToPixels)->Unit(benchmark::kMillisecond);

void BM_IllumProfileApplyToPixels(benchmark::State& state)
{
    const KsIllumProfile profile = benchProfile();
    Pixels in(true), out(false);
    overAllRows(state, [&](int r) { profile.applyToPixels(in.row(r), out.row(r), kRow); });
}
BENCHMARK(BM_IllumProfileApplyToPixels)->Unit(benchmark::kMillisecond);

// The same over 16 rows only, which stay in the cache as the colour
// engine's rows do; with argument 1 on the four-lane kernel path.
void BM_IllumProfileApplyToPixelsInCache(benchmark::State& state)
{
    const KsIllumProfile profile = benchProfile();
    Pixels in(true), out(false);
    // The kernel path is a setting shared by the whole process. It is saved here and put back
    // after the loop, or the benchmarks that run later would be timed on the four-lane path too.
    const KsKernelPath before = ksKernelPath();
    if (state.range(0) == 1)
        ksSetKernelPath(KsKernelPath::Sse2);
    // Sixteen rows are 4096 pixels, 64 KiB for input and the same for output at four floats a
    // pixel. The number of rows processed stays 93750, so the time compares directly with the
    // uncached benchmark.
    overAllRows(state, [&](int r) { profile.applyToPixels(in.row(r % 16), out.row(r % 16), kRow); });
    ksSetKernelPath(before);
}
BENCHMARK(BM_IllumProfileApplyToPixelsInCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The one-colour rule written out plainly: matrix, clamp, exact division,
// the scalar table lookup.
void BM_ScalarOneColourLoop(benchmark::State& state)
{
    const KsIllumProfile profile = benchProfile();
    const KsLut2x4& table = profile.lut();
    Planes in(true), out(false);
    overAllRows(state, [&](int r) {
        const float* c[3] = {in.row(0, r), in.row(1, r), in.row(2, r)};
        float* o[3] = {out.row(0, r), out.row(1, r), out.row(2, r)};
        for (int i = 0; i < kRow; ++i) {
            float p[3];
            // Negative results are cut before the sum is taken. The input (0, 256, 0) becomes (0,
            // 345.6, 0), so s is 345.6 and the table is read at (0, 1).
            for (int k = 0; k < 3; ++k)
                p[k] = std::max(0.0f, kMatrix[3 * k] * c[0][i] + kMatrix[3 * k + 1] * c[1][i] + kMatrix[3 * k + 2] * c[2][i]);
            // The floor keeps black from dividing zero by zero: the table is then read at (0, 0)
            // and its offset, scaled by 0.000001, adds next to nothing.
            const float s = std::max(p[0] + p[1] + p[2], 0.000001f);
            float d[4];
            table.lookup(std::max(0.0f, p[0] / s), std::max(0.0f, p[1] / s), d);
            // The offset is scaled by the sum, so a colour twice as bright gets twice the
            // correction and keeps its proportions. The fourth table entry is not used.
            for (int k = 0; k < 3; ++k)
                o[k][i] = p[k] + s * d[k];
        }
    });
}
BENCHMARK(BM_ScalarOneColourLoop)->Unit(benchmark::kMillisecond);

// Two linear matrix-shaper profiles: the source's colorants are the
// destination's times the matrix, so that the transform applies the
// matrix.
cmsHPROFILE linearProfile(const double colorants[9])
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int k = 0; k < 3; ++k) {
        // The nine numbers hold X, Y and Z as rows and the channels as columns, so a channel's
        // colorant is a column: elements 0, 3 and 6 for red.
        cmsCIEXYZ xyz{colorants[k], colorants[3 + k], colorants[6 + k]};
        cmsWriteTag(profile, tags[k], &xyz);
        cmsWriteTag(profile, curves[k], linear);
    }
    cmsCIEXYZ white{0.9642, 1.0, 0.8249};
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, &white);
    // Writing a tag stores a copy of the curve, so the one curve can serve three tags and be freed
    // here. The caller closes the returned profile.
    cmsFreeToneCurve(linear);
    return profile;
}

void BM_LcmsFloatTransform(benchmark::State& state)
{
    const double destination[9] = {0.7977, 0.1352, 0.0313, 0.2880, 0.7119, 0.0001, 0.0, 0.0, 0.8249};
    double source[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += destination[3 * i + k] * double(kMatrix[3 * k + j]);
            // Source is destination times kMatrix. The transform goes to XYZ through the source
            // and back through the inverse of the destination, which leaves kMatrix alone. As the
            // matrix rows sum to 1, both profiles also share the same white.
            source[3 * i + j] = sum;
        }
    cmsHPROFILE in = linearProfile(source);
    cmsHPROFILE out = linearProfile(destination);
    cmsHTRANSFORM transform =
        cmsCreateTransform(in, TYPE_RGB_FLT, out, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::mt19937 generator(5);
    // Little CMS takes float RGB as 0 to 1, not 0 to 256. The pixels are interleaved, three floats
    // each, hence the factor 3 in the row offset.
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> pixels(size_t(kRows) * kRow * 3), result(pixels.size());
    for (float& v : pixels)
        v = value(generator);
    overAllRows(state, [&](int r) {
        const size_t offset = size_t(r) * kRow * 3;
        cmsDoTransform(transform, pixels.data() + offset, result.data() + offset, kRow);
    });
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}
BENCHMARK(BM_LcmsFloatTransform)->Unit(benchmark::kMillisecond);
} // namespace
