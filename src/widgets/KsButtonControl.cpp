#include "widgets/KsButtonControl.h"

#include "widgets/KsPushButton.h"

KsButtonControl::KsButtonControl(QWidget* parent) : KsControlBase(parent), m_button(new KsPushButton(this))
{
    insertRowWidget(m_button);
    insertRowStretch(1);
    connect(m_button, &QAbstractButton::clicked, this, &KsButtonControl::onButtonClicked);
}

KsButtonControl::~KsButtonControl() = default;

void KsButtonControl::setButtonText(const QString& text)
{
    m_button->setText(text);
}

void KsButtonControl::setToolTip(const QString& toolTip)
{
    QWidget::setToolTip(toolTip);
    m_button->setToolTip(toolTip);
}

void KsButtonControl::onButtonClicked()
{
    emit clicked(this);
}
