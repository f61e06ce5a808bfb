/*
 * Shows an enumeration parameter as a combo box whose rows match the parameter's items by index.
 * The parameter itself works in ids: its currentIndex and defaultIndex are turned into rows with
 * indexOfId, and onChosen turns a row back into an id with idAt. rebuild refills the rows and ends
 * in refresh, which sets the current row, the reset row and the status icon; a plain value change
 * needs only refresh.
 */
#include "editor/KsEnumParamControl.h"

#include "core/KsDisplayScaling.h"
#include "core/KsQueuedConnect.h"
#include "params/KsEnumParam.h"
#include "widgets/KsComboBox.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>

KsEnumParamControl::KsEnumParamControl(KsEnumParam* param, QWidget* parent)
    : KsComboControl(param->label(), param->toolTip(), parent), m_param(param)
{
    rebuild();
    connect(this, &KsComboControl::valueChanged, this, [this](KsComboControl*, int index, void*) { onChosen(index); });
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsEnumParamControl::onParamChanged);
    ksConnectQueued(param, &KsParamSpec::defaultChanged, this, &KsEnumParamControl::refresh);
    ksConnectQueued(param, &KsEnumParam::itemTextChanged, this, &KsEnumParamControl::rebuild);
    ksConnectQueued(param, &KsEnumParam::itemStateChanged, this, &KsEnumParamControl::rebuild);
}

KsEnumParamControl::~KsEnumParamControl() = default;

QColor KsEnumParamControl::statusColor(int status)
{
    switch (status) {
    case 0:
        return QColor(32, 180, 32);
    case 1:
        return QColor(180, 180, 32);
    case 2:
        return QColor(180, 32, 32);
    default:
        return QColor();
    }
}

void KsEnumParamControl::rebuild()
{
    const QSignalBlocker blocker(comboBox());
    // A new row's list is still empty: clearing it would only announce a
    // change of nothing.
    if (comboBox()->count() > 0)
        comboBox()->clear();
    for (int i = 0; i < m_param->count(); ++i) {
        // An enabled item with id -1 is no separator and keeps its text.
        const bool separator = m_param->idAt(i) == -1 && !m_param->isItemEnabled(i);
        const QString text = separator ? QString() : m_param->itemText(i);
        comboBox()->addItem(text);
        // A text is added enabled, an empty one as a disabled separator row.
        const bool enabled = m_param->isItemEnabled(i);
        // Also reached for an enabled item without text, whose row would otherwise stay disabled
        // like a separator.
        if (!enabled || text.isEmpty())
            comboBox()->setItemEnabled(i, enabled);
    }
    refresh();
}

void KsEnumParamControl::refresh()
{
    const QSignalBlocker blocker(comboBox());
    const int index = m_param->indexOfId(m_param->currentIndex());
    comboBox()->setCurrentIndex(index);
    setResetIndex(m_param->indexOfId(m_param->defaultIndex()));
    const QColor color = m_param->showStatus() ? statusColor(m_param->itemStatus(index)) : QColor();
    QPixmap icon;
    if (color.isValid()) {
        icon = QPixmap(ksScaled(16), ksScaled(16));
        icon.fill(color);
    }
    setStatusIcon(icon);
}

void KsEnumParamControl::onChosen(int index)
{
    // The combo may already show the new row, so a refused choice (-1 or a disabled item) is
    // undone by the refresh below, which goes back to the parameter's value.
    if (index >= 0 && m_param->isItemEnabled(index))
        m_param->setCurrentIndex(m_param->idAt(index), this);
    refresh();
}

void KsEnumParamControl::onParamChanged(KsParamSpec*, void* caller)
{
    // Writes from this row carry it as the caller; onChosen and onReset refresh by themselves.
    if (caller != this)
        refresh();
}

void KsEnumParamControl::onReset()
{
    m_param->setCurrentIndex(m_param->defaultIndex(), this);
    refresh();
}
