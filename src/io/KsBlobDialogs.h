#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The boxes that the blob store's export, import and copy operations
// show. The widget kit installs its implementation at start-up (the
// stream layer cannot reach the widgets); tests install their own.
class KsBlobDialogs
{
public:
    virtual ~KsBlobDialogs() = default;

    virtual void showInformation(const QString& message, const QString& title) = 0;
    virtual void showError(const QString& message, const QString& title) = 0;
    // True when the first button was pressed.
    virtual bool confirm(const QString& message, const QString& acceptText, const QString& cancelText) = 0;
    // A check-list box without parent; false when cancelled, else the
    // checked rows in row order.
    virtual bool checkItems(const QString& title, const QString& message, const QStringList& items, bool allChecked,
                            int minimumWidth, const QString& acceptText, const QString& cancelText,
                            QList<int>& checked) = 0;
    // A list box for one choice; the row, or -1 when cancelled.
    virtual int selectRow(const QString& title, const QString& message, const QStringList& items, int minimumWidth,
                          const QString& acceptText, const QString& cancelText) = 0;
    // The system's folder chooser; empty when none was chosen.
    virtual QString chooseFolder(const QString& caption, const QString& startFolder) = 0;

    // The installed boxes (not owned), or null; the widget kit installs
    // its own at start-up (from ksRegisterLowerLibraries).
    static void install(KsBlobDialogs* dialogs);
    static KsBlobDialogs* installed();
};
