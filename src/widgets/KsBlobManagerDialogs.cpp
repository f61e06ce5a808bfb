/*
 * Answers the blob store's questions to the user by building a box for the call, running it
 * without a parent window and handing back the choice. The list boxes live only as long as the
 * call, so their results are taken before it returns. install registers one shared instance,
 * through which the store reaches these widgets by way of the KsBlobDialogs interface alone.
 */
#include "widgets/KsBlobManagerDialogs.h"

#include "widgets/KsCheckListBox.h"
#include "widgets/KsFolderChooser.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsSmallDialog.h"


#include <memory>

void KsBlobManagerDialogs::showInformation(const QString& message, const QString& title)
{
    KsMessageBox::showInformation(nullptr, message, title);
}

void KsBlobManagerDialogs::showError(const QString& message, const QString& title)
{
    KsMessageBox::showError(nullptr, message, title);
}

bool KsBlobManagerDialogs::confirm(const QString& message, const QString& acceptText, const QString& cancelText)
{
    return KsMessageBox::confirm(nullptr, message, acceptText, cancelText);
}

bool KsBlobManagerDialogs::checkItems(const QString& title, const QString& message, const QStringList& items,
                                      bool allChecked, int minimumWidth, const QString& acceptText,
                                      const QString& cancelText, QList<int>& checked)
{
    std::unique_ptr<KsCheckListBox> box(new KsCheckListBox(nullptr));
    box->setTitle(title);
    box->setMessage(message);
    box->setItems(items);
    // Follows setItems, as there is nothing to select before the items exist.
    if (allChecked)
        box->selectAll();
    box->setMinimumWidth(minimumWidth);
    // On cancel the caller's list stays untouched; accepting with nothing checked returns true and
    // an empty list.
    if (!box->exec(nullptr, false, acceptText, cancelText))
        return false;
    checked = box->checkedIndexes();
    return true;
}

int KsBlobManagerDialogs::selectRow(const QString& title, const QString& message, const QStringList& items,
                                    int minimumWidth, const QString& acceptText, const QString& cancelText)
{
    std::unique_ptr<KsListBox> box(new KsListBox(nullptr));
    box->setTitle(title);
    box->setMessage(message);
    box->setItems(items);
    box->setMinimumWidth(minimumWidth);
    return box->selectRow(nullptr, acceptText, cancelText);
}

QString KsBlobManagerDialogs::chooseFolder(const QString& caption, const QString& startFolder)
{
    return ksChooseFolder(nullptr, caption, startFolder);
}

void KsBlobManagerDialogs::install()
{
    // Static because its address is handed on and must stay valid after this call.
    static KsBlobManagerDialogs dialogs;
    KsBlobDialogs::install(&dialogs);
}
