/*
 * Fills the table from two sources, generated rows compiled in as text and a short list held here.
 * The constructor merges both and adds the result row by row; since lookups return rows in the
 * order they were added, the merged order is also the order of candidates for a shared number.
 */
#include "formats/lensdb/KsLensDB_Canon.h"

#include "formats/lensdb/KsLensRows.h"

namespace {

// The included file supplies the initializer, so it must consist of string literals only.
const char kGenerated[] =
#include "lens_canon.inc"
    ;

struct Row
{
    int number;
    const char* name;
};

// The table's own rows, laid over the generated rows of lens_canon.txt: in
// ascending order of number; rows of one number in the order lookups
// return them.
const Row kRows[] = {
    {1, "Canon EF 50mm f/1.8"},
    {2, "Canon EF 28mm f/2.8"},
    {3, "Canon EF 135mm f/2.8 Soft"},
    {6, "Canon EF 28-70mm f/3.5-4.5"},
    {6, "Sigma 18-50mm f/3.5-5.6 DC"},
    {6, "Sigma 18-125mm f/3.5-5.6 DC IF ASP"},
    {6, "Tokina AF 193-2 19-35mm f/3.5-4.5"},
    {6, "Sigma 28-80mm f/3.5-5.6 II Macro"},
    {6, "Sigma 28-300mm f/3.5-6.3 DG Macro"},
    {10, "Canon EF 50mm f/2.5 Macro"},
    {27, "Canon EF 35-80mm f/4-5.6"},
    {35, "Canon EF 35-80mm f/4-5.6"},
    {37, "Canon EF 35-80mm f/4-5.6"},
    {103, "Samyang AF 14mm f/2.8 EF or Rokinon Lens"},
    {137, "Canon EF 85mm f/1.2L"},
    {181, "Canon EF 100-400mm f/4.5-5.6L IS + 1.4x"},
    {181, "Sigma 150-600mm f/5-6.3 DG OS HSM | S + 1.4x"},
    {184, "Canon EF 400mm f/2.8L + 2x"},
    {189, "Canon EF 70-200mm f/4L + 2.8x"},
    {747, "Canon EF 100-400mm f/4.5-5.6L IS II USM or Tamron Lens"},
    {747, "Tamron SP 150-600mm F5-6.3 Di VC USD G2"},
    {4157, "Canon EF-M 18-150mm 1:3.5-6.3 IS STM"},
    {61491, "Canon CN-E 14mm T3.1 L F"},
    {61496, "Canon CN-E 35mm T1.5 L F"},
};

} // namespace

KsLensDB_Canon::KsLensDB_Canon()
{
    makerWords << QStringLiteral("Canon");
    QList<KsLensRow> own;
    // Numbers become decimal text, the form of the table's keys: 181 is found under "181".
    for (const Row& row : kRows)
        own.append({QString::number(row.number), QString::fromLatin1(row.name)});
    for (const KsLensRow& row : mergeLensRows(parseLensRows(kGenerated), own, true))
        addLens(row.key, row.name);
}

KsLensDB_Canon::~KsLensDB_Canon() = default;

QList<float> KsLensDB_Canon::teleconverterFactors() const
{
    // The 2.8 of a row such as "Canon EF 70-200mm f/4L + 2.8x" is not tried on other lenses; the
    // name parser still applies it to that row, giving 196-560mm at f/11.2.
    return {1.4f, 2.0f};
}
