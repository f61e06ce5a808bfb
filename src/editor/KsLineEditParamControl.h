#pragma once

#include "widgets/KsLineEditControl.h"

class KsParamSpec;
class KsTextParam;

// The line edit row of a text parameter; read-only when the parameter is.
class KsLineEditParamControl : public KsLineEditControl
{
    Q_OBJECT
public:
    explicit KsLineEditParamControl(KsTextParam* param, QWidget* parent = nullptr);
    ~KsLineEditParamControl() override;

    KsTextParam* param() const { return m_param; }

protected slots:
    void onReset() override;

private:
    void refresh();
    void onParamChanged(KsParamSpec* param, void* caller);

    KsTextParam* m_param;
};
