#pragma once

#include "editor/KsEnumParamControl.h"

class KsExposureParam;

// The exposure mode row: the enumeration row with "Convert to Absolute" in
// its popup menu.
class KsExposureParamControl : public KsEnumParamControl
{
    Q_OBJECT
public:
    explicit KsExposureParamControl(KsExposureParam* param, QWidget* parent = nullptr);
    ~KsExposureParamControl() override;

    QAction* convertAction() const { return m_convert; }

private:
    QAction* m_convert;
};
