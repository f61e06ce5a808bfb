#pragma once

#include "app/KsAppInstaller.h"
#include "app/KsApplication.h"
#include "app/KsCustomApp.h"
#include "widgets/WidgetTestApp.h"

#include <QCoreApplication>
#include <QSettings>

// The program's Qt application for the shell tests (offscreen), made on
// first use, with its settings store and XDG folders in a temporary folder.
inline KsCustomApp* appTestApp()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static KsCustomApp* app = [] {
        useTestHome();
        auto* a = new KsCustomApp(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        ksInstallApplication();
        return a;
    }();
    return app;
}

// A clean settings store and no cached values.
inline void clearAppSettings()
{
    QSettings().clear();
    QSettings().sync();
    KsApplication::resetCaches();
}
