/*
 * Stands in for the preset stores' dialogs: it returns answers set beforehand and keeps the texts
 * it was shown for the test to check. The constructor installs the object and the destructor
 * installs null, so it must live as long as the code that may open a dialog.
 */
#pragma once

// The smart-preset stores' list boxes and folder chooser answered by a
// test.

#include "io/KsBlobDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers the store's list boxes and folder chooser; an unset answer
// cancels.
class FakeBlobDialogs : public KsBlobDialogs
{
public:
    FakeBlobDialogs() { install(this); }
    ~FakeBlobDialogs() override { install(nullptr); }
    void showInformation(const QString& message, const QString&) override { infos << message; }
    void showError(const QString& message, const QString&) override { errors << message; }
    bool confirm(const QString&, const QString&, const QString&) override { return true; }
    bool checkItems(const QString&, const QString&, const QStringList& items, bool, int, const QString&,
                    const QString&, QList<int>& checked) override
    {
        // The items are kept even when the answer is to cancel.
        listed = items;
        if (!acceptList)
            return false;
        // Accepting ticks every item: three items append 0, 1 and 2.
        for (int i = 0; i < items.size(); ++i)
            checked << i;
        return true;
    }
    int selectRow(const QString&, const QString&, const QStringList& items, int, const QString&,
                  const QString&) override
    {
        listed = items;
        return row;
    }
    QString chooseFolder(const QString&, const QString&) override { return folder; }

    QString folder;
    bool acceptList = false;
    int row = -1;
    QStringList listed, infos, errors;
};
