#pragma once

#include "io/KsBlobDialogs.h"

// The blob store's boxes built from the widget kit: the check-list box,
// the list box, the message boxes and the folder chooser, every one run
// through the dialog base's responder.
class KsBlobManagerDialogs : public KsBlobDialogs
{
public:
    void showInformation(const QString& message, const QString& title) override;
    void showError(const QString& message, const QString& title) override;
    bool confirm(const QString& message, const QString& acceptText, const QString& cancelText) override;
    bool checkItems(const QString& title, const QString& message, const QStringList& items, bool allChecked,
                    int minimumWidth, const QString& acceptText, const QString& cancelText,
                    QList<int>& checked) override;
    int selectRow(const QString& title, const QString& message, const QStringList& items, int minimumWidth,
                  const QString& acceptText, const QString& cancelText) override;
    QString chooseFolder(const QString& caption, const QString& startFolder) override;

    // Makes these boxes the blob store's; called once at start-up.
    static void install();
};
