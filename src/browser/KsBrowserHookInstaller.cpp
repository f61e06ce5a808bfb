#include "browser/KsBrowserHookInstaller.h"

#include "browser/KsBrowserCache.h"
#include "image/KsBrowserHook.h"

void ksInstallBrowserHook()
{
    KsBrowserHook hook;
    hook.invalidateFile = [](const QString& path) { KsBrowserCache::instance()->invalidateFile(path); };
    hook.removeProperties = [](const QString& path) { KsBrowserCache::instance()->removeProperties(path); };
    ksSetBrowserHook(std::move(hook));
}
