#pragma once

#include <QString>

class QWidget;

// Asks for a folder in the program's own (non-native) directory chooser,
// run through KsDialog::runModal so that a test can answer it. With
// dirsOnly the chooser lists folders only, else files are shown as well.
// Returns the chosen folder, or an empty string when the user cancelled.
QString ksChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool dirsOnly = true);
