#pragma once

#include "io/KsColorCode.h"

#include <QList>
#include <QString>

#include <functional>

// What the io library takes from the program's preferences, and the state
// it keeps between sessions: the program fills the record at start-up and
// stores back what changes (ksUpdateIoDefaults tells its observer). The
// values here are those of a program without stored preferences.
struct KsIoDefaults
{
    // The colour-label list the user set; empty: none (Photo Mechanic's
    // vocabulary serves).
    QList<KsColorCode> colorCodes;
    // The folders the item stores last imported from and exported to;
    // empty: none yet (the home folder is offered).
    QString blobImportFolder;
    QString blobExportFolder;
};

// A copy of the current record; any thread.
KsIoDefaults ksIoDefaults();
void ksSetIoDefaults(const KsIoDefaults& defaults);
// Changes the record and tells the observer, with the record before and
// after the change (on the caller's thread, outside the record's lock).
void ksUpdateIoDefaults(const std::function<void(KsIoDefaults&)>& change);
void ksSetIoDefaultsObserver(std::function<void(const KsIoDefaults& before, const KsIoDefaults& after)> observer);
