#pragma once

#include "widgets/KsSmallDialog.h"

class KsEx;
class QLabel;

// The program's message, confirmation and question boxes, titled with the
// application name. Messages are rich text: callers escape every outside
// text they put in (file names, metadata values, error texts). A parent of
// none means the shell's main window.
class KsMessageBox : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsMessageBox(QWidget* parent = nullptr);
    ~KsMessageBox() override;

    // Wrapped in "<p>" … "</p>" unless it starts with "<p>".
    void setMessage(const QString& message);
    QString message() const;
    QLabel* messageLabel() const { return m_message; }
    // The window title is the application name, " - " and the title; the
    // title pane shows the title.
    void setBoxTitle(const QString& title);

    // True when the first (accept) button was pressed; it is the default.
    static bool confirm(QWidget* parent, const QString& message, const QString& acceptText,
                        const QString& cancelText);
    // OK and Cancel; true for OK.
    static bool okCancel(QWidget* parent, const QString& message, const QString& title);
    // 0, 1 or 2 for the button pressed; 2 also when the box is closed.
    static int askYesNoCancel(QWidget* parent, const QString& message, const QString& yesText,
                              const QString& noText, const QString& cancelText);
    static void showInformation(QWidget* parent, const QString& message, const QString& title);
    static void showWarning(QWidget* parent, const QString& message, const QString& title);
    static void showError(QWidget* parent, const QString& message, const QString& title);
    // The exception's text, escaped.
    static void showError(QWidget* parent, const KsEx& error, const QString& title);

    // Lets the message log show fatal Qt messages in an error box; called
    // once at start-up.
    static void installFatalErrorBox();

private:
    static void showMessage(QWidget* parent, const QString& message, const QString& title);

    QLabel* m_message;
};
