#include "processing/stages/KsStageDefaults.h"

#include <mutex>

namespace {
std::mutex& defaultsMutex()
{
    static std::mutex mutex;
    return mutex;
}

KsStageDefaults& current()
{
    static KsStageDefaults defaults;
    return defaults;
}
} // namespace

KsStageDefaults ksStageDefaults()
{
    std::lock_guard<std::mutex> lock(defaultsMutex());
    return current();
}

void ksSetStageDefaults(const KsStageDefaults& defaults)
{
    std::lock_guard<std::mutex> lock(defaultsMutex());
    current() = defaults;
}
