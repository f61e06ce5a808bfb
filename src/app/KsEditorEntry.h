#pragma once

#include <QStringList>

class KsPhotoshopSession;

// What the modules below the editor may ask of it; the editor module
// implements it and the application finds it under "EditorModuleID".
class KsEditorEntry
{
public:
    virtual ~KsEditorEntry() = default;

    virtual void openFiles(const QStringList& paths) = 0;
    // Shows the editor's page and brings its window forward.
    virtual void ensureVisible() = 0;
    virtual void showFolderStrip(bool show) = 0;
    virtual void showInbox(bool show) = 0;
    // A new session of the Photoshop file-format or filter plug-in; the
    // editor takes it over (it ends with the image, or at once on failure).
    virtual void handlePSFileRequest(KsPhotoshopSession* session) = 0;
    virtual void handlePSFilterRequest(KsPhotoshopSession* session) = 0;
};
