#pragma once

#include "widgets/KsHelpView.h"

#include <QString>
#include <QStringList>

// Loads the help window's web view from its module on first use. The
// module is taken by absolute path from the program's own folder and,
// for a program that runs from inside the build tree it was built in,
// from the build tree's module folder; no search path or working folder
// takes part. A loaded module stays loaded for the rest of the process.
class KsHelpViewModule
{
public:
    // The module's file name.
    static QString fileName();
    // The folders the module is looked for in, in order.
    static QStringList folders();

    // A new web view from the module, loaded on the first call. Throws a
    // KsEx naming the module when it is missing or cannot be loaded.
    static KsHelpView* create(const KsHelpView::Hooks& hooks);

    // Loads the module at the path and returns its entry point. Throws a
    // KsEx naming the file when it is no module of ours.
    static KsHelpViewFactory load(const QString& path);
};
