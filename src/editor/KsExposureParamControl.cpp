/*
 * Adds an action to the popup menu of the enumeration row and wires its trigger straight to the
 * parameter; the row converts nothing itself.
 */
#include "editor/KsExposureParamControl.h"

#include "params/KsExposureParam.h"

#include <QAction>

KsExposureParamControl::KsExposureParamControl(KsExposureParam* param, QWidget* parent)
    : KsEnumParamControl(param, parent), m_convert(addPopupAction(tr("Convert to Absolute"), nullptr, nullptr))
{
    connect(m_convert, &QAction::triggered, param, &KsExposureParam::requestConvertToAbsolute);
}

KsExposureParamControl::~KsExposureParamControl() = default;
