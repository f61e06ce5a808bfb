#pragma once
// The editor module as the browser sees it through the shell's editor
// interface: a plain module that records what it is asked to do.
#include "app/KsAppModule.h"
#include "app/KsEditorEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class StubEditor : public KsAppModule, public KsEditorEntry
{
public:
    StubEditor()
    {
        setId(QStringLiteral("EditorModuleID"));
        setName(QStringLiteral("Editor"));
        setTitle(QStringLiteral("Editor"));
        setOrder(2);
        setCentralWidget(new QWidget);
    }
    void openFiles(const QStringList& paths) override { opened << paths; }
    void ensureVisible() override { calls << "ensureVisible"; }
    void showFolderStrip(bool show) override { calls << QString("folderStrip %1").arg(show); }
    void showInbox(bool show) override { calls << QString("inbox %1").arg(show); }

    QList<QStringList> opened;
    QStringList calls;
};
