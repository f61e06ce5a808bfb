/*
 * Keeps a slider, a text field and an optional toggle in step with one parameter whose access is
 * left to virtual methods. User input goes through valueAt or parseNumber to writeValue; refresh
 * carries the parameter's state back to the widgets. Slider positions are whole steps, converted
 * by the step function in both directions.
 */
#include "editor/KsSliderParamControl.h"

#include "core/KsDisplayScaling.h"
#include "core/KsQueuedConnect.h"
#include "numerics/KsStepFunc.h"
#include "params/KsAltMode.h"
#include "params/KsParamSpec.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMarkedSlider.h"
#include "widgets/KsValueField.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

KsSliderParamControl::KsSliderParamControl(QWidget* parent) : KsControlBase(parent) {}

KsSliderParamControl::~KsSliderParamControl() = default;

QLineEdit* KsSliderParamControl::valueField() const
{
    return m_field->lineEdit();
}

double KsSliderParamControl::parseNumber(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    const QChar decimal = QLocale().decimalPoint();
    // Under a comma locale "1,5" and "1.5" both give 1.5, while "1.234,5" becomes "1.234.5" and
    // fails. A caller must test ok, as failure also returns a number.
    if (decimal != QLatin1Char('.'))
        t.replace(decimal, QLatin1Char('.'));
    return QLocale::c().toDouble(t, ok);
}

// Calls pure virtual methods, which is why the base constructor cannot do this work itself.
void KsSliderParamControl::bind(KsParamSpec* param)
{
    m_label = new QLabel(param->label(), this);
    m_slider = new KsMarkedSlider(this);
    m_field = new KsValueField(formatValue(paramValue()), this);
    m_field->setFixedWidth(ksScaled(48));
    insertRowWidget(m_label);
    insertRowWidget(m_slider, 1);
    insertRowWidget(m_field);
    setToolTipOf(this, param->toolTip());

    const KsAltMode& alt = altMode();
    if (!alt.onIcon.isEmpty() || !alt.offIcon.isEmpty()) {
        m_altButton = new KsIconButton(alt.offIcon, alt.onIcon, ksScaled(16), this);
        m_altButton->setCheckable(true);
        m_altButton->setUncheckedToolTip(alt.toolTip);
        m_altButton->setCheckedToolTip(alt.toolTip);
        m_altButton->setToolTip(alt.toolTip);
        insertRowWidget(m_altButton);
        connect(m_altButton, &QAbstractButton::toggled, this, [this](bool on) { writeAltState(on); });
    }

    // The range is set before refresh because a slider clamps its value to it, and both come
    // before the slider is connected so that setup writes nothing to the parameter.
    if (const KsStepFunc* f = stepFunc())
        m_slider->setRange(f->stepFromValue(float(minValue())), f->stepFromValue(float(maxValue())));
    refresh();

    connect(m_slider, &QSlider::valueChanged, this, &KsSliderParamControl::onSliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, &KsSliderParamControl::onSliderReleased);
    connect(m_field, &KsValueField::editingFinished, this, &KsSliderParamControl::onFieldEdited);
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsSliderParamControl::onParamChanged);
    ksConnectQueued(param, &KsParamSpec::altStateChanged, this, &KsSliderParamControl::onParamChanged);
    ksConnectQueued(param, &KsParamSpec::defaultChanged, this, &KsSliderParamControl::refresh);
}

void KsSliderParamControl::refresh()
{
    // Unblocked, setValue would run onSliderMoved and overwrite a value lying between two steps
    // with that of the nearest position.
    const QSignalBlocker sliderBlocker(m_slider);
    const QSignalBlocker fieldBlocker(m_field);
    const double value = paramValue();
    // During a drag the handle stays with the pointer; the field and the mark are still updated.
    if (!m_slider->isSliderDown())
        m_slider->setValue(positionOf(value));
    m_slider->setMarkPosition(positionOf(altDefault()));
    // A field that already shows the text and holds no edit is left as it
    // is: setting it again only lays the same text out anew.
    const QString text = formatValue(value);
    if (m_field->isModified() || m_field->text() != text)
        m_field->setText(text);
    m_field->setToolTip(tr("Default: %1").arg(formatValue(defaultValue())));
    if (m_altButton) {
        const QSignalBlocker altBlocker(m_altButton);
        m_altButton->setChecked(altState());
    }
}

void KsSliderParamControl::onReset()
{
    writeValue(defaultValue());
    // The row's own write is ignored by onParamChanged, so the widgets have to be updated here.
    refresh();
}

void KsSliderParamControl::onParamChanged(KsParamSpec*, void* caller)
{
    if (caller != this)
        refresh();
}

void KsSliderParamControl::onSliderMoved(int position)
{
    double value = valueAt(position);
    // Only dragging snaps; keys and the wheel move by plain steps.
    if (m_slider->isSliderDown())
        value = snapDragged(value);
    writeValue(value);
    const QSignalBlocker blocker(m_field);
    // The text is read back from the parameter, so it shows what the write left there.
    m_field->setText(formatValue(paramValue()));
}

void KsSliderParamControl::onSliderReleased()
{
    writeValue(snapDragged(valueAt(m_slider->value())));
    // The slider no longer counts as down here, so refresh can move the handle to the snapped
    // value.
    refresh();
}

void KsSliderParamControl::onFieldEdited()
{
    bool ok = false;
    const double value = parseNumber(m_field->text(), &ok);
    if (ok)
        writeValue(value);
    // Text that is not a number writes nothing, and this puts the parameter's value back in the
    // field.
    refresh();
}

double KsSliderParamControl::valueAt(int position) const
{
    const KsStepFunc* f = stepFunc();
    return f ? f->valueFromStep(position) : 0.0;
}

int KsSliderParamControl::positionOf(double value) const
{
    const KsStepFunc* f = stepFunc();
    // Without a step function the position stays at 0, just as valueAt answers 0.
    return f ? f->stepFromValue(float(value)) : 0;
}
