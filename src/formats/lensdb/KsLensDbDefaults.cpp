/*
 * Keeps one process-wide preferences record in a function-local static, built on first use. The
 * four public functions reach it through record(), so reads, changes and the observer concern the
 * same object.
 */
#include "formats/lensdb/KsLensDbDefaults.h"

#include "core/KsDefaultsRecord.h"

namespace {
KsDefaultsRecord<KsLensDbDefaults>& record()
{
    static KsDefaultsRecord<KsLensDbDefaults> kept;
    return kept;
}
} // namespace

KsLensDbDefaults ksLensDbDefaults()
{
    return record().get();
}

void ksSetLensDbDefaults(const KsLensDbDefaults& defaults)
{
    record().set(defaults);
}

void ksUpdateLensDbDefaults(const std::function<void(KsLensDbDefaults&)>& change)
{
    record().update(change);
}

void ksSetLensDbDefaultsObserver(
    std::function<void(const KsLensDbDefaults& before, const KsLensDbDefaults& after)> observer)
{
    record().setObserver(std::move(observer));
}
