/*
 * Checks the lens rows from text to finished table: parsing tab-separated lines, merging a
 * maintained list with a generated one, and the contents of the Canon, Minolta and Nikon tables.
 * The first two tests use small made-up lists where the order can be followed by hand. The last
 * two read the real tables, so changes to the lens data can make them fail as well as changes to
 * the code.
 */
#include "formats/lensdb/KsLensDB_Canon.h"
#include "formats/lensdb/KsLensDB_Minolta.h"
#include "formats/lensdb/KsLensDB_Nikon.h"
#include "formats/lensdb/KsLensRows.h"
#include "formats/metadata/KsMeta_aux.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Joins key and name, so one list comparison checks both together with the row order.
QStringList rowTexts(const QList<KsLensRow>& rows)
{
    QStringList texts;
    for (const KsLensRow& row : rows)
        texts.append(row.key + QLatin1Char('=') + row.name);
    return texts;
}

} // namespace

TEST(KsLensRows, ParsesRowsAndSkipsHeaderAndBlankLines)
{
    // The tab separates key from name, so blanks inside a Nikon key survive. A line without a tab
    // is dropped like the header.
    EXPECT_EQ((QStringList{"6=Canon EF 28-70mm", "6=Sigma 18-50mm | C", "01 58 50 50 14 14 02 00=AF Nikkor 50mm"}),
              rowTexts(parseLensRows("# Image::ExifTool 12.57\n6\tCanon EF 28-70mm\n\n6\tSigma 18-50mm | C\n"
                                     "no tab here\n01 58 50 50 14 14 02 00\tAF Nikkor 50mm\n")));
    EXPECT_TRUE(parseLensRows("").isEmpty());
}

TEST(KsLensRows, OwnRowsLeadTheirGroupAndKeepTheGeneratedRest)
{
    // In group 6 the first generated row gives way to the own rows, the second folds to the same
    // text as the own SIGMA row, and the third stays. Keys 3 and 8 are placed by number.
    const QList<KsLensRow> generated = {
        {"6", "Canon EF 28-70mm f/3.5-4.5 or Sigma Lens"}, {"6", "Sigma 18-50mm f/3.5-5.6 DC"},
        {"6", "Sigma 28-80mm"}, {"7", "Seven"}, {"9", "Nine"},
    };
    const QList<KsLensRow> own = {
        {"6", "Canon EF 28-70mm f/3.5-4.5"}, {"6", "SIGMA 18-50mm F3.5-5.6 DC"}, {"8", "Eight"}, {"3", "Three"},
    };
    // The generated head is replaced, a row matching an own row (case,
    // blanks and "/" aside) is not repeated, missing numbers are placed.
    EXPECT_EQ((QStringList{"3=Three", "6=Canon EF 28-70mm f/3.5-4.5", "6=SIGMA 18-50mm F3.5-5.6 DC", "6=Sigma 28-80mm",
                           "7=Seven", "8=Eight", "9=Nine"}),
              rowTexts(mergeLensRows(generated, own, true)));
    // Without numbers an own group the generated rows lack stands before
    // the next own group they hold, or last.
    const QList<KsLensRow> keyed = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    // X goes before B, the next own group the generated rows hold. Y has no such group after it
    // and goes last.
    EXPECT_EQ((QStringList{"A=a", "X=x", "B=own b", "C=c", "Y=y"}),
              rowTexts(mergeLensRows(keyed, {{"X", "x"}, {"B", "own b"}, {"Y", "y"}}, false)));
}

