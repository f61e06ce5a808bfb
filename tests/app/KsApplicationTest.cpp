#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "widgets/KsShellHook.h"
#include "widgets/KsSmallDialog.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QApplication* guiApplication()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

} // namespace

TEST(KsApplication, InstanceAndMainWindows)
{
    guiApplication();
    EXPECT_EQ(nullptr, KsApplication::instance());
    {
        KsApplication app;
        EXPECT_EQ(&app, KsApplication::instance());
        EXPECT_EQ(nullptr, app.mainWindow(0)) << "no window yet";

        QWidget first;
        QWidget second;
        app.addMainWindow(&first);
        app.addMainWindow(&second);
        EXPECT_EQ(&first, app.mainWindow(-1));
        EXPECT_EQ(&second, app.mainWindow(1));
        EXPECT_EQ(&first, app.mainWindow(2));
        app.removeMainWindow(&first);
        EXPECT_EQ(&second, app.mainWindow(0));
    }
    EXPECT_EQ(nullptr, KsApplication::instance());
}

TEST(KsApplication, DisplayScalingUsesTheMainWindowScreen)
{
    guiApplication();
    KsApplication app;
    QWidget window;
    window.resize(200, 100);
    app.addMainWindow(&window);
    // The offscreen screen is an ordinary one.
    EXPECT_EQ(0, ksHighDpiMode(true));
    EXPECT_EQ(100, ksScaled(100));
}

TEST(KsApplication, InstallsTheWidgetKitHook)
{
    guiApplication();
    EXPECT_EQ(nullptr, ksShellMainWindow());
    {
        KsApplication app;
        EXPECT_EQ(nullptr, ksShellMainWindow()) << "no window yet";
        QWidget window;
        app.addMainWindow(&window);
        EXPECT_EQ(&window, ksShellMainWindow());
        EXPECT_EQ(&window, KsSmallDialog::defaultParent());
    }
    EXPECT_EQ(nullptr, ksShellMainWindow()) << "the hook goes with the application";
}
