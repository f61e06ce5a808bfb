#pragma once

#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QVBoxLayout;

// Base of the program's small dialogs: content above a row of buttons.
// Every modal run goes through execModal, where a test can answer in
// place of a person.
class KsSmallDialog : public QDialog
{
    Q_OBJECT

public:
    explicit KsSmallDialog(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_content; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

    // Runs the dialog modally and returns its result code. When a modal
    // answer is installed it is called with the ready dialog instead and
    // its return value is the result; it may click buttons or change the
    // dialog's controls as a person would.
    static int execModal(QDialog* dialog);

    using ModalAnswer = std::function<int(QDialog*)>;
    static void setModalAnswer(ModalAnswer answer);

    // The parent of a box given none: the first main window, else the
    // active window.
    static QWidget* defaultParent();

    // Gives the dialog the parent, keeping it a separate window.
    static void adoptParent(QDialog* dialog, QWidget* parent);

private:
    QVBoxLayout* m_content;
    QDialogButtonBox* m_buttons;
};
