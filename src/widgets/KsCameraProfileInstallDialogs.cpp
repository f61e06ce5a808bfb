/*
 * Implements the camera-profile dialogs by forwarding to the message box or by building a list box
 * for a single call. A list box is filled before it runs and destroyed when the call returns, so
 * only the plain result leaves.
 */
#include "widgets/KsCameraProfileInstallDialogs.h"

#include "widgets/KsCheckListBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"

#include <memory>

int KsCameraProfileInstallDialogs::askYesNoCancel(QWidget* parent, const QString& message, const QString& yesText,
                                                  const QString& noText, const QString& cancelText)
{
    return KsMessageBox::askYesNoCancel(parent, message, yesText, noText, cancelText);
}

void KsCameraProfileInstallDialogs::showInformation(QWidget* parent, const QString& message, const QString& title)
{
    KsMessageBox::showInformation(parent, message, title);
}

QList<int> KsCameraProfileInstallDialogs::checkItems(QWidget* parent, const QString& title, const QString& message,
                                                     const QStringList& items, const QString& buttonText)
{
    std::unique_ptr<KsCheckListBox> box(new KsCheckListBox(parent));
    box->setTitle(title);
    box->setMessage(message);
    box->setItems(items);
    // Must follow setItems, which leaves its new entries unchecked.
    box->selectAll();
    // Accepting with nothing checked is allowed here, so an empty result means either that or a
    // box closed without its button.
    if (!box->showItems(parent, true, buttonText))
        return QList<int>();
    return box->checkedIndexes();
}

bool KsCameraProfileInstallDialogs::showItems(QWidget* parent, const QString& title, const QString& message,
                                              const QStringList& items, const QString& acceptText,
                                              const QString& cancelText)
{
    std::unique_ptr<KsListBox> box(new KsListBox(parent));
    box->setTitle(title);
    box->setMessage(message);
    box->setItems(items);
    return box->showItems(parent, acceptText, cancelText);
}

void KsCameraProfileInstallDialogs::install()
{
    // Static, so that the pointer handed to the base class stays valid after this call returns.
    static KsCameraProfileInstallDialogs dialogs;
    KsCameraProfileDialogs::install(&dialogs);
}
