/*
 * Builds a lens table from generated and hand-written rows, makes the matching key from an image's
 * metadata, and looks keys up. Table rows carry eight elements, image keys just four, so
 * shortenKey reduces a row's key before it is stored. When the metadata lacks a part, lensKey ends
 * the key in a star, and lookup then switches from the base class's search to a scan by lens ID.
 */
#include "formats/lensdb/KsLensDB_Nikon.h"

#include "formats/lensdb/KsLensRows.h"

#include "core/KsMessageLog.h"
#include "formats/metadata/KsMeta_aux.h"

#include <cmath>

namespace {

const char kGenerated[] =
#include "lens_nikon.inc"
    ;

struct Row
{
    // A suffix as in 02.1 and 02.2 keeps apart lenses that share all eight bytes; shortenKey
    // leaves it on the last element.
    const char* key;
    const char* name;
};

// The table's own rows, laid over the generated rows of lens_nikon.txt.
// Table order: Nikon's lenses by lens ID, the teleconverters, the other
// makers' lenses by maker, then the manual and uncoded lenses.
const Row kRows[] = {
    {"E1 40 00 00 00 00 DF 4E", "Tamron 10-24mm f/3.5-4.5 Di II VC HLD"},
    {"A7 3C 00 00 00 00 C2 0E", "AF-S DX VR II Zoom-Nikkor 55-200mm f/4-5.6G ED"},
    {"01 58 50 50 14 14 02 00", "AF Nikkor 50mm f/1.8"},
    {"01 58 50 50 14 14 05 00", "AF Nikkor 50mm f/1.8"},
    {"2F 48 30 44 24 24 29 02.1", "AF Zoom-Nikkor 20-35mm f/2.8D IF"},
    {"00 00 00 00 00 00 F1 0C", "TC-14E [II]"},
    {"00 00 00 00 00 00 F1 0C", "Sigma APO Tele Converter 1.4x EX DG"},
    {"00 00 00 00 00 00 F1 0C", "Kenko Teleplus PRO 300 DG 1.4x"},
    {"2F 48 30 44 24 24 29 02.2", "Tokina AT-X 235 AF PRO (AF 20-35mm f/2.8)"},
    {"00 00 00 00 00 00 00 01", "Manual Lens No CPU"},
    {"00 58 64 64 20 20 00 00", "Soligor C/D Macro MC 90mm f/2.5"},
};

QString hexByte(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QChar charAt(const QString& text, int index)
{
    // Past the end the result is a null QChar, so a key shorter than two characters can be
    // compared too.
    return index < text.size() ? text.at(index) : QChar();
}

} // namespace

KsLensDB_Nikon::KsLensDB_Nikon()
{
    makerWords << QStringLiteral("Nikkor");
    QList<KsLensRow> own;
    for (const Row& row : kRows)
        own.append({QString::fromLatin1(row.key), QString::fromLatin1(row.name)});
    // Merging comes first, on the full keys; once shortened, rows that differ only in their focal
    // or aperture bytes share one key.
    for (const KsLensRow& row : mergeLensRows(parseLensRows(kGenerated), own, false))
        addLens(shortenKey(row.key), row.name);
}

KsLensDB_Nikon::~KsLensDB_Nikon() = default;

QString KsLensDB_Nikon::lensKey(const KsMeta_aux& aux) const
{
    if (!aux.LensID.isSet())
        return QString();
    QString key = hexByte(aux.LensID.value.toInt());
    if (!aux.LensFStops.isSet())
        return key + QStringLiteral(" *");
    // Counts the f-stops in twelfths, rounded to the nearest: 7.33 gives 87.96, then 88, written
    // 58. Plain truncation would give 57 and miss the row.
    key += QLatin1Char(' ') + hexByte(int(std::floor(double(aux.LensFStops.value) * 12.0 + 0.5)));
    if (!aux.LensMCUVersion.isSet())
        return key + QStringLiteral(" *");
    key += QLatin1Char(' ') + hexByte(aux.LensMCUVersion.value);
    if (!aux.LensVariant.isSet())
        return key + QStringLiteral(" *");
    return key + QLatin1Char(' ') + hexByte(aux.LensVariant.value);
}

QList<float> KsLensDB_Nikon::teleconverterFactors() const
{
    return {1.4f, 1.7f, 2.0f};
}

QList<KsLensDB::Lens> KsLensDB_Nikon::lookup(const QString& key) const
{
    if (!key.contains(QLatin1Char('*')))
        return KsLensDB::lookup(key);
    // An incomplete key: every row of the same lens ID number.
    QList<Lens> rows;
    // uniqueKeys names a key of several rows once, so its rows are not added repeatedly. "01 *"
    // gathers "01 58 02 00" and "01 58 05 00".
    const QStringList keys = lenses.uniqueKeys();
    for (const QString& stored : keys) {
        if (charAt(stored, 0) == charAt(key, 0) && charAt(stored, 1) == charAt(key, 1))
            rows += KsLensDB::lookup(stored);
    }
    return rows;
}

QString KsLensDB_Nikon::shortenKey(const QString& tableKey)
{
    const QStringList parts = tableKey.split(QLatin1Char(' '));
    if (parts.size() == 8)
        return QStringLiteral("%1 %2 %3 %4").arg(parts.at(0), parts.at(1), parts.at(6), parts.at(7));
    KsMessageLog::error(QStringLiteral("Malformed Nikon lens key %1").arg(tableKey));
    return tableKey;
}
