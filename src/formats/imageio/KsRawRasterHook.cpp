/*
 * Keeps one shared set of raster makers, which callers replace whole and read by reference.
 */
#include "formats/imageio/KsRawRasterHook.h"

namespace
{
KsRawRasterHook& installedHook()
{
    // Built on first use, so an install works even during static initialisation; until then its
    // makers are empty functions.
    static KsRawRasterHook hook;
    return hook;
}
} // namespace

void ksSetRawRasterHook(const KsRawRasterHook& hook) { installedHook() = hook; }

const KsRawRasterHook& ksRawRasterHook() { return installedHook(); }
