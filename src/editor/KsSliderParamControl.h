#pragma once

#include "widgets/KsControlBase.h"

class KsIconButton;
class KsMarkedSlider;
class KsParamSpec;
class KsStepFunc;
class KsValueField;
class QLineEdit;
struct KsAltMode;

// The common part of the numeric parameter rows: a label, a slider over the
// parameter's step function, a value field, and the alternate-state button
// when the parameter has an alternate mode. User changes write the parameter
// with the row as caller; changes by other callers arrive queued and update
// the row with its signals blocked.
class KsSliderParamControl : public KsControlBase
{
    Q_OBJECT
public:
    ~KsSliderParamControl() override;

    QLabel* labelWidget() const { return m_label; }
    KsMarkedSlider* slider() const { return m_slider; }
    // The value field, which makes its line edit when first used.
    KsValueField* valueBox() const { return m_field; }
    // The value field's line edit, made on the first call.
    QLineEdit* valueField() const;
    KsIconButton* altButton() const { return m_altButton; }

    // Reads a typed number with "." or the locale's decimal separator.
    static double parseNumber(const QString& text, bool* ok);

protected:
    explicit KsSliderParamControl(QWidget* parent);

    // Builds the widgets and binds the parameter; called by the subclass's
    // constructor, once its parameter is set.
    void bind(KsParamSpec* param);
    void refresh();

    virtual double paramValue() const = 0;
    virtual void writeValue(double value) = 0;
    virtual double minValue() const = 0;
    virtual double maxValue() const = 0;
    virtual double defaultValue() const = 0;
    virtual double altDefault() const = 0;
    virtual const KsStepFunc* stepFunc() const = 0;
    virtual double snapDragged(double value) const = 0;
    virtual QString formatValue(double value) const = 0;
    virtual bool altState() const = 0;
    virtual void writeAltState(bool on) = 0;
    virtual const KsAltMode& altMode() const = 0;

protected slots:
    void onReset() override;

private:
    void onParamChanged(KsParamSpec* param, void* caller);
    void onSliderMoved(int position);
    void onSliderReleased();
    void onFieldEdited();
    double valueAt(int position) const;
    int positionOf(double value) const;

    QLabel* m_label = nullptr;
    KsMarkedSlider* m_slider = nullptr;
    KsValueField* m_field = nullptr;
    KsIconButton* m_altButton = nullptr;
};
