#include "widgets/KsLineEditControl.h"

#include "widgets/KsValueField.h"

#include <QLabel>
#include <QSignalBlocker>

KsLineEditControl::KsLineEditControl(const QString& label, QWidget* parent)
    : KsControlBase(parent), m_label(new QLabel(label, this)), m_field(new KsValueField(QString(), this))
{
    insertRowWidget(m_label);
    insertRowWidget(m_field, 1);
}

KsLineEditControl::~KsLineEditControl() = default;

QLineEdit* KsLineEditControl::lineEdit() const
{
    return m_field->lineEdit();
}

QString KsLineEditControl::text() const
{
    return m_field->text();
}

void KsLineEditControl::setText(const QString& text)
{
    if (text == m_field->text())
        return;
    const QSignalBlocker blocker(m_field);
    m_field->setText(text);
}

void KsLineEditControl::setReadOnly(bool readOnly)
{
    m_field->setReadOnly(readOnly);
}
