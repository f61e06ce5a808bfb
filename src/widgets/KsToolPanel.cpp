/*
 * Puts a title row with a help button on top of a panel that starts hidden. The button reads the
 * page at the click, so setHelpPage needs no new connection.
 */
#include "widgets/KsToolPanel.h"

#include "widgets/KsHelpBrowser.h"
#include "widgets/KsTitleBar.h"

#include <QToolButton>

KsToolPanel::KsToolPanel(QWidget* parent)
    : KsVPane(parent)
    , m_titleRow(new KsTitleBar(this))
    , m_helpButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("tool_panel"));
    m_helpButton->setObjectName(QStringLiteral("help_btn"));
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(tr("Help"));
    m_helpButton->setFocusPolicy(Qt::NoFocus);
    m_helpButton->hide();
    connect(m_helpButton, &QToolButton::clicked, this, [this] {
        if (!m_helpPage.isEmpty())
            KsHelpBrowser::showPage(m_helpPage);
    });
    m_titleRow->addRightWidget(m_helpButton);
    addWidget(m_titleRow);
    hide();
}

KsToolPanel::~KsToolPanel() = default;

void KsToolPanel::setTitle(const QString& title)
{
    m_title = title;
    m_titleRow->setTitle(title);
    // Sent on every call, even for an equal title, and after m_title is stored: KsToolStack reads
    // title() in its handler to refill its selectors.
    emit titleChanged(title);
}

void KsToolPanel::setHelpPage(const QString& page)
{
    m_helpPage = page;
    m_helpButton->setVisible(!page.isEmpty());
}
