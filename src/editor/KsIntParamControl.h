/*
 * Declares the slider row that presents an integer parameter through the double-based interface of
 * its base class.
 */
#pragma once

#include "editor/KsSliderParamControl.h"

class KsIntParam;

// The slider row of an integer parameter.
class KsIntParamControl : public KsSliderParamControl
{
    Q_OBJECT
public:
    explicit KsIntParamControl(KsIntParam* param, QWidget* parent = nullptr);
    ~KsIntParamControl() override;

    // Gives out the same pointer that was passed to the constructor.
    KsIntParam* param() const { return m_param; }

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
    // Not deleted by this class and used unchecked by the overrides, so it has to be non-null and
    // stay alive while the row reads it.
    KsIntParam* m_param;
};
