#pragma once

#include "widgets/KsButtonControl.h"

class KsPresetParam;

// The "Preset..." row of a section's preset parameter: its button opens
// the preset manager on the parameter's presets, which lists them under
// their headers and saves them without asking for settings groups.
class KsPresetParamControl : public KsButtonControl
{
    Q_OBJECT

public:
    KsPresetParamControl(KsPresetParam* param, QWidget* parent = nullptr);
    ~KsPresetParamControl() override;

    KsPresetParam* param() const { return m_param; }

protected slots:
    void onButtonClicked() override;

private:
    KsPresetParam* m_param;
};
