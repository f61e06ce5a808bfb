/*
 * Keeps a single shared reader prototype in a function-local static, constructed on first use,
 * whether that is setting or getting.
 */
#include "formats/imageio/KsXTransReaderHook.h"

namespace {

KsFileReaderRef& installedPrototype()
{
    static KsFileReaderRef prototype;
    return prototype;
}

} // namespace

void ksSetXTransReaderPrototype(const KsFileReaderRef& prototype) { installedPrototype() = prototype; }

KsFileReaderRef ksXTransReaderPrototype() { return installedPrototype(); }
