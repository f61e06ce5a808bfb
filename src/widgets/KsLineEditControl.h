#pragma once

#include "widgets/KsControlBase.h"

class QLineEdit;

// A labelled line edit row.
class KsLineEditControl : public KsControlBase
{
    Q_OBJECT
public:
    explicit KsLineEditControl(const QString& label, QWidget* parent = nullptr);
    ~KsLineEditControl() override;

    QLineEdit* lineEdit() const { return m_edit; }
    QLabel* labelWidget() const { return m_label; }
    QString text() const;
    // Changes the text only when it differs, and emits nothing.
    void setText(const QString& text);

private:
    QLabel* m_label;
    QLineEdit* m_edit;
};
