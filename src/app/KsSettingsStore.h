#pragma once

#include <QCoreApplication>
#include <QString>

class QWidget;

// The application's settings store on the disk (the QSettings file of the
// organisation and application names): what killed saves left behind is
// cleared at start-up, and saves are checked, so that a store that cannot
// be written is reported instead of losing the changes without a word.
class KsSettingsStore
{
    Q_DECLARE_TR_FUNCTIONS(KsSettingsStore)

public:
    // For start-up, before the store is first used: removes the store's
    // lock file when no running process holds it (a lock whose process
    // has ended, or an empty or unreadable one, which a save killed while
    // it made the lock leaves), and then, holding the lock, the temporary
    // files of saves that were killed.
    static void removeLeftovers();

    // Keeps the store open from start-up to shutdown, so that changes that
    // a failed save could not write stay in memory for the next save.
    static void open();
    static void close();

    // Writes the pending changes to the disk. On failure the user is told,
    // once per run, through the kit's message box over parent, that the
    // settings could not be saved and why; returns false.
    static bool save(QWidget* parent);

    // The file of the store.
    static QString fileName();
    // Forgets that a failure has been reported (tests).
    static void resetReport();

private:
    static QString failureReason();
};
