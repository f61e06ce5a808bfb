#pragma once

#include "widgets/KsControlBase.h"

class QCheckBox;

// A check box row; the check box's own text is the label.
class KsCheckboxControl : public KsControlBase
{
    Q_OBJECT
public:
    explicit KsCheckboxControl(const QString& text, QWidget* parent = nullptr);
    ~KsCheckboxControl() override;

    QCheckBox* checkBox() const { return m_check; }
    bool isChecked() const;
    void setChecked(bool checked);

signals:
    void valueChanged(KsCheckboxControl* control, bool checked, void* data);

private:
    QCheckBox* m_check;
};
