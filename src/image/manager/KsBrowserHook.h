#pragma once

#include "color/KsColorProfile.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

// What the image layer needs of the browser, which sits above it: storing
// a rendered preview, dropping the cached entries of a changed file and
// announcing new files and folders. The browser installs the hook at
// start-up; without one every call does nothing. The image layer calls
// these from pool threads, so whatever they reach is thread-safe.
struct KsBrowserHook
{
    // Image path, image, largest size class wanted, settings fingerprint,
    // proxy flag, the image's colour profile, skip the 1920 class.
    std::function<void(const QString&, const QImage&, int, const QByteArray&, bool, const KsColorProfileRef&, bool)>
        insertRenderedPreview;
    std::function<void(const QString&)> invalidateFile;
    std::function<void(const QString&)> removeProperties;
    std::function<void(const QStringList&)> notifyFilesAdded;
    std::function<void(const QString&)> notifyFolderCreated;
};

// Installed by the browser at start-up (ksInstallBrowserHook).
void ksSetBrowserHook(KsBrowserHook hook);
KsBrowserHook ksBrowserHook();

void ksBrowserInsertRenderedPreview(const QString& path, const QImage& image, int largestClass,
                                    const QByteArray& fingerprint, bool proxy, const KsColorProfileRef& profile,
                                    bool skip1920);
void ksBrowserInvalidateFile(const QString& path);
void ksBrowserRemoveProperties(const QString& path);
void ksBrowserNotifyFilesAdded(const QStringList& paths);
void ksBrowserNotifyFolderCreated(const QString& path);
