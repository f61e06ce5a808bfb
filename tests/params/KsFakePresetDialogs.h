/*
 * Stands in for the message, name and file boxes so that preset code runs without a user. A test
 * fills the public queues before the call and reads the recorded texts afterwards. Queued answers
 * are taken from the front and used once, while removeRows is returned whole on each call.
 */
#pragma once

#include "params/KsPresetDialogs.h"

#include <QList>
#include <QStringList>

// Answers the preset boxes from queues and records what they showed.
// An empty queue answers "cancel".
class KsFakePresetDialogs : public KsPresetDialogs
{
public:
    // The destructor installs null, not the previous dialogs, so the lifetimes of two such objects
    // should not overlap.
    KsFakePresetDialogs() { install(this); }
    ~KsFakePresetDialogs() override { install(nullptr); }

    void showError(QWidget*, const QString& message, const QString& title) override
    {
        errors << message;
        titles << title;
    }
    void showInformation(QWidget*, const QString& message, const QString& title) override
    {
        infos << message;
        titles << title;
    }
    int ask(QWidget*, const QString& message, const QStringList& buttons) override
    {
        questions << message;
        lastButtons = buttons;
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    bool askName(QWidget*, const QString& prompt, QString& name) override
    {
        prompts << prompt;
        shownNames << name;
        // With no name queued, the caller's name keeps its value and the result is false.
        if (names.isEmpty())
            return false;
        name = names.takeFirst();
        return true;
    }
    QString chooseOpenFile(QWidget*, const QString& caption, const QString& group, const QString& filter) override
    {
        captions << caption + "|" + group + "|" + filter;
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QString chooseSaveFile(QWidget*, const QString& caption, const QString& group, const QString& filter,
                           const QString& proposed) override
    {
        captions << caption + "|" + group + "|" + filter + "|" + proposed;
        // Open and save boxes draw on the same queue, so files must be listed in the order the
        // boxes appear.
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QList<int> viewRecords(QWidget*, const QString& title, const QStringList& rows) override
    {
        viewTitle = title;
        viewRows = rows;
        return removeRows;
    }

    QList<int> answers;
    QStringList names;
    QStringList files;
    QList<int> removeRows;

    QStringList errors, infos, titles, questions, prompts, shownNames, captions, lastButtons, viewRows;
    QString viewTitle;
};
