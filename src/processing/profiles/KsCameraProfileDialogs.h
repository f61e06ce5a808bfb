#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// The boxes that installing and merging camera profiles show. The widget
// kit installs its implementation at start-up (this library cannot reach
// the widgets); tests install their own.
class KsCameraProfileDialogs
{
public:
    virtual ~KsCameraProfileDialogs() = default;

    // Three buttons, the first the default: 0, 1 or 2 for the button
    // pressed, 2 when the box is closed.
    virtual int askYesNoCancel(QWidget* parent, const QString& message, const QString& yesText,
                               const QString& noText, const QString& cancelText) = 0;
    virtual void showInformation(QWidget* parent, const QString& message, const QString& title) = 0;
    // A check list with every item checked and one button; the rows checked
    // when it was pressed, in row order (none when the box was closed).
    virtual QList<int> checkItems(QWidget* parent, const QString& title, const QString& message,
                                  const QStringList& items, const QString& buttonText) = 0;
    // A plain list with an accept and a cancel button; true when accepted.
    virtual bool showItems(QWidget* parent, const QString& title, const QString& message, const QStringList& items,
                           const QString& acceptText, const QString& cancelText) = 0;

    // The installed boxes (not owned), or null; the widget kit installs
    // its own at start-up (from ksRegisterLowerLibraries).
    static void install(KsCameraProfileDialogs* dialogs);
    static KsCameraProfileDialogs* installed();
};
