/*
 * Connects display scaling, the widget kit and the metadata code to the application through
 * function pointers. The window hooks look the first main window up at each call, so they can be
 * installed before one exists and hold no pointer that could go stale.
 */
#include "app/KsAppInstaller.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "core/KsDisplayScaling.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "widgets/KsShellHook.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

QWidget* firstMainWindow()
{
    KsApplication* app = KsApplication::instance();
    return app ? app->mainWindow(-1) : nullptr;
}

// Tells display scaling about the first main window and its screen.
bool mainWindowScreen(KsMainWindowScreen& found)
{
    QWidget* window = firstMainWindow();
    if (!window)
        return false;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    found.window = window;
    found.screenGeometry = screen ? screen->geometry() : QRect();
    return true;
}

void pushMetadataPreferences(bool shadowXmp, bool dngSidecars)
{
    ksSetShadowXmp(shadowXmp);
    ksSetDngSidecars(dngSidecars);
}

} // namespace

void ksInstallApplication()
{
    ksSetMainWindowScreenHook(&mainWindowScreen);
    ksSetShellHook({&firstMainWindow, &KsApplication::docSearchPaths});
    KsApplication::setPreferencePush(&pushMetadataPreferences);
    // setPreferencePush only stores the function, so without this call the metadata code would not
    // get the stored values until the next push.
    pushMetadataPreferences(KsApplication::shadowXmp(), KsApplication::dngSidecars());
}
