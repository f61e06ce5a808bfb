#pragma once

#include <QCoreApplication>
#include <QString>

class QWidget;

// The program's modal message boxes, titled with the application name.
// A parent of none means the active main window.
class KsMessageBox
{
    Q_DECLARE_TR_FUNCTIONS(KsMessageBox)

public:
    // True when the first (accept) button was pressed.
    static bool confirm(QWidget* parent, const QString& message, const QString& acceptText,
                        const QString& cancelText);
    static void showInformation(QWidget* parent, const QString& message, const QString& title);
    static void showError(QWidget* parent, const QString& message, const QString& title);

    // Lets the message log show fatal Qt messages in an error box; called
    // once at start-up.
    static void installFatalErrorBox();
};
