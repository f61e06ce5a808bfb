/*
 * Checks that lens keys find the right rows in the lens tables of Canon, Leica, Minolta, Nikon,
 * Olympus and Pentax, and in the null table. Most tests build a table, hand a list of keys with
 * their expected names to expectLookups, and then check row details, maker words or teleconverter
 * factors. Expected names are compared as ordered lists, so the order and repetition of rows are
 * part of what is tested. Two tests work without lookups: one turns image metadata into a Nikon
 * key, the other shortens table keys and reads the shared message log, which is why it clears that
 * log before each check.
 */
#include "core/KsMessageLog.h"
#include "formats/lensdb/KsLensDB_Canon.h"
#include "formats/lensdb/KsLensDB_Leica.h"
#include "formats/lensdb/KsLensDB_Minolta.h"
#include "formats/lensdb/KsLensDB_Nikon.h"
#include "formats/lensdb/KsLensDB_Null.h"
#include "formats/lensdb/KsLensDB_Olympus.h"
#include "formats/lensdb/KsLensDB_Pentax.h"
#include "formats/metadata/KsMeta_aux.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Names stay in lookup order and repeats are kept, so a caller can check row order and duplicate
// rows. A key that finds nothing gives an empty list.
QStringList names(const KsLensDB& table, const char* key)
{
    QStringList result;
    for (const KsLensDB::Lens& lens : table.lookup(QString::fromLatin1(key)))
        result.append(lens.name);
    return result;
}

// An empty expected list states that the key must find no row at all.
struct Lookup
{
    const char* key;
    QStringList expected;
};

// The trace adds the key to a failure message, since the comparison line is the same for all
// cases. EXPECT rather than ASSERT lets the remaining keys run after a mismatch.
void expectLookups(const KsLensDB& table, const std::vector<Lookup>& cases)
{
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.expected, names(table, c.key));
    }
}

} // namespace

// Keys match as text, not as numbers: "6" finds six rows, but "06" and " 6" find none although
// both would parse to 6.
TEST(KsLensTables, CanonKeysAreDecimalTextWithRowsInTableOrder)
{
    const KsLensDB_Canon canon;
    expectLookups(canon, {
        {"6", {"Canon EF 28-70mm f/3.5-4.5", "Sigma 18-50mm f/3.5-5.6 DC", "Sigma 18-125mm f/3.5-5.6 DC IF ASP",
               "Tokina AF 193-2 19-35mm f/3.5-4.5", "Sigma 28-80mm f/3.5-5.6 II Macro",
               "Sigma 28-300mm f/3.5-6.3 DG Macro"}},
        {"1", {"Canon EF 50mm f/1.8"}},
        {"181", {"Canon EF 100-400mm f/4.5-5.6L IS + 1.4x", "Sigma 150-600mm f/5-6.3 DG OS HSM | S + 1.4x"}},
        {"61496", {"Canon CN-E 35mm T1.5 L F"}},
        {"12", {}}, {"0", {}}, {"61493", {}}, {"65535", {}}, {"06", {}}, {" 6", {}},
    });
    // Only the first row is pinned here. value(0) gives an empty string for an empty list, so a
    // missing row fails the comparison instead of reading out of range.
    EXPECT_EQ(QStringLiteral("Canon EF 85mm f/1.2L"), names(canon, "137").value(0));
    EXPECT_EQ(QStringLiteral("Canon EF 50mm f/2.5 Macro"), names(canon, "10").value(0));
    for (const KsLensDB::Lens& lens : canon.lookup(QStringLiteral("747")))
        EXPECT_EQ(QStringLiteral("747"), lens.key);
    // A row with its own teleconverter carries the factor in its numbers.
    const KsLensDB::Lens withConverter = canon.lookup(QStringLiteral("184")).value(0);
    // The focal length already includes the factor: 800 mm at factor 2 stands for 400 mm without
    // the converter, so a user of this row must not multiply again.
    EXPECT_FLOAT_EQ(2.0f, withConverter.teleconverter);
    EXPECT_FLOAT_EQ(800.0f, withConverter.minFocal);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces. The one-element list below has no such comma.
    EXPECT_EQ((QList<float>{1.4f, 2.0f}), canon.teleconverterFactors());
    EXPECT_EQ(QStringList{"Canon"}, canon.makerWords);
}

