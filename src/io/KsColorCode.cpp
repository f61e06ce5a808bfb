/*
 * Keeps one colour-label list for the whole process behind a lock, filling it on the first look-up
 * and replacing it as a whole. A label is turned into a position and the position into an entry,
 * each step working on a copy taken under the lock, so no reference into the shared list gets out.
 * Three fixed vocabularies stand beside it, and one of them fills the list when the defaults
 * record is empty.
 */
#include "io/KsColorCode.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "io/KsIoDefaults.h"

namespace {

const QColor kRed(150, 0, 0);
const QColor kOrange(150, 75, 0);
const QColor kYellow(170, 150, 0);
const QColor kGreen(0, 150, 0);
const QColor kCyan(0, 150, 150);
const QColor kBlue(0, 75, 150);
const QColor kPurple(75, 0, 150);
const QColor kMagenta(150, 0, 150);
const QColor kDarkGrey(32, 32, 32);

struct ColorCodeState
{
    KsCriticalSection lock;
    bool loaded = false;
    QList<KsColorCode> codes;
};

ColorCodeState& state()
{
    static ColorCodeState s;
    return s;
}

// The current list; the caller holds the lock.
const QList<KsColorCode>& loadedCodes(ColorCodeState& s)
{
    // The flag, not emptiness, marks the list as loaded: an empty list given to setColorCodes()
    // stays empty until ksForgetColorCodes(), after which the empty record yields the Photo
    // Mechanic set.
    if (!s.loaded) {
        s.codes = ksIoDefaults().colorCodes;
        if (s.codes.isEmpty())
            s.codes = photoMechanicColorCodes();
        s.loaded = true;
    }
    return s.codes;
}

int indexIn(const QList<KsColorCode>& codes, const QString& label)
{
    // The lowest position wins when labels repeat. In the Photo Mechanic set "trash" matches at i
    // = 7 and gives 8.
    for (int i = 0; i < codes.size(); ++i) {
        if (codes.at(i).label.compare(label, Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

} // namespace

QList<KsColorCode> colorCodes()
{
    ColorCodeState& s = state();
    KsCriticalSectionLocker locker(s.lock);
    return loadedCodes(s);
}

void setColorCodes(const QList<KsColorCode>& codes)
{
    ColorCodeState& s = state();
    KsCriticalSectionLocker locker(s.lock);
    s.codes = codes;
    s.loaded = true;
    // The record changes while the lock is still held, so two concurrent calls cannot leave the
    // list from one and the record from the other.
    ksUpdateIoDefaults([&codes](KsIoDefaults& d) { d.colorCodes = codes; });
}

KsColorCode colorCodeAt(int position)
{
    const QList<KsColorCode> codes = colorCodes();
    return position >= 1 && position <= codes.size() ? codes.at(position - 1) : KsColorCode();
}

int colorCodeIndex(const QString& label)
{
    return indexIn(colorCodes(), label);
}

KsColorCode colorCodeFor(const QString& label)
{
    // An unknown label gives position 0, which colorCodeAt() turns into the empty entry.
    return colorCodeAt(colorCodeIndex(label));
}

QList<KsColorCode> photoMechanicColorCodes()
{
    static const QList<KsColorCode> codes = {
        {QStringLiteral("Winner"), kMagenta},        {QStringLiteral("Winner alt"), kRed},
        {QStringLiteral("Superior"), kOrange},       {QStringLiteral("Superior alt"), kYellow},
        {QStringLiteral("Typical"), kGreen},         {QStringLiteral("Typical alt"), kCyan},
        {QStringLiteral("Extras"), kBlue},           {QStringLiteral("Trash"), kDarkGrey},
    };
    return codes;
}

QList<KsColorCode> lightroomColorCodes()
{
    static const QList<KsColorCode> codes = {
        {QStringLiteral("Red"), kRed},     {QStringLiteral("Yellow"), kYellow},
        {QStringLiteral("Green"), kGreen}, {QStringLiteral("Blue"), kBlue},
        {QStringLiteral("Purple"), kPurple},
    };
    return codes;
}

QList<KsColorCode> bridgeColorCodes()
{
    static const QList<KsColorCode> codes = {
        {QStringLiteral("Select"), kRed},   {QStringLiteral("Second"), kYellow},
        {QStringLiteral("Approved"), kGreen}, {QStringLiteral("Review"), kBlue},
        {QStringLiteral("To Do"), kPurple},
    };
    return codes;
}

void ksForgetColorCodes()
{
    ColorCodeState& s = state();
    KsCriticalSectionLocker locker(s.lock);
    s.loaded = false;
    s.codes.clear();
}
