/*
 * Keeps the basic XMP values (dates, tool, identifiers, label, rating) together with a tag flag
 * and a number that travel in one colon-separated Prefs text. Label and rating therefore exist
 * twice in a packet, and reading settles between the copies through priorities and through the
 * order of the calls. The full read and write cover everything, while the RatingAndLabel pair
 * handles just the marks a user sets.
 */
#include "formats/metadata/KsMeta_xmp.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "io/KsColorCode.h"
#include "numerics/KsXmpToolkit.h"

#include <cmath>

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsXmp;

// An empty, non-numeric or overflowing text counts as 0, so one bad field does not spoil the rest
// of a Prefs text.
int numberOrZero(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

KsMeta_xmp::KsMeta_xmp() : KsMetaBase(QStringLiteral("xmp"))
{
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{&CreateDate, &CreatorTool, &Identifier, &Label,
                                                            &MetadataDate, &ModifyDate, &Rating, &Tagged,
                                                            &PrefsNumber})
        addItem(i);
}

KsMeta_xmp::~KsMeta_xmp() = default;

void KsMeta_xmp::markUnsetCleared()
{
    // The base call may change the state of items that were never set; these two dates get theirs
    // back afterwards. ModifyDate is not among them and follows the base.
    const int created = CreateDate.state();
    const int metadata = MetadataDate.state();
    KsMetaBase::markUnsetCleared();
    CreateDate.setState(created);
    MetadataDate.setState(metadata);
}

void KsMeta_xmp::readXmp(const KsXMP& x, int)
{
    readDate(x, NS, "CreateDate", CreateDate, 1);
    readString(x, NS, "CreatorTool", CreatorTool, 0);
    readStringArray(x, NS, "Identifier", Identifier, 1);
    readLabel(x);
    readDate(x, NS, "MetadataDate", MetadataDate, 1);
    readModifyDate(x);
    double rating = 0;
    // Priority 2 puts this property above the rating in Prefs, which readPrefs offers at 1 and
    // which holds whole numbers only.
    if (x.getFloat(NS, "Rating", rating))
        Rating.set(float(rating), 2);
    // Comes after readLabel, because readPrefs picks its label priority by the label held at that
    // moment.
    readPrefs(x);
}

// A label that is one of the colour codes outranks a packet's label of
// priority 0; any other held label yields to it.
void KsMeta_xmp::readLabel(const KsXMP& x)
{
    const QString held = Label.isSet() ? Label.value : QString();
    readString(x, NS, "Label", Label, colorCodeIndex(held) >= 1 ? 2 : 0);
}

// The packet only lends its zone to a held date of the same minute; the
// held date itself is never replaced.
void KsMeta_xmp::readModifyDate(const KsXMP& x)
{
    KsDate read;
    if (!x.getDate(NS, "ModifyDate", read))
        return;
    // With no date held, the packet's date is taken whole, at the lowest priority used here.
    if (!ModifyDate.isSet()) {
        ModifyDate.set(read, 0);
        return;
    }
    KsDate held = ModifyDate.value;
    held.adoptZone(read);
    ModifyDate.set(held, 1);
}

void KsMeta_xmp::readPrefs(const KsXMP& x)
{
    QString prefs;
    if (!x.getString(kXmpNsPhotoMechanic, "Prefs", prefs))
        return;
    // The fields are tag, colour index, rating and number: "1:2:3:00042" means tagged, colour code
    // 2, rating 3 and number 42. Any other count of fields rejects the text before an item is
    // touched.
    const QStringList fields = prefs.split(QLatin1Char(':'));
    if (fields.size() != 4)
        return;
    Tagged.set(fields.at(0) == QLatin1String("1"), 1);
    Rating.set(float(numberOrZero(fields.at(2))), 1);
    int priority = 0;
    if (Label.isSet())
        priority = colorCodeIndex(Label.value) == 0 ? 2 : 0;
    Label.set(colorCodeAt(numberOrZero(fields.at(1))).label, priority);
    PrefsNumber.set(numberOrZero(fields.at(3)), 1);
}

