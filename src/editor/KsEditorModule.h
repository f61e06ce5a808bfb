#pragma once

#include "app/KsAppModule.h"
#include "app/KsEditorEntry.h"

// The editor's page of the main window.
class KsEditorModule : public KsAppModule, public KsEditorEntry
{
    Q_OBJECT

public:
    explicit KsEditorModule(QWidget* parent = nullptr);
    ~KsEditorModule() override;

    // The files handed to the editor that it has not opened yet.
    QStringList pendingFiles() const { return m_pending; }

public slots:
    void openFiles(const QStringList& paths) override;
    void ensureVisible() override;
    void showFolderStrip(bool show) override;
    void showInbox(bool show) override;

private:
    QStringList m_pending;
};
