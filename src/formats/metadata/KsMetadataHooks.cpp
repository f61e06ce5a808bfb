/*
 * Keeps the two installed hooks and forwards parser detection and lens identification to them,
 * with an empty answer while none is installed.
 */
#include "formats/metadata/KsMetadataHooks.h"

namespace {

KsParserDetectHook& parserHook()
{
    // Built on the first call, so a hook can be installed even during static initialisation.
    static KsParserDetectHook hook;
    return hook;
}

KsLensIdentifyHook& lensHook()
{
    static KsLensIdentifyHook hook;
    return hook;
}

} // namespace

void ksSetParserDetectHook(const KsParserDetectHook& hook)
{
    parserHook() = hook;
}

void ksSetLensIdentifyHook(const KsLensIdentifyHook& hook)
{
    lensHook() = hook;
}

KsParseFunction ksDetectParser(KsByteStream& stream, const QString& suffix, KsFileFormat& format)
{
    // Reset first, so that no earlier format survives when no hook is installed.
    format = KsFileFormat();
    const KsParserDetectHook& hook = parserHook();
    if (!hook)
        return KsParseFunction();
    return hook(stream, suffix, format);
}

QStringList ksIdentifyLens(const KsMetadata& metadata, bool& userResolved)
{
    userResolved = false;
    const KsLensIdentifyHook& hook = lensHook();
    if (!hook)
        return QStringList();
    return hook(metadata, userResolved);
}
