/*
 * Keeps the titles in the list, the pages in the stack and the help pages in step by index. A
 * change of row, by the user or through setCurrentPage, leads to showPage, which turns the stack
 * and sets the help page. A run loads the pages, executes the dialog and after OK applies them.
 */
#include "widgets/KsPreferencesDlg.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsHPane.h"
#include "widgets/KsListWidget.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPreferencesPage.h"

#include <QBoxLayout>
#include <QStackedWidget>

KsPreferencesDlg::KsPreferencesDlg(QWidget* parent)
    : KsDialog(parent)
    , m_list(new KsListWidget)
    , m_stack(new QStackedWidget)
{
    setTitle(tr("Preferences"));
    setAppTitle(tr("Preferences"));
    auto* pane = new KsHPane;
    pane->boxLayout()->setSpacing(ksScaled(12));
    m_list->setFixedWidth(ksScaled(170));
    pane->addWidget(m_list);
    pane->addWidget(m_stack, 1);
    setContentWidget(pane);
    connect(m_list, &QListWidget::currentRowChanged, this, &KsPreferencesDlg::showPage);
}

KsPreferencesDlg::~KsPreferencesDlg() = default;

void KsPreferencesDlg::addPage(KsPreferencesPage* page, const QString& title, const QString& helpPage)
{
    // The page and its help entry go in before the title, because selecting row 0 below calls
    // showPage, which reads both at that index.
    m_stack->addWidget(page);
    m_helpPages << helpPage;
    m_list->addItem(title);
    if (m_list->currentRow() < 0)
        m_list->setCurrentRow(0);
}

int KsPreferencesDlg::pageCount() const
{
    return m_stack->count();
}

KsPreferencesPage* KsPreferencesDlg::page(int index) const
{
    return qobject_cast<KsPreferencesPage*>(m_stack->widget(index));
}

void KsPreferencesDlg::setCurrentPage(int index)
{
    m_list->setCurrentRow(index);
}

void KsPreferencesDlg::showPage(int index)
{
    if (index < 0 || index >= m_stack->count())
        return;
    m_stack->setCurrentIndex(index);
    setHelpPage(m_helpPages.at(index));
}

bool KsPreferencesDlg::run(QWidget* parent)
{
    for (int i = 0; i < pageCount(); ++i)
        page(i)->load();
    if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
        return false;
    bool restart = false;
    // apply() stands left of the ||, so it still runs for the later pages once an earlier one has
    // asked for a restart.
    for (int i = 0; i < pageCount(); ++i)
        restart = page(i)->apply() || restart;
    if (restart)
        KsMessageBox::showInformation(this, tr("<p>Please restart Sorvane so changes can take effect.</p>"),
                                      tr("Restart required"));
    for (int i = 0; i < pageCount(); ++i)
        page(i)->afterApply();
    return true;
}