// A key is a lens code and a sub-code. "6 0" has a lens of its own, while "6 1", "6 2" and "6 3"
// all end at the lens for code 6 in general. A bare "6" gives the same lens as "6 0", not the
// general one.
TEST(KsLensTables, LeicaFallsBackFromSubCodeToLensCode)
{
    const KsLensDB_Leica leica;
    const QStringList summicron{"Summicron-M 35mm f/2 (IV)"};
    // Falling back needs a general row for the code. "41 3" and "53 2" are found, but "41 0" and
    // "53 1" give nothing rather than the lens of another sub-code. Further text as in "58 0 7"
    // does no harm, whereas a leading space as in " 6 0" prevents a match.
    expectLookups(leica, {
        {"6 0", {"Summilux-M 35mm f/1.4"}},
        {"6 1", summicron}, {"6 2", summicron}, {"6 3", summicron},
        {"9 0", {"Apo-Telyt-M 135mm f/3.4"}},
        {"9 2", {"Elmarit-M 135mm f/2.8 (I/II)"}},
        {"16 0", {"Tri-Elmar-M 16-18-21mm f/4 ASPH."}},
        {"16 2", {"Tri-Elmar-M 16-18-21mm f/4 ASPH. (at 18mm)"}},
        {"41 3", {"Apo-Summicron-M 50mm f/2 Asph"}},
        {"41 0", {}},
        {"53 1", {}},
        {"53 2", {"Apo-Telyt-M 135mm f/3.4"}},
        {"0 0", {"Unknown uncoded lens"}},
        {"0 1", {}},
        {"6", {"Summilux-M 35mm f/1.4"}},
        {"9", {"Apo-Telyt-M 135mm f/3.4"}},
        {"1", {"Elmarit-M 21mm f/2.8"}},
        {"58 0 7", {"Noctilux-M 75mm f/1.25 ASPH."}},
        {"6  1", summicron},
        {"", {}},
        {" 6 0", {}},
        {"2 0", {}}, {"13 1", {}}, {"59", {}},
    });
    EXPECT_TRUE(leica.teleconverterFactors().isEmpty());
    // The count pins the whole table, so adding or removing a row means changing this number too.
    EXPECT_EQ(56, leica.allLenses().size());
}

TEST(KsLensTables, MinoltaKeysAreDecimalText)
{
    const KsLensDB_Minolta minolta;
    expectLookups(minolta, {
        {"0", {"Minolta AF 28-85mm F3.5-4.5 New"}},
        {"7", {"Minolta AF 100-300mm F4.5-5.6 APO [New]", "Minolta AF 100-400mm F4.5-6.7 APO",
               "Sigma AF 100-300mm F4 EX DG IF"}},
        {"2561", {}}, {"21", {}}, {"71", {}}, {"65534", {}}, {"00", {}}, {" 7", {}},
    });
    // Many lenses share the key 65535, so a few are checked by position. Inserting a row ahead of
    // them shifts these indexes.
    const QStringList sony = names(minolta, "65535");
    EXPECT_EQ(QStringLiteral("Sony E 16mm F2.8"), sony.value(0));
    EXPECT_EQ(QStringLiteral("Helios 44-2 58mm F2.0"), sony.value(2));
    EXPECT_EQ(QStringLiteral("Arax MC 35mm F2.8 Tilt+Shift"), sony.value(3));
    EXPECT_EQ(QStringLiteral("Tamron AF 18-200mm F3.5-6.3 XR Di II LD Aspherical [IF] Macro"),
              names(minolta, "128").value(0));
    EXPECT_EQ((QStringList{"Minolta", "Sony"}), minolta.makerWords);
    EXPECT_TRUE(minolta.teleconverterFactors().isEmpty());
}

