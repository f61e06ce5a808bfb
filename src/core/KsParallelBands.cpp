#include "core/KsParallelBands.h"

#include "core/KsProcessorInfo.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

std::vector<int> ksBandLimits(int count, int grain)
{
    if (count <= 0)
        return {0};
    const int processors = int(std::max<uint32_t>(1, ksProcessorInfo().logicalProcessors));
    const int bands = std::clamp(count / std::max(grain, 1), 1, processors);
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
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&](int band) {
        try {
            body(band, limits[size_t(band)], limits[size_t(band) + 1]);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands - 1));
    int started = 1;
    try {
        for (; started < bands; ++started)
            threads.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the calling thread runs the rest.
    }
    for (int band = started; band < bands; ++band)
        run(band);
    run(0);
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

void ksParallelBands(int count, int grain, const std::function<void(int, int)>& body)
{
    ksParallelBands(ksBandLimits(count, grain), [&](int, int begin, int end) { body(begin, end); });
}
