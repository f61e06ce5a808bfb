#pragma once

#include "numerics/KsStepFunc.h"
#include "params/KsAltMode.h"
#include "params/KsParamSpec.h"

#include <memory>

// An integer parameter over a step function. Without a range the value is
// taken as given.
class KsIntParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsIntParam();
    ~KsIntParam() override;

    // Evenly spaced steps from min to max.
    void setRange(int min, int max, int step);
    // The given step function (owned from now on); min and max become the
    // values of their own steps.
    void setRange(int min, int max, KsStepFunc* stepFunc);
    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    const KsStepFunc* stepFunc() const { return m_stepFunc.get(); }

    int value() const { return m_value; }
    // Quantised through the step function and clamped to the range;
    // signalled when the stored value changes.
    void setValue(int value, void* caller);
    // The value setValue would store.
    int constrain(int value) const;

    int defaultValue() const { return m_default; }
    void setDefault(int value);
    int altDefault() const { return m_altDefault; }
    void setAltDefault(int value);
    bool altState() const { return m_altState; }
    void setAltState(bool on, void* caller);
    const KsAltMode& altMode() const { return m_altMode; }
    void setAltMode(const QString& onIcon, const QString& offIcon, const QString& toolTip);

    void writeXmp(KsXMP& xmp, const char* ns) const override;
    void readXmp(const KsXMP& xmp, const char* ns, void* caller) override;

private:
    int roundToStep(int value) const;

    std::unique_ptr<KsStepFunc> m_stepFunc;
    int m_min;
    int m_max;
    int m_value = 0;
    int m_default = 0;
    int m_altDefault = 0;
    bool m_altState = false;
    KsAltMode m_altMode;
};
