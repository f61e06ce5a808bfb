/*
 * Keeps one process-wide decoder hook in a function-local static, so that it is constructed before
 * its first use.
 */
#include "formats/parsers/KsRafDecodeHook.h"

KsRafMosaic::~KsRafMosaic() = default;

namespace
{
KsRafDecodeHook& installedHook()
{
    static KsRafDecodeHook hook;
    return hook;
}
} // namespace

void ksSetRafDecodeHook(const KsRafDecodeHook& hook) { installedHook() = hook; }

const KsRafDecodeHook& ksRafDecodeHook() { return installedHook(); }
