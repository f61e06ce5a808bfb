/*
 * Shows an HTML text modally in one static call, which fills the browser and then waits in execOk.
 * The box has no parent, so the unique_ptr alone owns it and deletes it on return.
 */
#include "widgets/KsTextBox.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTextBrowser.h"

#include <QBoxLayout>
#include <QScrollBar>

#include <memory>

KsTextBox::KsTextBox(QWidget* parent)
    : KsSmallDialog(parent)
    , m_browser(new KsTextBrowser)
{
    m_browser->setMinimumSize(ksScaledSize(QSize(560, 380)));
    contentLayout()->addWidget(m_browser);
    setSizeGripEnabled(true);
}

KsTextBox::~KsTextBox() = default;

void KsTextBox::showText(QWidget* parent, const QString& title, const QString& html, const QString& styleSheet,
                         bool scrollToEnd, const QString& buttonText)
{
    std::unique_ptr<KsTextBox> box(new KsTextBox(nullptr));
    KsStyleManager* styles = KsStyleManager::instance();
    box->setTitle(title);
    box->setAppTitle(title);
    box->setStyleSheet(styleSheet.isEmpty() ? styles->appStyleSheet() : styleSheet);
    // Must come before the HTML: parsing asks loadResource for linked style sheets, and relative
    // names are resolved against this URL.
    box->m_browser->setStyleSheetUrl(styles->appStyleSheetUrl());
    box->m_browser->setHtmlText(html);
    if (scrollToEnd)
        box->m_browser->verticalScrollBar()->setValue(box->m_browser->verticalScrollBar()->maximum());
    box->execOk(parent, buttonText);
}