TEST(KsLensRows, BuiltInTablesHoldEveryGeneratedLensInPlainNames)
{
    const KsLensDB_Canon canon;
    const KsLensDB_Minolta minolta;
    const KsLensDB_Nikon nikon;
    struct Case
    {
        // The references point to the tables declared above, which must outlive the cases. The row
        // counts are lower limits, so lenses can be added without touching them; the name lengths
        // are upper limits.
        const KsLensDB& table;
        int atLeast;
        int longest;
        QRegularExpression key;
    } cases[] = {
        {canon, 379, 72, QRegularExpression(QStringLiteral("^[1-9][0-9]*$"))},
        {minolta, 290, 62, QRegularExpression(QStringLiteral("^(0|[1-9][0-9]*)$"))},
        {nikon, 543, 72, QRegularExpression(QStringLiteral("^([0-9A-F]{2} ){3}[0-9A-F]{2}(\\.[12])?$"))},
    };
    const QRegularExpression printable(QStringLiteral("^[\\x20-\\x7E]+$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.makerWords.value(0).toStdString());
        const QList<KsLensDB::Lens> rows = c.table.allLenses();
        EXPECT_GE(rows.size(), c.atLeast);
        for (const KsLensDB::Lens& lens : rows) {
            EXPECT_TRUE(printable.match(lens.name).hasMatch()) << lens.name.toStdString();
            EXPECT_LE(lens.name.size(), c.longest) << lens.name.toStdString();
            EXPECT_TRUE(c.key.match(lens.key).hasMatch()) << lens.key.toStdString();
        }
    }
}

TEST(KsLensRows, GeneratedLensesAreFoundUnderTheirKeys)
{
    // The kit lens of a Nikon D90, through the image key the maker note's
    // items give.
    const KsLensDB_Nikon nikon;
    KsMeta_aux aux;
    // 176 is hex B0, 76/12 stops times 12 is 76 or hex 4C, and the last two items give B2 and 06.
    aux.LensID.set(QStringLiteral("176"), 2);
    aux.LensFStops.set(76.0f / 12, 2);
    aux.LensMCUVersion.set(0xB2, 2);
    aux.LensVariant.set(6, 1);
    ASSERT_EQ(QStringLiteral("B0 4C B2 06"), nikon.lensKey(aux));
    // value(0) returns an empty record when the key is not found, so a missing row fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(QStringLiteral("AF-S Nikkor 50mm f/1.8G"), nikon.lookup(nikon.lensKey(aux)).value(0).name);
    // A Nikon teleconverter row of the source, split into one row a converter.
    const QList<KsLensDB::Lens> twice = nikon.lookup(QStringLiteral("00 00 F2 18"));
    // Stops the test here if the rows are missing, because at() needs a valid index.
    ASSERT_EQ(3, twice.size());
    EXPECT_EQ(QStringLiteral("TC-20E [II]"), twice.at(0).name);

    const KsLensDB_Canon canon;
    const QList<KsLensDB::Lens> shared = canon.lookup(QStringLiteral("10"));
    QStringList names;
    for (const KsLensDB::Lens& lens : shared)
        names.append(lens.name);
    // The order is part of the check: identification lists equally scored rows as they stand in
    // the table.
    EXPECT_EQ((QStringList{"Canon EF 50mm f/2.5 Macro", "Sigma 50mm f/2.8 EX", "Sigma 28mm f/1.8",
                           "Sigma 105mm f/2.8 Macro EX", "Sigma 70mm f/2.8 EX DG Macro EF"}),
              names);
    EXPECT_GE(canon.lookup(QStringLiteral("137")).size(), 17);
    EXPECT_EQ(QStringLiteral("Canon EF 85mm f/1.2L"), canon.lookup(QStringLiteral("137")).value(0).name);

    const KsLensDB_Minolta minolta;
    const QList<KsLensDB::Lens> tamron = minolta.lookup(QStringLiteral("255"));
    ASSERT_GE(tamron.size(), 2);
    // The general name for the number leads its group, and the actual lenses follow.
    EXPECT_EQ(QStringLiteral("Tamron Lens (255)"), tamron.at(0).name);
    EXPECT_EQ(QStringLiteral("Tamron SP AF 17-50mm F2.8 XR Di II LD Aspherical"), tamron.at(1).name);
}
