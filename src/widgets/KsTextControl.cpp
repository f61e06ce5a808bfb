/*
 * Lays out a label and a stretching text edit, and keeps the read-only state in the edit itself.
 */
#include "widgets/KsTextControl.h"

#include <QAction>
#include <QLabel>
#include <QTextEdit>

KsTextControl::KsTextControl(const QString& label, QWidget* parent)
    : KsControlBase(parent), m_label(new QLabel(label, this)), m_edit(new QTextEdit(this))
{
    // The text edit sets the row's height.
    setMinimumHeight(rowHeight());
    // This is Qt's default maximum, so the row can grow beyond its minimum of one row height.
    setMaximumHeight(QWIDGETSIZE_MAX);
    insertRowWidget(m_label);
    insertRowWidget(m_edit, 1);
}

KsTextControl::~KsTextControl() = default;

void KsTextControl::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    resetAction()->setEnabled(!readOnly);
}

bool KsTextControl::isReadOnly() const
{
    return m_edit->isReadOnly();
}
