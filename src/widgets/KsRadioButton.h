#pragma once

#include <QRadioButton>

// A radio button drawn by the program's style.
class KsRadioButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit KsRadioButton(const QString& text, QWidget* parent = nullptr);
    ~KsRadioButton() override;
};
