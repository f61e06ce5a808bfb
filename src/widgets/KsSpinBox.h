#pragma once

#include <QSpinBox>

// The program's integer spin box; it takes the new look after every style reload.
class KsSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit KsSpinBox(QWidget* parent = nullptr);
    ~KsSpinBox() override;

private:
    void followStyle();
};
