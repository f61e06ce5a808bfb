/*
 * Keeps the one lens identification hook of the process and forwards questions to it.
 */
#include "formats/metadata/KsLensHook.h"

namespace {

KsLensIdentifyHook& lensHook()
{
    static KsLensIdentifyHook hook;
    return hook;
}

} // namespace

void ksSetLensIdentifyHook(const KsLensIdentifyHook& hook)
{
    lensHook() = hook;
}

QStringList ksIdentifyLens(const KsMetadata& metadata, bool& userResolved)
{
    // Reset first, so the flag is defined even when no hook is installed.
    userResolved = false;
    const KsLensIdentifyHook& hook = lensHook();
    if (!hook)
        return QStringList();
    return hook(metadata, userResolved);
}
