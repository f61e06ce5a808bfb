#pragma once

#include "pixel/KsPixel.h"

#include <QMap>
#include <QString>
#include <QVector>

#include <functional>

// One colour a colour list saved: its name and its value.
struct KsSavedColor
{
    QString name;
    KsPixel color{0.0f, 0.0f, 0.0f, 0.0f};

    bool operator==(const KsSavedColor& o) const
    {
        return name == o.name && color.r == o.color.r && color.g == o.color.g && color.b == o.color.b
            && color.a == o.color.a;
    }
    bool operator!=(const KsSavedColor& o) const { return !(*this == o); }
};

// The state the params library keeps between sessions: the program fills
// the record at start-up and stores back what changes (ksUpdateParamsDefaults
// tells its observer). The values here are those of a program without
// stored preferences.
struct KsParamsDefaults
{
    // The colours the colour lists saved, by the lists' array names; a name
    // that is absent was never saved.
    QMap<QString, QVector<KsSavedColor>> savedColors;
};

// A copy of the current record; any thread.
KsParamsDefaults ksParamsDefaults();
void ksSetParamsDefaults(const KsParamsDefaults& defaults);
// Changes the record and tells the observer, with the record before and
// after the change (on the caller's thread, outside the record's lock).
void ksUpdateParamsDefaults(const std::function<void(KsParamsDefaults&)>& change);
void ksSetParamsDefaultsObserver(
    std::function<void(const KsParamsDefaults& before, const KsParamsDefaults& after)> observer);
