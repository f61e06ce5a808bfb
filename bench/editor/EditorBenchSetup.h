/*
 * Prepares the process once, then supplies images to open and a way to close them again.
 * benchSetUp has to run before images are opened, because it creates the application and registers
 * the libraries. benchJpeg writes into the shared temporary folder and returns a path that
 * benchOpen hands to the image manager, and benchCloseAll empties that manager between runs.
 */
#pragma once

// The process set-up of the editor benchmarks: one offscreen application
// with its settings, presets and tile cache in a temporary folder, and the
// JPEG files and open images the benchmarks use.

#include "app/KsProcessSetup.h"
#include "core/KsWorkPool.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetDatabase.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

inline QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

inline void benchSetUp()
{
    // The initialiser of the static runs once, so every benchmark can call this freely. The
    // argument variables are static because QApplication keeps referring to them.
    static bool done = [] {
        static int argc = 1;
        static char name[] = "bench_editor";
        static char* argv[] = {name, nullptr};
        // The environment has to be set before the application is constructed, as Qt picks its
        // platform plugin then.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(benchFolder().filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(benchFolder().filePath(QStringLiteral("data"))));
        new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("SorvaneBench"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, benchFolder().filePath(QStringLiteral("settings")));
        initXmpToolkit();
        ksRegisterLowerLibraries(benchFolder().filePath(QStringLiteral("profiles")));
        KsPresetDatabase::setUserFolder(benchFolder().filePath(QStringLiteral("user")));
        KsPresetDatabase::setBuiltinFolder(benchFolder().filePath(QStringLiteral("builtin")));
        KsTileCache::configure(int64_t(1536) << 20, 524288);
        KsWorkPool::instance()->setThreadCount(3, false);
        return true;
    }();
    (void)done;
}

inline QString benchJpeg(const QString& name, int width, int height)
{
    const QString file = benchFolder().filePath(name);
    // An existing file is reused by name alone, whatever its size, so each size needs its own
    // name.
    if (!QFile::exists(file)) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Red rises by one every 8 pixels and wraps: x = 2047 gives 255, x = 2048 gives 0.
            for (int x = 0; x < width; ++x)
                row[x] = qRgb((x / 8) & 255, (y / 8) & 255, ((x + y) / 16) & 255);
        }
        image.save(file, "JPEG", 85);
    }
    return file;
}

inline KsImageRef benchOpen(const QString& file)
{
    KsImageManager::instance()->openImage(KsImageProxy::forPath(file, 0), nullptr);
    // The result is whichever image is active after the call, not a value returned by openImage.
    return KsImageManager::instance()->activeImage();
}

inline void benchCloseAll()
{
    KsImageManager* manager = KsImageManager::instance();
    while (manager->imageCount() > 0)
        manager->removeImage(manager->image(0));
    QCoreApplication::sendPostedEvents();
}

