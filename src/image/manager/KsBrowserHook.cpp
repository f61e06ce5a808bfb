/*
 * Holds the process-wide browser hook behind a mutex and forwards each notification to it. Every
 * forwarder takes a copy through ksBrowserHook and calls the matching member if it is set.
 */
#include "image/manager/KsBrowserHook.h"

#include <QMutex>

#include <utility>

namespace {

QMutex g_mutex;
KsBrowserHook g_hook;

} // namespace

void ksSetBrowserHook(KsBrowserHook hook)
{
    QMutexLocker locker(&g_mutex);
    g_hook = std::move(hook);
}

KsBrowserHook ksBrowserHook()
{
    // The returned copy is made while the mutex is held, so a concurrent ksSetBrowserHook cannot
    // change it halfway.
    QMutexLocker locker(&g_mutex);
    return g_hook;
}

void ksBrowserInsertRenderedPreview(const QString& path, const QImage& image, int largestClass,
                                    const QByteArray& fingerprint, bool proxy, const KsColorProfileRef& profile,
                                    bool skip1920)
{
    // The callback runs on the copy with the mutex already released, so it may itself call into
    // this hook without deadlock. A hook replaced meanwhile can still receive this call.
    const KsBrowserHook hook = ksBrowserHook();
    // Members are tested one by one, so a partly filled hook is valid.
    if (hook.insertRenderedPreview)
        hook.insertRenderedPreview(path, image, largestClass, fingerprint, proxy, profile, skip1920);
}

void ksBrowserInvalidateFile(const QString& path)
{
    const KsBrowserHook hook = ksBrowserHook();
    if (hook.invalidateFile)
        hook.invalidateFile(path);
}

void ksBrowserRemoveProperties(const QString& path)
{
    const KsBrowserHook hook = ksBrowserHook();
    if (hook.removeProperties)
        hook.removeProperties(path);
}

void ksBrowserNotifyFilesAdded(const QStringList& paths)
{
    const KsBrowserHook hook = ksBrowserHook();
    if (hook.notifyFilesAdded)
        hook.notifyFilesAdded(paths);
}

void ksBrowserNotifyFolderCreated(const QString& path)
{
    const KsBrowserHook hook = ksBrowserHook();
    if (hook.notifyFolderCreated)
        hook.notifyFolderCreated(path);
}
