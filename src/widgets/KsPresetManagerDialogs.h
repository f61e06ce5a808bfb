#pragma once

#include "params/KsPresetDialogs.h"

#include <functional>

// The preset and trained-preset boxes built from the widget kit: message
// boxes, a question box, the name prompt, file choosers and the records
// viewer (a check list of the records; those the user checks are
// removed). Every modal run goes through KsDialog::runModal.
class KsPresetManagerDialogs : public KsPresetDialogs
{
public:
    void showError(QWidget* parent, const QString& message, const QString& title) override;
    void showInformation(QWidget* parent, const QString& message, const QString& title) override;
    int ask(QWidget* parent, const QString& message, const QStringList& buttons) override;
    bool askName(QWidget* parent, const QString& prompt, QString& name) override;
    QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& settingsGroup,
                           const QString& filter) override;
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& settingsGroup,
                           const QString& filter, const QString& proposedName) override;
    QList<int> viewRecords(QWidget* parent, const QString& title, const QStringList& rows) override;

    // Makes these boxes the presets'; called once at start-up.
    static void install();
};
