#pragma once

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

// What one file-name template use (renaming, saving, ...) keeps between
// sessions.
struct KsFileTemplateState
{
    QString sourceRoot;
    int32_t sequence = 1;
    QString project;

    bool operator==(const KsFileTemplateState& o) const
    {
        return sourceRoot == o.sourceRoot && sequence == o.sequence && project == o.project;
    }
    bool operator!=(const KsFileTemplateState& o) const { return !(*this == o); }
};

// The state the image input and output library keeps between sessions: the
// program fills the record at start-up and stores back what changes
// (ksUpdateImageIODefaults tells its observer). The values here are those
// of a program without stored preferences.
struct KsImageIODefaults
{
    // The file-name templates' state by the id of their use.
    QMap<QString, KsFileTemplateState> fileTemplates;
};

// A copy of the current record; any thread.
KsImageIODefaults ksImageIODefaults();
void ksSetImageIODefaults(const KsImageIODefaults& defaults);
// Changes the record and tells the observer, with the record before and
// after the change (on the caller's thread, outside the record's lock).
void ksUpdateImageIODefaults(const std::function<void(KsImageIODefaults&)>& change);
void ksSetImageIODefaultsObserver(
    std::function<void(const KsImageIODefaults& before, const KsImageIODefaults& after)> observer);
