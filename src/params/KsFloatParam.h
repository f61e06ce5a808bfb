#pragma once

#include "numerics/KsStepFunc.h"
#include "params/KsAltMode.h"
#include "params/KsParamSpec.h"

#include <memory>

// A real-valued parameter over a step function, with the snap of a dragged
// slider and the printf-style format of its value text.
class KsFloatParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsFloatParam();
    ~KsFloatParam() override;

    // Evenly spaced steps; a drag snap of 0 or less means none.
    void setRange(float min, float max, float step, float dragSnap = -1.0f);
    // The given step function (owned from now on); min and max become the
    // values of their own steps.
    void setRange(float min, float max, KsStepFunc* stepFunc, float dragSnap = -1.0f);
    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    const KsStepFunc* stepFunc() const { return m_stepFunc.get(); }
    float dragSnap() const { return m_dragSnap; }
    bool hasDragSnap() const { return m_dragSnap > 0.0f; }
    // The value snapped to the nearest multiple of the drag snap (unchanged
    // without one); the control applies it while the slider is dragged.
    float snapDragged(float value) const;

    QString format() const { return m_format; }
    void setFormat(const QString& format) { m_format = format; }

    float value() const { return m_value; }
    // Quantised and clamped; a change of 1e-6 or less is ignored, anything
    // more is stored and signalled.
    void setValue(float value, void* caller);
    // The value setValue would store.
    float constrain(float value) const;

    float defaultValue() const { return m_default; }
    void setDefault(float value);
    float altDefault() const { return m_altDefault; }
    void setAltDefault(float value);
    bool altState() const { return m_altState; }
    void setAltState(bool on, void* caller);
    const KsAltMode& altMode() const { return m_altMode; }
    void setAltMode(const QString& onIcon, const QString& offIcon, const QString& toolTip);

    void writeXmp(KsXMP& xmp, const char* ns) const override;
    void readXmp(const KsXMP& xmp, const char* ns, void* caller) override;

private:
    float roundToStep(float value) const;

    std::unique_ptr<KsStepFunc> m_stepFunc;
    float m_min;
    float m_max;
    float m_dragSnap = -1.0f;
    QString m_format = QStringLiteral("%1.2f");
    float m_value = 0.0f;
    float m_default = 0.0f;
    float m_altDefault = 0.0f;
    bool m_altState = false;
    KsAltMode m_altMode;
};
