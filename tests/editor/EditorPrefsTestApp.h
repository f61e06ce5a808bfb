#pragma once

#include "widgets/WidgetTestApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>

// The GUI application of the editor tests (offscreen), made once by
// whichever test needs it first, with its settings store in a temporary
// folder.
inline QApplication* editorPrefsTestApp()
{
    static int argc = 1;
    static char name[] = "test_editor";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    useTestHome();
    auto* app = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    return app;
}

// An empty settings store.
inline void clearEditorSettings()
{
    QSettings().clear();
    QSettings().sync();
}
