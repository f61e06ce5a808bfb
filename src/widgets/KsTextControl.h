#pragma once

#include "widgets/KsControlBase.h"

class QTextEdit;

// A labelled row with a text edit; callers set its height, scroll-bar
// policies and wrapping on textEdit().
class KsTextControl : public KsControlBase
{
    Q_OBJECT
public:
    explicit KsTextControl(const QString& label, QWidget* parent = nullptr);
    ~KsTextControl() override;

    QTextEdit* textEdit() const { return m_edit; }
    QLabel* labelWidget() const { return m_label; }
    // Read-only also disables the row's "Reset".
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

private:
    QLabel* m_label;
    QTextEdit* m_edit;
};
