/*
 * Forwards the free functions to one shared KsDefaultsRecord, which does the storing and the
 * observer calls.
 */
#include "core/KsCoreDefaults.h"

#include "core/KsDefaultsRecord.h"

namespace {
KsDefaultsRecord<KsCoreDefaults>& record()
{
    // Built on first use, so static initialisers in other sources can already call these
    // functions.
    static KsDefaultsRecord<KsCoreDefaults> kept;
    return kept;
}
} // namespace

KsCoreDefaults ksCoreDefaults()
{
    return record().get();
}

void ksSetCoreDefaults(const KsCoreDefaults& defaults)
{
    record().set(defaults);
}

void ksUpdateCoreDefaults(const std::function<void(KsCoreDefaults&)>& change)
{
    record().update(change);
}

void ksSetCoreDefaultsObserver(
    std::function<void(const KsCoreDefaults& before, const KsCoreDefaults& after)> observer)
{
    record().setObserver(std::move(observer));
}
