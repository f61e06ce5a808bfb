/*
 * Builds a lens table from two sources, the generated text compiled into the program and a short
 * list written here. The constructor parses the generated text, merges the hand-written rows with
 * it and passes each merged row to addLens. The work is done during construction; lookups come
 * from the base class.
 */
#include "formats/lensdb/KsLensDB_Minolta.h"

#include "formats/lensdb/KsLensRows.h"

namespace {

// The include expands in the middle of this statement, so lens_minolta.inc has to supply just the
// initializer, without a semicolon of its own.
const char kGenerated[] =
#include "lens_minolta.inc"
    ;

struct Row
{
    int number;
    const char* name;
};

// The table's own rows, laid over the generated rows of lens_minolta.txt: in
// ascending order of number; rows of one number in the order lookups
// return them.
const Row kRows[] = {
    {0, "Minolta AF 28-85mm F3.5-4.5 New"},
    {1, "Minolta AF 80-200mm F2.8 HS-APO G"},
    {2, "Minolta AF 28-70mm F2.8 G"},
    {7, "Minolta AF 100-300mm F4.5-5.6 APO [New]"},
    {7, "Minolta AF 100-400mm F4.5-6.7 APO"},
    {7, "Sigma AF 100-300mm F4 EX DG IF"},
    {14, "Minolta AF 100-400mm F4.5-6.7 APO"},
    {32, "Minolta/Sony AF 300mm F2.8 G"},
    {32, "Minolta/Sony 1.5x Teleconverter"},
    {43, "Sony 35mm F1.4 G (SAL35F14G)"},
    {128, "Tamron AF 18-200mm F3.5-6.3 XR Di II LD Aspherical [IF] Macro"},
    {129, "Tamron Lens (129)"},
    {255, "Tamron Lens (255)"},
    {18688, "Sigma MC-11 SA-E Mount Converter with not-supported Sigma lens"},
    {25611, "Minolta AF 75-300mm F4.5-5.6"},
    {25901, "Minolta AF 200mm F2.8 G APO + Minolta AF 1.4x APO"},
    {25901, "Minolta AF 600mm F4 HS-APO G + Minolta AF 1.4x APO"},
    {26441, "Minolta AF 100-400mm F4.5-6.7 APO"},
    {30464, "Metabones Canon EF Speed Booster"},
    {45741, "2x Teleconverter"},
    {45751, "1.4x Teleconverter"},
    {65280, "Sigma 16mm F2.8 Filtermatic Fisheye"},
    {65535, "Sony E 16mm F2.8"},
    {65535, "Sony FE 70-200mm F2.8 GM OSS + 1.4X Teleconverter"},
    {65535, "Helios 44-2 58mm F2.0"},
};

} // namespace

KsLensDB_Minolta::KsLensDB_Minolta()
{
    makerWords << QStringLiteral("Minolta") << QStringLiteral("Sony");
    QList<KsLensRow> own;
    // Keys are text, so 25901 becomes "25901"; its two names are two rows of one key.
    for (const Row& row : kRows)
        own.append({QString::number(row.number), QString::fromLatin1(row.name)});
    for (const KsLensRow& row : mergeLensRows(parseLensRows(kGenerated), own, true))
        addLens(row.key, row.name);
}

KsLensDB_Minolta::~KsLensDB_Minolta() = default;
