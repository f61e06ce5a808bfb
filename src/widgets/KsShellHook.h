#pragma once

#include <QStringList>

#include <functional>

class QWidget;

// What the widget kit needs of the application shell, which sits above
// it: the main window that parents boxes given no parent, and the
// documentation folders of the help browser. The application installs
// the hook at start-up (ksInstallApplication); without one the kit falls back to the active
// window and no documentation folders.
struct KsShellHook
{
    // The first main window, or null when there is none.
    std::function<QWidget*()> mainWindow;
    // The existing documentation folders, most specific first.
    std::function<QStringList()> docSearchPaths;
};

void ksSetShellHook(KsShellHook hook);

// The shell's first main window, or null without a hook or a window.
QWidget* ksShellMainWindow();

// The shell's documentation folders; empty without a hook.
QStringList ksShellDocSearchPaths();
