/*
 * Builds a frame around one box layout, whose direction follows the orientation, and hands
 * widgets, spacing and stretch straight on to it, so the order of the calls is the order of the
 * panes.
 */
#include "widgets/KsPaneGroup.h"

#include <QBoxLayout>

KsPaneGroup::KsPaneGroup(Qt::Orientation orientation, QWidget* parent)
    : QFrame(parent)
    , m_layout(new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

KsPaneGroup::~KsPaneGroup() = default;

void KsPaneGroup::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    m_layout->addWidget(widget, stretch, alignment);
}

void KsPaneGroup::addSpacing(int pixels)
{
    m_layout->addSpacing(pixels);
}

void KsPaneGroup::addStretch(int stretch)
{
    m_layout->addStretch(stretch);
}
