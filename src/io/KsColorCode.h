#pragma once

#include <QColor>
#include <QList>
#include <QString>

// One entry of the colour-label list. Its position counted from 1 is the
// Photo Mechanic colour class written into files; 0 stands for no label.
struct KsColorCode
{
    QString label;
    QColor color; // invalid: no colour

    KsColorCode() = default;
    KsColorCode(const QString& l, const QColor& c) : label(l), color(c) {}
    bool operator==(const KsColorCode& o) const { return label == o.label && color == o.color; }
};

// The process-wide list, taken once from the io library's defaults record
// (KsIoDefaults; Photo Mechanic's vocabulary when it holds none).
// Browser threads look labels up while the GUI thread replaces the list,
// so every access goes through one lock and callers get a copy.
QList<KsColorCode> colorCodes();
// Makes the list current and puts it into the defaults record, which the
// program stores.
void setColorCodes(const QList<KsColorCode>& codes);
// The entry at a position from 1; the empty entry outside the list.
KsColorCode colorCodeAt(int position);
// The position from 1 of the first label equal ignoring case; 0 for none.
int colorCodeIndex(const QString& label);
// The first entry whose label equals ignoring case, else the empty entry.
KsColorCode colorCodeFor(const QString& label);

QList<KsColorCode> photoMechanicColorCodes();
QList<KsColorCode> lightroomColorCodes();
QList<KsColorCode> bridgeColorCodes();

// Forgets the loaded list so that the next look-up takes it from the
// defaults record again; for tests, which change the record within one
// process.
void ksForgetColorCodes();
