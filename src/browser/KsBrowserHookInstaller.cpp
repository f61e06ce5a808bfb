#include "browser/KsBrowserHookInstaller.h"

#include "browser/KsBrowserCache.h"
#include "image/KsBrowserHook.h"

void ksInstallBrowserHook()
{
    KsBrowserHook hook;
    hook.invalidateFile = [](const QString& path) { KsBrowserCache::instance()->invalidateFile(path); };
    hook.insertRenderedPreview = [](const QString& path, const QImage& image, int largestClass,
                                    const QByteArray& fingerprint, bool proxy, const KsColorProfileRef& profile,
                                    bool skip1920) {
        KsBrowserCache::instance()->insertRenderedPreview(path, image, largestClass, fingerprint, proxy, profile,
                                                          skip1920);
    };
    hook.removeProperties = [](const QString& path) { KsBrowserCache::instance()->removeProperties(path); };
    ksSetBrowserHook(std::move(hook));
}
