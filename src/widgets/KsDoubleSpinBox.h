#pragma once

#include <QDoubleSpinBox>

// The program's decimal spin box; it takes the new look after every style reload.
class KsDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit KsDoubleSpinBox(QWidget* parent = nullptr);
    ~KsDoubleSpinBox() override;

private:
    void followStyle();
};
