#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The boxes that the preset managers and the trained-preset stores show.
// This layer cannot reach the widget kit, so the widget kit installs its
// implementation at start-up; tests install their own. Without one
// installed, questions are answered "cancel" and messages go to the log.
class KsPresetDialogs
{
public:
    virtual ~KsPresetDialogs() = default;

    virtual void showError(QWidget* parent, const QString& message, const QString& title) = 0;
    virtual void showInformation(QWidget* parent, const QString& message, const QString& title) = 0;
    // A question with the given buttons; the index of the pressed button,
    // or -1 when the box was closed.
    virtual int ask(QWidget* parent, const QString& message, const QStringList& buttons) = 0;
    // A prompt for a preset name (letters, digits, blanks and '_' only),
    // with OK and Cancel; false when cancelled.
    virtual bool askName(QWidget* parent, const QString& prompt, QString& name) = 0;
    // File choosers remembering their folder under the settings group;
    // empty when none was chosen.
    virtual QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& settingsGroup,
                                   const QString& filter) = 0;
    virtual QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& settingsGroup,
                                   const QString& filter, const QString& proposedName) = 0;
    // The records viewer: shows the rows under the title and returns the
    // rows the user removed, in any order.
    virtual QList<int> viewRecords(QWidget* parent, const QString& title, const QStringList& rows) = 0;

    // The installed boxes (not owned), or null; the widget kit installs
    // its own at start-up (from ksRegisterLowerLibraries).
    static void install(KsPresetDialogs* dialogs);
    static KsPresetDialogs* installed();
};
