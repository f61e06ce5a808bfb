#pragma once

#include "app/KsProcessSetup.h"
#include "core/KsWorkPool.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The one GUI application of the editor benchmarks (offscreen unless a
// platform is chosen), with the settings store and XDG folders in a
// temporary folder, the lower libraries registered, a tile cache and the
// global work pool's threads.
inline QApplication* editorBenchApp()
{
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return existing;
        static QTemporaryDir home;
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        initXmpToolkit();
        static QTemporaryDir profiles;
        ksRegisterLowerLibraries(profiles.path());
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1024) << 20, 524288);
        // The program's own share of the machine.
        KsWorkPool::instance()->setThreadCount(KsWorkPool::defaultThreadCount(), false);
        return created;
    }();
    return app;
}
