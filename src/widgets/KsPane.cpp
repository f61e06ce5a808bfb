#include "widgets/KsPane.h"

#include <QBoxLayout>

KsPane::KsPane(Qt::Orientation orientation, QWidget* parent)
    : QFrame(parent)
    , m_layout(new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

KsPane::~KsPane() = default;

void KsPane::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    m_layout->addWidget(widget, stretch, alignment);
}

void KsPane::addLayout(QLayout* layout, int stretch)
{
    m_layout->addLayout(layout, stretch);
}

void KsPane::addSpacing(int pixels)
{
    m_layout->addSpacing(pixels);
}

void KsPane::addStretch(int stretch)
{
    m_layout->addStretch(stretch);
}

void KsPane::insertWidget(int index, QWidget* widget, int stretch, Qt::Alignment alignment)
{
    m_layout->insertWidget(index, widget, stretch, alignment);
}

void KsPane::removeWidget(QWidget* widget)
{
    m_layout->removeWidget(widget);
}
