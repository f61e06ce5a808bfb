/*
 * Connects to the shared style manager and, after each styleSheetLoaded signal, re-polishes the
 * spin box, then refreshes its layout size and repaints it.
 */
#include "widgets/KsDoubleSpinBox.h"

#include "widgets/KsStyleManager.h"

#include <QStyle>

KsDoubleSpinBox::KsDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    connect(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded, this, &KsDoubleSpinBox::followStyle);
}

KsDoubleSpinBox::~KsDoubleSpinBox() = default;

void KsDoubleSpinBox::followStyle()
{
    style()->unpolish(this);
    style()->polish(this);
    updateGeometry();
    update();
}
