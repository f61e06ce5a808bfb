/*
 * Forwards the free functions to one shared record, which does the locking and the observer calls.
 */
#include "params/KsParamsDefaults.h"

#include "core/KsDefaultsRecord.h"

namespace {
KsDefaultsRecord<KsParamsDefaults>& record()
{
    // Being local to the function, the record is built at its first use, whatever the order of
    // static initialisation.
    static KsDefaultsRecord<KsParamsDefaults> kept;
    return kept;
}
} // namespace

KsParamsDefaults ksParamsDefaults()
{
    return record().get();
}

void ksSetParamsDefaults(const KsParamsDefaults& defaults)
{
    record().set(defaults);
}

void ksUpdateParamsDefaults(const std::function<void(KsParamsDefaults&)>& change)
{
    record().update(change);
}

void ksSetParamsDefaultsObserver(
    std::function<void(const KsParamsDefaults& before, const KsParamsDefaults& after)> observer)
{
    record().setObserver(std::move(observer));
}
