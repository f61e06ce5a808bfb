/*
 * Declares the float version of the slider row, which supplies the base class with values, limits,
 * stepping, text and alternate state through its protected overrides and keeps no copy of them.
 */
#pragma once

#include "editor/KsSliderParamControl.h"

class KsFloatParam;

// The slider row of a float parameter.
class KsFloatParamControl : public KsSliderParamControl
{
    Q_OBJECT
public:
    explicit KsFloatParamControl(KsFloatParam* param, QWidget* parent = nullptr);
    ~KsFloatParamControl() override;

    KsFloatParam* param() const { return m_param; }

protected:
    double paramValue() const override;
    void writeValue(double value) override;
    double minValue() const override;
    double maxValue() const override;
    double defaultValue() const override;
    double altDefault() const override;
    const KsStepFunc* stepFunc() const override;
    double snapDragged(double value) const override;
    QString formatValue(double value) const override;
    bool altState() const override;
    void writeAltState(bool on) override;
    const KsAltMode& altMode() const override;

private:
    // Not owned, and used without a null check, so the parameter must be valid whenever the row
    // reads or writes it.
    KsFloatParam* m_param;
};
