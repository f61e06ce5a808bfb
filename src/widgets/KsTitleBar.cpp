/*
 * Arranges three button groups around a title that is shortened to the space it has. The full
 * title stays in m_title, and elide() derives the label's text from it after a title or font
 * change and, through the event filter, whenever the label is resized.
 */
#include "widgets/KsTitleBar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

namespace {
QHBoxLayout* group()
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
}

KsTitleBar::KsTitleBar(QWidget* parent)
    : KsHPane(parent)
    , m_left(group())
    , m_center(group())
    , m_right(group())
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("title_bar"));
    m_label->setObjectName(QStringLiteral("title_label"));
    m_label->setAlignment(Qt::AlignCenter);
    // The label may shrink below its text: the title is elided to fit.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setMinimumWidth(0);
    m_label->installEventFilter(this);
    m_center->addWidget(m_label, 1);
    m_right->addStretch();
    addLayout(m_left);
    addLayout(m_center, 1);
    addLayout(m_right);
}

KsTitleBar::KsTitleBar(const QString& text, QWidget* parent)
    : KsTitleBar(parent)
{
    setTitle(text);
}

KsTitleBar::~KsTitleBar() = default;

void KsTitleBar::setTitle(const QString& text)
{
    m_title = text;
    m_label->setToolTip(text);
    elide();
}

void KsTitleBar::setActive(bool active)
{
    QFont font = m_label->font();
    font.setUnderline(active);
    m_label->setFont(font);
    elide();
}

void KsTitleBar::setLeftAligned(bool left)
{
    if (left) {
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_label->setIndent(5);
        m_left->addStretch();
    } else {
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setIndent(-1);
    }
}

// The stretch stays last and widgets keep their call order: the first goes to index 0 of a group
// holding one stretch, the second to index 1 of a group of two.
void KsTitleBar::addLeftWidget(QWidget* widget)
{
    if (m_left->count() == 0)
        m_left->addStretch();
    m_left->insertWidget(m_left->count() - 1, widget, 0, Qt::AlignVCenter);
}

void KsTitleBar::addCenterWidget(QWidget* widget)
{
    m_center->addWidget(widget, 0, Qt::AlignVCenter);
}

void KsTitleBar::addRightWidget(QWidget* widget)
{
    m_right->addWidget(widget, 0, Qt::AlignVCenter);
}

void KsTitleBar::addLeftStretch()
{
    m_left->addStretch();
}

void KsTitleBar::addRightStretch()
{
    m_right->addStretch();
}

bool KsTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the event still goes on to the base class and the label.
    if (watched == m_label && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        elide();
    return KsHPane::eventFilter(watched, event);
}

// Works from the full title, so text cut off earlier returns when the label widens. The label's
// Ignored width policy keeps the new text from asking for another width.
void KsTitleBar::elide()
{
    // An indent of -1 means Qt's default and counts as 0. A width of 200 with indent 5 leaves 195;
    // a width of 3 gives -2, which is raised to 0 below.
    const int room = m_label->contentsRect().width() - (m_label->indent() > 0 ? m_label->indent() : 0);
    m_label->setText(m_label->fontMetrics().elidedText(m_title, Qt::ElideRight, qMax(0, room)));
}