// The key is built from two-digit hex bytes in the order lens ID, f-stops times 12, MCU version,
// variant. For the first case, ID 1 gives 01, 88/12 stops give 88 = 0x58, then follow 02 and 00.
// At the first absent item the key ends in "*", so variant 14 in the third case is dropped because
// the MCU version before it is unset.
TEST(KsLensTables, NikonImageKeys)
{
    const KsLensDB_Nikon nikon;
    // ID 300 keeps only its low byte, 300 - 256 = 44 = 0x2C, and the non-numeric "abc" counts as
    // 0. Without any ID the key is empty, whatever else is set.
    struct Case
    {
        const char* lensId;  // null: unset
        float fStops;        // below 0: unset
        int mcu;             // below 0: unset
        int variant;         // below 0: unset
        const char* key;
    } cases[] = {
        {"1", 88.0f / 12, 2, 0, "01 58 02 00"},
        {"154", -1, 2, 0, "9A *"},
        {"154", 64.0f / 12, -1, 14, "9A 40 *"},
        {"154", 64.0f / 12, 156, -1, "9A 40 9C *"},
        {nullptr, 88.0f / 12, 2, 0, ""},
        {"300", -1, -1, -1, "2C *"},
        {"abc", -1, -1, -1, "00 *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        KsMeta_aux aux;
        if (c.lensId)
            aux.LensID.set(QString::fromLatin1(c.lensId), 1);
        if (c.fStops >= 0)
            aux.LensFStops.set(c.fStops, 2);
        if (c.mcu >= 0)
            aux.LensMCUVersion.set(c.mcu, 2);
        // Zero is a real value and must be set: variant 0 yields the final "00" of the first case,
        // while a negative number leaves the item out.
        if (c.variant >= 0)
            aux.LensVariant.set(c.variant, 1);
        EXPECT_EQ(QString::fromLatin1(c.key), nikon.lensKey(aux));
    }
    // A cleared item counts as absent.
    KsMeta_aux aux;
    // The f-stops hold a usable value before they are cleared, so a key builder that looked at the
    // value alone would go on with "58" after the ID.
    aux.LensID.set(QStringLiteral("1"), 1);
    aux.LensFStops.set(88.0f / 12, 2);
    aux.LensFStops.setState(KsItemBase::Cleared);
    EXPECT_EQ(QStringLiteral("01 *"), nikon.lensKey(aux));
}

// A key ending in "*" matches the stored keys that begin with the part before it; any other key
// must match in full. "2F *" and "2F 40 *" find the same four rows, "2F 48 29 02" finds none.
// Repeated names such as "TC-16A" are kept, because they come from separate rows.
TEST(KsLensTables, NikonLookupsExactAndWildcard)
{
    const QStringList kNikon2F{"Tokina AF 235 II (AF 20-35mm f/3.5-4.5)", "Tokina AF 193 (AF 19-35mm f/3.5-4.5)",
                               "AF Zoom-Nikkor 20-35mm f/2.8D IF", "Tokina AT-X 235 AF PRO (AF 20-35mm f/2.8)"};
    const KsLensDB_Nikon nikon;
    expectLookups(nikon, {
        {"01 58 02 00", {"AF Nikkor 50mm f/1.8"}},
        {"00 00 F1 0C", {"TC-14E [II]", "Sigma APO Tele Converter 1.4x EX DG", "Kenko Teleplus PRO 300 DG 1.4x"}},
        {"2F 48 29 02", {}},
        {"2F *", kNikon2F}, {"2F 40 *", kNikon2F},
        {"01 *", {"TC-16A", "TC-16A", "Zeiss Otus 1.4/85", "AF Nikkor 50mm f/1.8", "AF Nikkor 50mm f/1.8"}},
        {"", {}},
    });
    // Each row of a shared stored key comes once; stored keys in text order.
    const QList<KsLensDB::Lens> zero = nikon.lookup(QStringLiteral("00 *"));
    // The three equal keys in the expected start are the three rows that the full key "00 00 F1
    // 0C" finds above. The sort check then covers the rows beyond the first five.
    QStringList keys;
    for (const KsLensDB::Lens& lens : zero)
        keys.append(lens.key);
    EXPECT_EQ((QStringList{"00 00 00 01", "00 00 E1 12", "00 00 F1 0C", "00 00 F1 0C", "00 00 F1 0C"}), keys.mid(0, 5));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // A stored key can carry a suffix such as ".1" behind its last byte, and the returned row
    // still shows it.
    EXPECT_EQ(QStringLiteral("2F 40 29 02.1"), nikon.lookup(QStringLiteral("2F *")).value(0).key);
    EXPECT_EQ((QList<float>{1.4f, 1.7f, 2.0f}), nikon.teleconverterFactors());
    EXPECT_EQ(QStringList{"Nikkor"}, nikon.makerWords);
}

// Table keys have eight bytes, of which the first two and last two are kept: "01 58 50 50 14 14 02
// 00" becomes "01 58 02 00". A suffix such as ".1" stays attached to the last byte.
TEST(KsLensTables, NikonShortensTableKeysAndLogsMalformedOnes)
{
    EXPECT_EQ(QStringLiteral("01 58 02 00"), KsLensDB_Nikon::shortenKey(QStringLiteral("01 58 50 50 14 14 02 00")));
    EXPECT_EQ(QStringLiteral("2F 48 29 02.1"),
              KsLensDB_Nikon::shortenKey(QStringLiteral("2F 48 30 44 24 24 29 02.1")));
    // Seven bytes, nine bytes and a doubled space are each rejected: the text comes back unchanged
    // and a message is logged.
    for (const char* bad : {"01 58 50 50 14 14 02", "01 58 50 50 14 14 02 00 00", "01 58 50 50  14 14 02 00"}) {
        SCOPED_TRACE(bad);
        // Without clearing, a message from an earlier round could satisfy the check for a later
        // key.
        KsMessageLog::clear();
        EXPECT_EQ(QString::fromLatin1(bad), KsLensDB_Nikon::shortenKey(QString::fromLatin1(bad)));
        EXPECT_TRUE(KsMessageLog::instance()->text().contains(
            QStringLiteral("Malformed Nikon lens key %1").arg(QString::fromLatin1(bad))));
    }
    // The built-in table holds no malformed key.
    KsMessageLog::clear();
    // The table is constructed after the log is cleared, so any complaint raised while it is built
    // would show up in the check below.
    const KsLensDB_Nikon nikon;
    EXPECT_FALSE(KsMessageLog::instance()->text().contains(QStringLiteral("Malformed")));
}

// Digits and padding must agree with the stored text: "0 01 00" is found but "0 1 0" is not, and
// for Pentax "03 17" finds nothing.
TEST(KsLensTables, OlympusAndPentaxKeysAreExactTexts)
{
    const KsLensDB_Olympus olympus;
    expectLookups(olympus, {
        {"0 01 00", {"Olympus Zuiko Digital ED 50mm F2.0 Macro"}},
        {"5 01 10", {"Tamron 14-150mm F3.5-5.8 Di III"}},
        {"0 0 0", {"None"}},
        {"1 03 10", {"Sigma 30mm F2.8 DN | A"}},
        {"2 02 00", {"Leica D Summilux 25mm F1.4 Asph."}},
        {"3 02 00", {"Leica D Summilux 25mm F1.4 Asph."}},
        {"0 36 00", {}},
        {"0 1 0", {}},
    });
    EXPECT_EQ((QStringList{"Olympus", "Leica", "Lumix"}), olympus.makerWords);
    EXPECT_EQ(115, olympus.allLenses().size());

    const KsLensDB_Pentax pentax;
    // The names for "3 248" and "4 248" differ by the space before "[IF]". They are separate rows,
    // so the two spellings must not be unified here alone.
    expectLookups(pentax, {
        {"3 0", {"Sigma 30mm F1.4 EX DC", "Sigma 105mm F2.8 EX DG Macro", "Sigma 18-50mm F2.8 EX Macro",
                 "Sigma 180mm F4.5 EX DG Macro", "Sigma 70mm F2.8 EX DG Macro", "Sigma 50-500mm F4-6.3 DG APO"}},
        {"0 0", {"M-42 or No Lens"}},
        {"4 45", {"Tamron Lens (4 45)", "Tamron 28-300mm F3.5-6.3 Ultra zoom XR",
                  "Tamron AF 28-300mm F3.5-6.3 XR Di LD Aspherical [IF] Macro"}},
        {"3 250", {"smc PENTAX-DA 50-200mm F4-5.6 ED"}},
        {"4 250", {"smc PENTAX-DA 50-200mm F4-5.6 ED"}},
        {"3 248", {"smc PENTAX-DA 12-24mm F4 ED AL[IF]"}},
        {"4 248", {"smc PENTAX-DA 12-24mm F4 ED AL [IF]"}},
        {"12 1", {}},
        {"03 17", {}},
    });
    // Ten rows share this key. Checking the first and the last by position also catches a change
    // of order.
    const QStringList sigma = names(pentax, "3 255");
    EXPECT_EQ(10, sigma.size());
    EXPECT_EQ(QStringLiteral("Sigma Lens (3 255)"), sigma.value(0));
    EXPECT_EQ(QStringLiteral("Sigma 18-50mm F2.8 EX DC"), sigma.value(9));
    EXPECT_EQ(QStringLiteral("Sigma Lens (8 255)"), names(pentax, "8 255").value(0));
    EXPECT_EQ(QStringList{"PENTAX"}, pentax.makerWords);
    EXPECT_EQ(293, pentax.allLenses().size());
    // Rows without focal length are kept.
    EXPECT_FLOAT_EQ(0.0f, pentax.lookup(QStringLiteral("21 233")).value(0).minFocal);
}

TEST(KsLensTables, NullTableIsEmpty)
{
    const KsLensDB& table = KsLensDB_Null::instance();
    // Equal addresses show that instance() hands out one shared object.
    EXPECT_EQ(&table, &KsLensDB_Null::instance());
    EXPECT_TRUE(table.allLenses().isEmpty());
    EXPECT_TRUE(table.makerWords.isEmpty());
    KsMeta_aux aux;
    // The key is empty without a lens ID, and otherwise the ID text unchanged, even though the
    // table has no rows to look up.
    EXPECT_TRUE(table.lensKey(aux).isEmpty());
    aux.LensID.set(QStringLiteral("3 44"), 1);
    EXPECT_EQ(QStringLiteral("3 44"), table.lensKey(aux));
}
