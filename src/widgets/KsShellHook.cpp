/*
 * Holds the one installed hook in a function-local static, built on first use, so that queries
 * made before the installation find empty functions and fall back to null or an empty list.
 */
#include "widgets/KsShellHook.h"

namespace {

KsShellHook& installedHook()
{
    static KsShellHook hook;
    return hook;
}

} // namespace

void ksSetShellHook(KsShellHook hook)
{
    installedHook() = std::move(hook);
}

QWidget* ksShellMainWindow()
{
    const KsShellHook& hook = installedHook();
    return hook.mainWindow ? hook.mainWindow() : nullptr;
}

QStringList ksShellDocSearchPaths()
{
    const KsShellHook& hook = installedHook();
    return hook.docSearchPaths ? hook.docSearchPaths() : QStringList();
}
