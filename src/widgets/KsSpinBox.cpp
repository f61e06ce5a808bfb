/*
 * Polishes the spin box again whenever the style manager has loaded a style sheet, then renews its
 * geometry and repaints, since both may depend on the sheet.
 */
#include "widgets/KsSpinBox.h"

#include "widgets/KsStyleManager.h"

#include <QStyle>

KsSpinBox::KsSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    connect(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded, this, &KsSpinBox::followStyle);
}

KsSpinBox::~KsSpinBox() = default;

void KsSpinBox::followStyle()
{
    style()->unpolish(this);
    style()->polish(this);
    updateGeometry();
    update();
}
