/*
 * Declares the row that shows a boolean parameter, writes clicks and resets to it and follows
 * changes made elsewhere.
 */
#pragma once

#include "widgets/KsCheckboxControl.h"

class KsBoolParam;
class KsParamSpec;

// The check box row of a boolean parameter.
class KsBoolParamControl : public KsCheckboxControl
{
    Q_OBJECT
public:
    explicit KsBoolParamControl(KsBoolParam* param, QWidget* parent = nullptr);
    ~KsBoolParamControl() override;

    KsBoolParam* param() const { return m_param; }

protected slots:
    void onReset() override;

private:
    void refresh();
    void onParamChanged(KsParamSpec* param, void* caller);

    // Not owned: the destructor leaves it alone, and the parameter must outlive the control's use
    // of it.
    KsBoolParam* m_param;
};
