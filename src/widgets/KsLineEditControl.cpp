#include "widgets/KsLineEditControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

KsLineEditControl::KsLineEditControl(const QString& label, QWidget* parent)
    : KsControlBase(parent), m_label(new QLabel(label, this)), m_edit(new QLineEdit(this))
{
    insertRowWidget(m_label);
    insertRowWidget(m_edit, 1);
}

KsLineEditControl::~KsLineEditControl() = default;

QString KsLineEditControl::text() const
{
    return m_edit->text();
}

void KsLineEditControl::setText(const QString& text)
{
    if (text == m_edit->text())
        return;
    const QSignalBlocker blocker(m_edit);
    m_edit->setText(text);
}
