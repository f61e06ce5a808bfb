/*
 * Keeps one process-wide defaults record and forwards reads, replacements, changes and the
 * observer to it.
 */
#include "processing/stages/KsStageDefaults.h"

#include "core/KsDefaultsRecord.h"

namespace {
KsDefaultsRecord<KsStageDefaults>& record()
{
    // A function-local static is built on first use, so callers running during static
    // initialisation also find a constructed record.
    static KsDefaultsRecord<KsStageDefaults> kept;
    return kept;
}
} // namespace

KsStageDefaults ksStageDefaults()
{
    return record().get();
}

void ksSetStageDefaults(const KsStageDefaults& defaults)
{
    record().set(defaults);
}

void ksUpdateStageDefaults(const std::function<void(KsStageDefaults&)>& change)
{
    record().update(change);
}

void ksSetStageDefaultsObserver(
    std::function<void(const KsStageDefaults& before, const KsStageDefaults& after)> observer)
{
    record().setObserver(std::move(observer));
}
