/*
 * Fills a set of callbacks that lead from the image layer to the browser cache and the browser
 * manager, then registers it. The cache callbacks run at once on the caller's thread, while those
 * for the manager are posted to the thread it lives in. Each callback looks up its singleton when
 * called, so installing the hook creates neither of them.
 */
#include "browser/KsBrowserHookInstaller.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "image/manager/KsBrowserHook.h"

#include <QMetaObject>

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
    // Called from pool threads too: the manager runs on its own thread.
    hook.notifyFilesAdded = [](const QStringList& paths) {
        KsBrowserManager* manager = KsBrowserManager::instance();
        // The list is captured by value, because the posted call runs after the caller may have
        // returned.
        QMetaObject::invokeMethod(manager, [manager, paths] { manager->notifyFilesAdded(paths); }, Qt::QueuedConnection);
    };
    hook.notifyFolderCreated = [](const QString& path) {
        KsBrowserManager* manager = KsBrowserManager::instance();
        QMetaObject::invokeMethod(manager, [manager, path] { manager->notifyFolderCreated(path); },
                                  Qt::QueuedConnection);
    };
    ksSetBrowserHook(std::move(hook));
}
