#pragma once

#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsTileCache.h"
#include "widgets/WidgetTestApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>

// The GUI application of the editor tests (offscreen), made once by
// whichever test needs it first, with its settings store in a temporary
// folder, and what opening images needs: a small tile cache, the XMP
// toolkit, the container parsers and the stage rasters.
inline QApplication* editorPrefsTestApp()
{
    static int argc = 1;
    static char name[] = "test_editor";
    static char* argv[] = {name, nullptr};
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        useTestHome();
        app = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    }
    static const bool services = [] {
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(64) << 20, 524288);
        initXmpToolkit();
        ksRegisterFileParsers();
        ksRegisterStageRasters();
        return true;
    }();
    (void)services;
    return app;
}

// An empty settings store.
inline void clearEditorSettings()
{
    QSettings().clear();
    QSettings().sync();
}
