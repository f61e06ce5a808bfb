/*
 * Passes a check box's state on as the row's own signal, which follows a change made by setChecked
 * as well as one made by the user.
 */
#include "widgets/KsCheckboxControl.h"

#include <QCheckBox>

KsCheckboxControl::KsCheckboxControl(const QString& text, QWidget* parent)
    : KsControlBase(parent), m_check(new QCheckBox(text, this))
{
    insertRowWidget(m_check, 1);
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { emit valueChanged(this, on, nullptr); });
}

KsCheckboxControl::~KsCheckboxControl() = default;

bool KsCheckboxControl::isChecked() const
{
    return m_check->isChecked();
}

void KsCheckboxControl::setChecked(bool checked)
{
    m_check->setChecked(checked);
}
