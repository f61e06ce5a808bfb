#include "core/KsParallelBands.h"

#include "core/KsBandHelpers.h"
#include "core/KsProcessorInfo.h"

#include <algorithm>
#include <cstdint>

namespace {

// More bands than threads: a pass ends when its slowest thread does, and
// with one band each that is the thread whose rows held the most work or
// that started last. Four per processor cost a few more claims a pass.
constexpr int kBandsPerProcessor = 4;

} // namespace

std::vector<int> ksBandLimits(int count, int grain)
{
    if (count <= 0)
        return {0};
    const int processors = int(std::max<uint32_t>(1, ksProcessorInfo().logicalProcessors));
    const int bands = std::clamp(count / std::max(grain, 1), 1, kBandsPerProcessor * processors);
    std::vector<int> limits(size_t(bands) + 1);
    for (int band = 0; band <= bands; ++band)
        limits[size_t(band)] = int(int64_t(count) * band / bands);
    return limits;
}

void ksParallelBands(const std::vector<int>& limits, const std::function<void(int, int, int)>& body)
{
    const int bands = int(limits.size()) - 1;
    if (bands <= 0)
        return;
    if (bands == 1) {
        body(0, limits[0], limits[1]);
        return;
    }
    const std::function<void(int)> run = [&](int band) { body(band, limits[size_t(band)], limits[size_t(band) + 1]); };
    KsBandHelpers::Job job(bands, 1, run);
    KsBandHelpers::post(job);
    job.runPart(0);
    KsBandHelpers::finish(job);
}

void ksParallelBands(int count, int grain, const std::function<void(int, int)>& body)
{
    ksParallelBands(ksBandLimits(count, grain), [&](int, int begin, int end) { body(begin, end); });
}

void ksParallelParts(int count, int atOnce, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    if (count == 1 || atOnce <= 1) {
        for (int part = 0; part < count; ++part)
            body(part);
        return;
    }
    KsBandHelpers::Job job(count, 1, body);
    job.limitHelpers(atOnce - 1);
    KsBandHelpers::post(job);
    job.runPart(0);
    KsBandHelpers::finish(job);
}
