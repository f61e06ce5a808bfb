/*
 * Forwards the free functions to one process-wide record, so that reads, replacements, changes and
 * the observer all meet in the same object.
 */
#include "formats/imageio/KsImageIODefaults.h"

#include "core/KsDefaultsRecord.h"

namespace {
KsDefaultsRecord<KsImageIODefaults>& record()
{
    // Built on the first call, which C++ guards against concurrent entry.
    static KsDefaultsRecord<KsImageIODefaults> kept;
    return kept;
}
} // namespace

KsImageIODefaults ksImageIODefaults()
{
    return record().get();
}

void ksSetImageIODefaults(const KsImageIODefaults& defaults)
{
    record().set(defaults);
}

void ksUpdateImageIODefaults(const std::function<void(KsImageIODefaults&)>& change)
{
    record().update(change);
}

void ksSetImageIODefaultsObserver(
    std::function<void(const KsImageIODefaults& before, const KsImageIODefaults& after)> observer)
{
    record().setObserver(std::move(observer));
}
