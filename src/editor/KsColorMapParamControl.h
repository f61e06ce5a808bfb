#pragma once

#include "widgets/KsColorMapControl.h"

class KsColorMapParam;
class KsParamSpec;

// The colour-map editor bound to a colour-map parameter: user edits write
// the parameter's value with the control as caller; changes by others and
// new defaults arrive queued and are shown with the control's signals
// blocked.
class KsColorMapParamControl : public KsColorMapControl
{
    Q_OBJECT
public:
    explicit KsColorMapParamControl(KsColorMapParam* param, QWidget* parent = nullptr);
    ~KsColorMapParamControl() override;

    KsColorMapParam* param() const { return m_param; }

private slots:
    void paramChanged(KsParamSpec* param, void* caller);
    void defaultChanged();
    void onColorChanged(int idx);

private:
    void showDefaults();

    KsColorMapParam* m_param;
};
