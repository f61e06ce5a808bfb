#pragma once

#include "editor/KsEditorPreferencesDisplayOptionsPage.h"
#include "editor/KsEditorPreferencesImageCachePage.h"
#include "editor/KsEditorPreferencesMiscPage.h"
#include "editor/KsEditorPreferencesPSFilePluginPage.h"
#include "editor/KsEditorPreferencesScratchFilePage.h"

#include <QLabel>
#include <QString>

class QLayout;

// The editor's pages of the preferences dialog. Each copies the stored
// settings into its controls on load and writes them back on apply; none
// keeps settings of its own.
namespace KsEditorPreferences {

// Whether a file can be created in the folder.
bool isWritableDirectory(const QString& folder);

// The pages' building blocks: a word-wrapped label, and a block indented
// by the given margins (scaled) around one layout.
QLabel* wrappedLabel(const QString& text);
QWidget* indentedBlock(QLayout* content, int left, int top, int right, int bottom);

} // namespace KsEditorPreferences
