/*
 * Checks the parts a lens table is built from: reading focal lengths and F-numbers out of a name,
 * looking rows up by key, ordering, scoring and tidying names. Most tests turn a plain name into a
 * record through the same parser the tables use, then hand it to the function under test. The
 * results feed one another in identification, so a change to the parser also shifts the scores
 * expected further down.
 */
#include "formats/lensdb/KsLensDB.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Lens = KsLensDB::Lens;

// Starts from a fresh record, so a name without readable numbers shows the defaults: zeros and a
// teleconverter factor of 1.
Lens parsed(const char* name)
{
    Lens lens;
    parseLensName(QString::fromLatin1(name), lens);
    return lens;
}

// A table filled by the test.
class RowsTable : public KsLensDB
{
public:
    void add(const char* key, const char* name) { addLens(QString::fromLatin1(key), QString::fromLatin1(name)); }
};

QStringList namesOf(const QList<Lens>& lenses)
{
    QStringList names;
    for (const Lens& lens : lenses)
        names.append(lens.name);
    return names;
}

} // namespace

TEST(KsLensDB, ParsesFocalRangeFNumbersAndTeleconverter)
{
    // A trailing converter multiplies both ranges: 70-200mm f/4 + 1.4x gives 98-280 mm and f/5.6.
    // The suffix counts only at the very end and for known factors, so "+ 1.5x" and "+ 1.4x extra"
    // leave the factor at 1. Digits elsewhere, such as "193-2" or "1.4/50", must not be taken for
    // a focal range.
    struct Case
    {
        const char* name;
        float minFocal, maxFocal, wide, tele, factor;
    } cases[] = {
        {"Canon EF 28-135mm f/3.5-5.6 IS", 28, 135, 3.5f, 5.6f, 1},
        {"Sigma 18-35mm F1.8 DC HSM", 18, 35, 1.8f, 1.8f, 1},
        {"Canon EF 300mm f/4L", 300, 300, 4, 4, 1},
        {"AF-S DX Zoom-Nikkor 18-55mm f/3.5-5.6G ED", 18, 55, 3.5f, 5.6f, 1},
        {"Tokina AF 193-2 19-35mm f/3.5-4.5", 19, 35, 3.5f, 4.5f, 1},
        {"Lumix G 12.5mm F12 3D", 12.5f, 12.5f, 12, 12, 1},
        {"Canon EF 70-200mm f/4L IS + 1.4x", 98, 280, 5.6f, 5.6f, 1.4f},
        {"Canon EF 70-200mm f/4L IS + 2.8x", 196, 560, 11.2f, 11.2f, 2.8f},
        {"Canon EF 400mm f/2.8L + 2x", 800, 800, 5.6f, 5.6f, 2},
        {"Canon EF 400mm f/2.8L + 1.5x", 400, 400, 2.8f, 2.8f, 1},
        {"Canon EF 400mm f/2.8L + 1.4x extra", 400, 400, 2.8f, 2.8f, 1},
        {"Manual Lens No CPU", 0, 0, 0, 0, 1},
        {"Carl Zeiss Planar T* 1.4/50 ZF.2", 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lens lens = parsed(c.name);
        // The name stays whole, converter suffix included; the parser takes nothing out of it.
        EXPECT_EQ(QString::fromLatin1(c.name), lens.name);
        EXPECT_FLOAT_EQ(c.minFocal, lens.minFocal);
        EXPECT_FLOAT_EQ(c.maxFocal, lens.maxFocal);
        EXPECT_FLOAT_EQ(c.wide, lens.wideFNumber);
        EXPECT_FLOAT_EQ(c.tele, lens.teleFNumber);
        EXPECT_FLOAT_EQ(c.factor, lens.teleconverter);
    }
}

TEST(KsLensDB, LookupKeepsRowOrderAndKeysSortAsText)
{
    RowsTable table;
    // Added first but expected last: as text "10" sorts before "9". Rows that share a key keep the
    // order in which they were added.
    table.add("9", "Lens 50mm f/2");
    table.add("10", "First 28mm f/2.8");
    table.add("10", "Second 35mm f/2");
    table.add("10", "Third 85mm f/1.8");
    EXPECT_EQ((QStringList{"First 28mm f/2.8", "Second 35mm f/2", "Third 85mm f/1.8"}),
              namesOf(table.lookup(QStringLiteral("10"))));
    EXPECT_EQ(QStringLiteral("10"), table.lookup(QStringLiteral("10")).first().key);
    EXPECT_TRUE(table.lookup(QStringLiteral("11")).isEmpty());
    EXPECT_EQ((QStringList{"First 28mm f/2.8", "Second 35mm f/2", "Third 85mm f/1.8", "Lens 50mm f/2"}),
              namesOf(table.allLenses()));
}

TEST(KsLensDB, OrderByMakerWordsPutsWordsThenMakeFirst)
{
    RowsTable table;
    table.makerWords << QStringLiteral("Canon");
    QList<Lens> records;
    for (const char* name : {"Sigma 50mm F1.4", "Tamron 90mm F2.8 for Nikon", "Canon EF 50mm f/1.8",
                             "Tokina 100mm F2.8"})
        records.append(parsed(name));
    // The make is matched without regard to case, so NIKON finds the Tamron "for Nikon". Sigma and
    // Tokina match neither word and follow in their input order.
    const QList<Lens> ordered = table.orderByMakerWords(records, QStringLiteral("NIKON"));
    EXPECT_EQ((QStringList{"Canon EF 50mm f/1.8", "Tamron 90mm F2.8 for Nikon", "Sigma 50mm F1.4",
                           "Tokina 100mm F2.8"}),
              namesOf(ordered));
    // A name with two of the words comes once per word.
    EXPECT_EQ(2, namesOf(table.orderByMakerWords({parsed("Canon lens for Nikon 50mm f/2")}, QStringLiteral("Nikon")))
                     .size());
}

TEST(KsLensDB, MatchScore)
{
    // The arguments after the record are the shot's shortest and longest focal length, its focal
    // length, its F-number and the converter factor; 0 means unknown. Lower is better, and a score
    // above 1 marks a poor match.
    const Lens zoom = parsed("Sigma 24-70mm F2.8 EX DG HSM");
    EXPECT_FLOAT_EQ(0.0f, KsLensDB::matchScore(zoom, 24, 70, 0, 2.8f, 1));
    EXPECT_GT(KsLensDB::matchScore(zoom, 18, 55, 0, 0, 1), 1.0f);
    // With nothing to compare, the score is a huge value instead of 0, so missing data cannot pass
    // for a perfect match.
    EXPECT_FLOAT_EQ(999999.0f, KsLensDB::matchScore(zoom, 0, 0, 0, 0, 1));
    // 35 mm lies inside 24-70 mm, which gives -1, ahead of the 0 of an exact range. The 80 mm
    // below misses the long end by 10 mm, and the divisor 1.4 is 2 % of 70 mm.
    EXPECT_FLOAT_EQ(-1.0f, KsLensDB::matchScore(zoom, 0, 0, 35, 0, 1));
    // A focal length outside the range counts when there is no LensInfo.
    EXPECT_NEAR(10.0f / 1.4f, KsLensDB::matchScore(zoom, 0, 0, 80, 0, 1), 1e-4f);
    // Within 2 % (at least 0.9 mm) and 3 % of the F-number is plausible.
    EXPECT_LE(KsLensDB::matchScore(zoom, 24.8f, 70, 0, 2.9f, 1), 1.0f);
    // The factor scales the record: a 300 mm f/2.8 with 2x is a 600 mm f/5.6.
    const Lens tele = parsed("Nikkor 300mm f/2.8");
    EXPECT_FLOAT_EQ(0.0f, KsLensDB::matchScore(tele, 600, 600, 0, 5.6f, 2));
    // An unknown or infinite aperture is not compared.
    EXPECT_FLOAT_EQ(0.0f, KsLensDB::matchScore(tele, 300, 300, 0, std::numeric_limits<float>::infinity(), 1));

    // Both records have the same numbers and get the same arguments, so the score of 0.9 comes
    // from the lens name.
    const Lens angenieux = parsed("Angenieux AF 70-210mm f/3.5-4.5");
    EXPECT_FLOAT_EQ(0.9f, KsLensDB::matchScore(angenieux, 70, 210, 0, 4.7f, 1));
    const Lens other = parsed("Other AF 70-210mm f/3.5-4.5");
    EXPECT_GT(KsLensDB::matchScore(other, 70, 210, 0, 4.7f, 1), 1.0f);
}

TEST(KsLensDB, TeleconverterNameTakesTheFirstFittingFactor)
{
    RowsTable table;
    const Lens row = parsed("Nikkor 300mm f/2.8");
    // 1.4 would make the 300 mm lens 420 mm, so it is passed over; 2 gives the 600 mm asked for.
    const Lens doubled = teleconverterName(table, row, 600, 600, 0, 0, {1.4f, 2.0f});
    EXPECT_EQ(QStringLiteral("Nikkor 300mm f/2.8 + 2x"), doubled.name);
    EXPECT_FLOAT_EQ(0.0f, doubled.score);
    // The record keeps its own 300 mm; just the name and the score tell of the converter.
    EXPECT_FLOAT_EQ(300.0f, doubled.minFocal);
    EXPECT_EQ(QStringLiteral("Nikkor 300mm f/2.8 + 1.4x"),
              teleconverterName(table, row, 420, 420, 0, 0, {1.4f, 1.7f, 2.0f}).name);
    EXPECT_EQ(QStringLiteral("Nikkor 300mm f/2.8 + 1.7x"),
              teleconverterName(table, row, 510, 510, 0, 0, {1.4f, 1.7f, 2.0f}).name);

    // 0 is no range at all, and 900 mm would need a factor of 3 that the list lacks. Both give the
    // row's name back unchanged, with the score for no match.
    for (float i1 : {0.0f, 900.0f}) {
        const Lens none = teleconverterName(table, row, i1, i1, 0, 0, {1.4f, 2.0f});
        EXPECT_EQ(row.name, none.name);
        EXPECT_FLOAT_EQ(999999.0f, none.score);
    }
}

TEST(KsLensDB, TidyLensNames)
{
    const QString sigma = QStringLiteral("Sigma 24-70mm F2.8 EX DG HSM");
    // The shot's focal length goes into the manual-lens name unless the camera has a built-in lens
    // or the value is as small as 2 mm. Real and built-in names move ahead of unknown ones. Names
    // that differ only in case and blanks count as one, and the first spelling stays.
    struct Case
    {
        QStringList names;
        bool builtIn;
        float focal;
        QStringList expected;
    } cases[] = {
        {{"Manual Lens No CPU"}, false, 50, {"Unknown 50mm manual lens"}},
        {{"Manual Lens No CPU"}, true, 50, {"Unknown manual lens"}},
        {{"Unknown uncoded lens"}, false, 2, {"Unknown manual lens"}},
        {{"Unknown 0.0 mm"}, false, 0, {"Unknown"}},
        {{"Unknown 24-70 mm", sigma}, false, 35, {sigma, "Unknown 24-70 mm"}},
        {{"Unknown 24-70 mm", "Built-in 24-70 mm"}, false, 35, {"Built-in 24-70 mm", "Unknown 24-70 mm"}},
        {{"Unknown"}, false, 35, {"Unknown"}},
        {{sigma, "sigma 24-70mmF2.8 EX DG HSM", "Canon EF 50mm f/1.8"}, false, 0, {sigma, "Canon EF 50mm f/1.8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(c.expected, tidyLensNames(c.names, c.builtIn, c.focal));
    }
}

TEST(KsLensDB, IsRepeatedNameLooksOnlyBeforeTheIndex)
{
    const QStringList list{"Canon EF 50mm f/1.8", "x"};
    // The form the function expects: lower case with the blanks removed.
    const QString folded = QStringLiteral("canonef50mmf/1.8");
    // Index 1 compares with entry 0 alone, and index 0 has nothing before it. An index past the
    // end, as in 999999 below, takes in the whole list.
    EXPECT_TRUE(isRepeatedName(folded, 1, list));
    EXPECT_FALSE(isRepeatedName(folded, 0, list));
    EXPECT_TRUE(isRepeatedName(QStringLiteral("X"), 999999, list));
    EXPECT_FALSE(isRepeatedName(QStringLiteral("y"), 999999, list));
}
