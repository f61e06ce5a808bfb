#include "widgets/KsButtonControl.h"

#include "widgets/KsPushButton.h"

KsButtonControl::KsButtonControl(QWidget* parent) : KsControlBase(parent), m_button(new KsPushButton(this))
{
    // A push button drawn by the style sheet is taller than a row of the
    // other controls: the row takes the button's height, never less than a
    // row's, so that the button is never cut.
    setMinimumHeight(rowHeight());
    setMaximumHeight(QWIDGETSIZE_MAX);
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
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
