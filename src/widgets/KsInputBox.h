#pragma once

#include "widgets/KsSmallDialog.h"

class QLabel;
class QLineEdit;

// The shared text prompt: a label over a line edit, with OK and Cancel.
class KsInputBox : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsInputBox(QWidget* parent = nullptr);
    ~KsInputBox() override;

    // The shared box, created on first use and registered for clean-up.
    static KsInputBox* instance();

    // Runs the shared box with its validator cleared, normal echo and the
    // initial text selected; the text, or a null string when the box is
    // not accepted.
    static QString getText(QWidget* parent, const QString& label, const QString& initialText,
                           const QString& okText, const QString& cancelText);

    QLabel* label() const { return m_label; }
    QLineEdit* lineEdit() const { return m_edit; }

private:
    void setBoxTitle();

    QLabel* m_label;
    QLineEdit* m_edit;
};
