#pragma once

#include "widgets/KsTextControl.h"

class KsParamSpec;
class KsTextParam;

// The text edit row of a text parameter; read-only when the parameter is.
class KsTextParamControl : public KsTextControl
{
    Q_OBJECT
public:
    explicit KsTextParamControl(KsTextParam* param, QWidget* parent = nullptr);
    ~KsTextParamControl() override;

    KsTextParam* param() const { return m_param; }

protected slots:
    void onReset() override;

private:
    void refresh();
    void onParamChanged(KsParamSpec* param, void* caller);

    KsTextParam* m_param;
};
