#pragma once

#include "widgets/KsControlBase.h"

class KsValueField;
class QLineEdit;

// A labelled line edit row. Its field (see KsValueField) makes the line edit
// when first used.
class KsLineEditControl : public KsControlBase
{
    Q_OBJECT
public:
    explicit KsLineEditControl(const QString& label, QWidget* parent = nullptr);
    ~KsLineEditControl() override;

    // The field's line edit, made on the first call.
    QLineEdit* lineEdit() const;
    KsValueField* field() const { return m_field; }
    QLabel* labelWidget() const { return m_label; }
    QString text() const;
    // Changes the text only when it differs, and emits nothing.
    void setText(const QString& text);
    void setReadOnly(bool readOnly);

private:
    QLabel* m_label;
    KsValueField* m_field;
};
