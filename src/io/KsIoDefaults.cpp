/*
 * Keeps one process-wide record of the io library's defaults, to which each function here
 * forwards.
 */
#include "io/KsIoDefaults.h"

#include "core/KsDefaultsRecord.h"

namespace {
KsDefaultsRecord<KsIoDefaults>& record()
{
    // Built at the first call, so a caller running during static initialisation still finds a
    // constructed record.
    static KsDefaultsRecord<KsIoDefaults> kept;
    return kept;
}
} // namespace

KsIoDefaults ksIoDefaults()
{
    return record().get();
}

void ksSetIoDefaults(const KsIoDefaults& defaults)
{
    record().set(defaults);
}

void ksUpdateIoDefaults(const std::function<void(KsIoDefaults&)>& change)
{
    record().update(change);
}

void ksSetIoDefaultsObserver(
    std::function<void(const KsIoDefaults& before, const KsIoDefaults& after)> observer)
{
    record().setObserver(std::move(observer));
}
