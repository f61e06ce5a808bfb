/*
 * Fills the table from a fixed list and replaces the exact lookup with one in two steps, since a
 * Leica key holds a lens code and often a sub-code after a blank. A row with both parts is
 * preferred to one with the code alone. No teleconverter factors are supplied, so the base class's
 * empty list applies.
 */
#include "formats/lensdb/KsLensDB_Leica.h"

namespace {

struct Row
{
    const char* key;
    const char* name;
};

// A key with a code alone serves every sub-code that has no row of its own. Where both forms exist
// they can name different lenses, as "6" and "6 0" do, so adding a sub-code row takes that
// sub-code away from the general row.
const Row kRows[] = {
    {"0 0", "Unknown uncoded lens"},
    {"1", "Elmarit-M 21mm f/2.8"},
    {"3", "Elmarit-M 28mm f/2.8 (III)"},
    {"4", "Tele-Elmarit-M 90mm f/2.8 (II)"},
    {"5", "Summilux-M 50mm f/1.4 (II)"},
    {"6", "Summicron-M 35mm f/2 (IV)"},
    {"6 0", "Summilux-M 35mm f/1.4"},
    {"7", "Summicron-M 90mm f/2 (II)"},
    {"9", "Elmarit-M 135mm f/2.8 (I/II)"},
    {"9 0", "Apo-Telyt-M 135mm f/3.4"},
    {"11", "Summaron-M 28mm f/5.6"},
    {"12", "Thambar-M 90mm f/2.2"},
    {"16", "Tri-Elmar-M 16-18-21mm f/4 ASPH."},
    {"16 1", "Tri-Elmar-M 16-18-21mm f/4 ASPH. (at 16mm)"},
    {"16 2", "Tri-Elmar-M 16-18-21mm f/4 ASPH. (at 18mm)"},
    {"16 3", "Tri-Elmar-M 16-18-21mm f/4 ASPH. (at 21mm)"},
    {"23", "Summicron-M 50mm f/2 (III)"},
    {"24", "Elmarit-M 21mm f/2.8 ASPH."},
    {"25", "Elmarit-M 24mm f/2.8 ASPH."},
    {"26", "Summicron-M 28mm f/2 ASPH."},
    {"27", "Elmarit-M 28mm f/2.8 (IV)"},
    {"28", "Elmarit-M 28mm f/2.8 ASPH."},
    {"29", "Summilux-M 35mm f/1.4 ASPH."},
    {"29 0", "Summilux-M 35mm f/1.4 ASPHERICAL"},
    {"30", "Summicron-M 35mm f/2 ASPH."},
    {"31", "Noctilux-M 50mm f/1"},
    {"31 0", "Noctilux-M 50mm f/1.2"},
    {"32", "Summilux-M 50mm f/1.4 ASPH."},
    {"33", "Summicron-M 50mm f/2 (IV, V)"},
    {"34", "Elmar-M 50mm f/2.8"},
    {"35", "Summilux-M 75mm f/1.4"},
    {"36", "Apo-Summicron-M 75mm f/2 ASPH."},
    {"37", "Apo-Summicron-M 90mm f/2 ASPH."},
    {"38", "Elmarit-M 90mm f/2.8"},
    {"39", "Macro-Elmar-M 90mm f/4"},
    {"39 0", "Tele-Elmar-M 135mm f/4 (II)"},
    {"40", "Macro-Adapter M"},
    {"41 3", "Apo-Summicron-M 50mm f/2 Asph"},
    {"42", "Tri-Elmar-M 28-35-50mm f/4 ASPH."},
    {"42 1", "Tri-Elmar-M 28-35-50mm f/4 ASPH. (at 28mm)"},
    {"42 2", "Tri-Elmar-M 28-35-50mm f/4 ASPH. (at 35mm)"},
    {"42 3", "Tri-Elmar-M 28-35-50mm f/4 ASPH. (at 50mm)"},
    {"43", "Summarit-M 35mm f/2.5"},
    {"44", "Summarit-M 50mm f/2.5"},
    {"45", "Summarit-M 75mm f/2.5"},
    {"46", "Summarit-M 90mm f/2.5"},
    {"47", "Summilux-M 21mm f/1.4 ASPH."},
    {"48", "Summilux-M 24mm f/1.4 ASPH."},
    {"49", "Noctilux-M 50mm f/0.95 ASPH."},
    {"50", "Elmar-M 24mm f/3.8 ASPH."},
    {"51", "Super-Elmar-M 21mm f/3.4 Asph"},
    {"51 2", "Super-Elmar-M 14mm f/3.8 Asph"},
    {"52", "Super-Elmar-M 18mm f/3.8 ASPH."},
    {"53 2", "Apo-Telyt-M 135mm f/3.4"},
    {"53 3", "Apo-Summicron-M 50mm f/2 (VI)"},
    {"58", "Noctilux-M 75mm f/1.25 ASPH."},
};

} // namespace

KsLensDB_Leica::KsLensDB_Leica()
{
    makerWords << QStringLiteral("Leica");
    for (const Row& row : kRows)
        addLens(QString::fromLatin1(row.key), QString::fromLatin1(row.name));
}

KsLensDB_Leica::~KsLensDB_Leica() = default;

QList<KsLensDB::Lens> KsLensDB_Leica::lookup(const QString& key) const
{
    const QStringList parts = key.split(QLatin1Char(' '));
    const QString code = parts.value(0, QStringLiteral("0"));
    // A missing sub-code is read as 0, so "6" finds the row "6 0", the Summilux, before the row
    // "6". Parts after the second are ignored.
    const QString subCode = parts.size() >= 2 ? parts.at(1) : QStringLiteral("0");
    const QList<Lens> exact = KsLensDB::lookup(code + QLatin1Char(' ') + subCode);
    // "16 2" stops here with the row for 18mm. "6 2" has no row of its own and goes on to "6", the
    // Summicron. "53 1" finds neither form and gives an empty list, because code 53 is listed only
    // with sub-codes 2 and 3.
    if (!exact.isEmpty())
        return exact;
    return KsLensDB::lookup(code);
}
