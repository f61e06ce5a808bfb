#include "processing/stages/KsStageDefaults.h"

#include <mutex>
#include <utility>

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

using Observer = std::function<void(const KsStageDefaults&, const KsStageDefaults&)>;

Observer& observer()
{
    static Observer function;
    return function;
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

void ksUpdateStageDefaults(const std::function<void(KsStageDefaults&)>& change)
{
    KsStageDefaults before, after;
    Observer tell;
    {
        std::lock_guard<std::mutex> lock(defaultsMutex());
        before = current();
        change(current());
        after = current();
        tell = observer();
    }
    if (tell)
        tell(before, after);
}

void ksSetStageDefaultsObserver(Observer function)
{
    std::lock_guard<std::mutex> lock(defaultsMutex());
    observer() = std::move(function);
}
