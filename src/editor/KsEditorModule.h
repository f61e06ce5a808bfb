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

    // Puts the editor's surroundings out of reach during modal work (a
    // filter adjustment, opening an image): other flyout panels and the
    // tool bar's module buttons and menus are disabled, the module's own
    // left tool stack keeps working but cannot be unpinned. The calls are
    // not counted: the last one wins.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

public slots:
    void openFiles(const QStringList& paths) override;
    void ensureVisible() override;
    void showFolderStrip(bool show) override;
    void showInbox(bool show) override;

private:
    QStringList m_pending;
    bool m_locked = false;
};
