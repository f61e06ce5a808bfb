#include "editor/KsEditorModule.h"

#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "widgets/KsFlyoutPanel.h"
#include "widgets/KsIconButton.h"

#include <QAction>
#include <QApplication>

KsEditorModule::KsEditorModule(QWidget* parent)
    : KsAppModule(parent)
{
    setObjectName(QStringLiteral("editor_module"));
    setId(QStringLiteral("EditorModuleID"));
    setName(tr("Editor"));
    setTitle(tr("Editor"));
    setToolTip(tr("Activate editor"));
    setOrder(2);
    setCentralWidget(new QWidget);
}

KsEditorModule::~KsEditorModule() = default;

void KsEditorModule::openFiles(const QStringList& paths)
{
    // Opening images arrives with the editor's commands; until then the
    // files wait here.
    m_pending << paths;
    if (!paths.isEmpty())
        ensureVisible();
}

void KsEditorModule::ensureVisible()
{
    if (KsMainWindow* window = mainWindow()) {
        window->selectModule(this);
        window->raiseWindow();
    }
}

void KsEditorModule::showFolderStrip(bool show)
{
    Q_UNUSED(show);
}

void KsEditorModule::showInbox(bool show)
{
    Q_UNUSED(show);
}

void KsEditorModule::setLocked(bool locked)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* panel = qobject_cast<KsFlyoutPanel*>(widget);
        if (!panel)
            continue;
        if (panel == leftPanel())
            panel->pinButton()->setEnabled(!locked);
        else
            panel->setEnabled(!locked);
    }
    if (KsMainWindow* window = mainWindow())
        window->toolBar()->setLocked(locked);
    m_locked = locked;
}
