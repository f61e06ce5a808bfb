/*
 * Draws the radio button with the style manager's shared custom style; setStyle takes no
 * ownership, so the button must not delete it.
 */
#include "widgets/KsRadioButton.h"

#include "widgets/KsCustomStyle.h"
#include "widgets/KsStyleManager.h"

KsRadioButton::KsRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
{
    setStyle(KsStyleManager::instance()->customStyle());
}

KsRadioButton::~KsRadioButton() = default;
