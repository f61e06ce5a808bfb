#pragma once

#include <QString>

#include <functional>

// What the lens library takes from the program's preferences: the program
// fills the record at start-up and stores back what changes
// (ksUpdateLensDbDefaults tells its observer). The values here are those
// of a program without stored preferences.
struct KsLensDbDefaults
{
    // The application data folder the user chose; empty: none chosen (the
    // system's data location serves).
    QString appDataFolder;
};

// A copy of the current record; any thread.
KsLensDbDefaults ksLensDbDefaults();
void ksSetLensDbDefaults(const KsLensDbDefaults& defaults);
// Changes the record and tells the observer, with the record before and
// after the change (on the caller's thread, outside the record's lock).
void ksUpdateLensDbDefaults(const std::function<void(KsLensDbDefaults&)>& change);
void ksSetLensDbDefaultsObserver(
    std::function<void(const KsLensDbDefaults& before, const KsLensDbDefaults& after)> observer);
