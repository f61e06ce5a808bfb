#pragma once

#include "image/document/KsPhotoshopSession.h"

#include <QStringList>

// What the modules below the editor may ask of it; the editor module
// implements it and the application finds it under "EditorModuleID".
class KsEditorEntry
{
public:
    virtual ~KsEditorEntry() = default;

    virtual void openFiles(const QStringList& paths) = 0;
    // Shows the editor's page in its window.
    virtual void ensureVisible() = 0;
    virtual void showFolderStrip(bool show) = 0;
    virtual void showInbox(bool show) = 0;
    // A new session of the Photoshop file-format or filter plug-in, taken
    // over (the editor keeps it with the image, or ends it on failure). An
    // entry that edits no Photoshop images ends it at once.
    virtual void handlePSFileRequest(KsPhotoshopSession* session) { delete session; }
    virtual void handlePSFilterRequest(KsPhotoshopSession* session) { delete session; }
};