QString KsMeta_xmp::prefsNumberText(int number)
{
    // Both signs fill at least five characters: 42 gives "00042" and -1 gives "-0001". Widening to
    // 64 bits before negating keeps the smallest int from overflowing. Longer numbers are not cut.
    if (number < 0)
        return QLatin1Char('-') + QString::number(-qint64(number)).rightJustified(4, QLatin1Char('0'));
    return QString::number(number).rightJustified(5, QLatin1Char('0'));
}

void KsMeta_xmp::writePrefs(KsXMP& x) const
{
    // Halves upward; a rating that is no number (a damaged packet) counts as 0.
    const double rating = std::isfinite(Rating.valueOr(0.0f)) ? double(Rating.valueOr(0.0f)) : 0.0;
    // Items that are not set still fill their place, as readPrefs insists on four fields. Tagged,
    // colour index 2, rating 3.5 and no number give "1:2:4:-0001".
    const QString text = QStringLiteral("%1:%2:%3:%4")
                             .arg(Tagged.valueOr(false) ? 1 : 0)
                             .arg(colorCodeIndex(Label.valueOr(QString())))
                             .arg(qint64(std::floor(rating + 0.5)))
                             .arg(prefsNumberText(PrefsNumber.valueOr(-1)));
    x.setString(kXmpNsPhotoMechanic, "Prefs", text);
}

void KsMeta_xmp::writeXmp(KsXMP& x)
{
    writeDate(x, NS, "CreateDate", CreateDate);
    writeString(x, NS, "CreatorTool", CreatorTool);
    writeStringArray(x, NS, "Identifier", Identifier, KsXMP::Bag);
    writeString(x, NS, "Label", Label);
    writeDate(x, NS, "MetadataDate", MetadataDate);
    writeDate(x, NS, "ModifyDate", ModifyDate);
    writeFloat(x, NS, "Rating", Rating);
    // One set item is enough to write the whole text; with none set, the packet's Prefs are left
    // alone.
    if (Tagged.isSet() || Label.isSet() || Rating.isSet() || PrefsNumber.isSet())
        writePrefs(x);
}

void KsMeta_xmp::writeRatingAndLabel(KsXMP& x, int parts) const
{
    // The bits are independent: 6 writes Rating and Label but not Prefs. Unlike in writeXmp,
    // values that are not set go out as 0 or an empty text, so a removed mark overwrites the old
    // one.
    if (parts & 1)
        writePrefs(x);
    if (parts & 2)
        x.setFloat(NS, "Rating", double(Rating.valueOr(0.0f)));
    if (parts & 4)
        x.setString(NS, "Label", Label.valueOr(QString()));
}

void KsMeta_xmp::readRatingAndLabel(const KsXMP& x)
{
    double rating = 0;
    if (x.getFloat(NS, "Rating", rating))
        Rating.set(float(rating), 1);
    // Label is read at a fixed priority 1 here, without the colour test of readLabel, and again
    // before readPrefs looks at it.
    readString(x, NS, "Label", Label, 1);
    readPrefs(x);
}

QString KsMeta_xmp::reportRows() const
{
    QString rows;
    if (Identifier.isSet()) rows += ksReportRow(QStringLiteral("Identifier"), Identifier.value);
    if (Label.isSet()) rows += ksReportRow(QStringLiteral("Label"), Label.value);
    if (Rating.isSet()) rows += ksReportRow(QStringLiteral("Rating"), Rating.value);
    if (Tagged.isSet()) rows += ksReportRow(QStringLiteral("Tagged"), Tagged.value ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (CreateDate.isSet()) rows += ksReportRow(QStringLiteral("Creation date"), CreateDate.value);
    if (MetadataDate.isSet()) rows += ksReportRow(QStringLiteral("Metadata date"), MetadataDate.value);
    if (ModifyDate.isSet()) rows += ksReportRow(QStringLiteral("Modify date"), ModifyDate.value);
    if (CreatorTool.isSet()) rows += ksReportRow(QStringLiteral("Creator tool"), CreatorTool.value);
    // PrefsNumber has no row, so a record holding only that number gives an empty report.
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("XMP Basic")) + rows;
}
