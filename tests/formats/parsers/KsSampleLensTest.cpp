// Lens identification of every sample file, loaded through the metadata
// record with the real parsers, held against the lens exiftool names for
// it. The table beside this file was made once, in the samples folder, with
//   exiftool -q -q -csv -r -Make -Model -LensID -LensID# -LensModel -Lens# raw meta jpeg
// (LensID is exiftool's name of the lens, LensID# the key the file stores).
#include "SampleTestSupport.h"

#include "core/KsEx.h"
#include "formats/lensdb/KsLensIdentify.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct LensReference
{
    QString path;
    QString make;
    QString lensName; // exiftool's LensID
    QString lensKey;  // exiftool's LensID#
};

QList<LensReference> readLensReference()
{
    QFile file(QStringLiteral(SORVANE_SOURCE_DIR "/tests/formats/parsers/exiftool_lens_reference.csv"));
    QList<LensReference> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    in.readLine();
    while (!in.atEnd()) {
        const QStringList cells = splitCsv(in.readLine());
        if (cells.size() >= 7)
            rows.append({cells[0], cells[1], cells[3].trimmed(), cells[4].trimmed()});
    }
    return rows;
}

// Case and blanks aside, our name is exiftool's or its tail: exiftool puts
// the maker word before the name the camera wrote ("Canon EF24-105mm ..."
// for "EF24-105mm ...").
QString folded(const QString& name)
{
    return name.toLower().remove(QLatin1Char(' '));
}

bool agrees(const QString& ours, const QString& exiftool)
{
    const QString a = folded(ours);
    const QString b = folded(exiftool);
    return !a.isEmpty() && (a == b || b.endsWith(a));
}

// What a sample's lens name is held to; every sample not listed here must
// agree with exiftool.
enum class Expect {
    // The name agrees with exiftool's (through the camera's own text).
    Agrees,
    // The key is in our table: the name comes from its rows (or the camera)
    // and agrees with exiftool.
    FromTable,
    // The file's key is not among the rows our tables hold, so it cannot
    // agree: identification falls back to the camera's own text or an
    // "Unknown" name.
    KeyNotInTable,
    // No key (Canon's 65535): the whole table is scored by the file's focal
    // range and aperture and names a lens where exiftool gives "Unknown".
    NamedFromRange,
    // The key is in our table only under lenses whose focal range does
    // not hold the shot's focal length: exiftool gives "Unknown (<key>)"
    // with the file's range, identification the unknown name of that range.
    KeyReused,
    // The key is in our table under a lens without CPU, which our names
    // give as "Unknown <focal length>mm manual lens".
    ManualLens,
    // A camera with a fixed lens: the name is exiftool's unknown name with
    // "Built-in" for "Unknown".
    BuiltInLens,
    // exiftool finds the lens in maker-note data the parsers do not read,
    // so the record carries no key or name to match.
    LensDataNotParsed,
};

struct Listed
{
    const char* path;
    Expect expect;
};

const Listed kListed[] = {
    {"jpeg/stripped/exiftool_Pentax.jpg", Expect::FromTable},    // "3 44", seven rows, chosen by the focal length
    {"jpeg/stripped/exiftool_OlympusE1.jpg", Expect::FromTable}, // "0 05 00"
    {"meta/Sony/filetype_ZV-E10_head.arw", Expect::FromTable},   // 65535, the camera's name ahead of the rows

    {"jpeg/Canon_5DMkIII__K6A7945.jpg", Expect::FromTable}, // Canon 178; the camera's "... IS USM" text
    {"meta/Canon/imagemeta_EOS-1DsMkIII_truncated.cr2", Expect::FromTable}, // Canon 241; the lens model text
    {"jpeg/Nikon_D1X.jpg", Expect::FromTable},                             // Nikon 63 48 2B 44 24 24 68 02
    {"jpeg/stripped/exiftool_NikonD70.jpg", Expect::FromTable},            // Nikon 7F 40 2D 5C 2C 34 84 06
    {"meta/Nikon/exiftool_Nikon_D70.nef", Expect::FromTable},              // the same lens
    {"meta/Nikon/mei_D70s_issue247_jpeg-named-nef.nef", Expect::FromTable}, // Nikon 76 58 50 50 14 14 7A 02
    {"jpeg/stripped/exiftool_NikonD2Hs.jpg", Expect::FromTable},           // the same lens, scrambled lens data
    {"raw/Nikon/D500_DSC8695_lossy.dng", Expect::FromTable}, // no maker note: only the XMP lens ID 147
    {"raw/Canon/EOS_D30.CRW", Expect::KeyReused},            // Canon 251, a 16-35 mm lens

    {"jpeg/stripped/exiftool_Canon.jpg", Expect::NamedFromRange},            // 18-55 mm
    {"meta/Canon/exiftool_CanonRaw_DigitalRebel.crw", Expect::NamedFromRange}, // the same
    {"meta/Canon/exiftool_CanonRaw_EOS350D.cr2", Expect::NamedFromRange},      // the same

    {"meta/Nikon/imagemeta_D7100_truncated.nef", Expect::ManualLens}, // Nikon 00 00 00 00 00 00 00 01

    {"jpeg/Canon_PowerShotG2_IMG_0307.jpg", Expect::BuiltInLens}, // 7-21 mm
    {"raw/Canon/PowerShot_G2_CRW_0305.CRW", Expect::BuiltInLens}, // the same
    {"meta/Canon/exiv2_PowerShotS40.crw", Expect::BuiltInLens},   // the same

    {"meta/Canon/exiftool_DNG_EOS350D.dng", Expect::LensDataNotParsed}, // the converter's "18.0-55.0 mm" outranks
                                                                       // the maker note it keeps in its private data
    {"meta/PhaseOne/exiftool_Leaf_Credo40.iiq", Expect::LensDataNotParsed}, // the lens name is in Phase One's own
                                                                           // maker-note records, kept as bytes
};

const Listed* findListed(const QString& path)
{
    for (const Listed& entry : kListed) {
        if (path == QLatin1String(entry.path))
            return &entry;
    }
    return nullptr;
}

class SampleLens : public SampleFileTest
{
protected:
    // The loaded record, or null for a container the parsers do not read.
    static std::unique_ptr<KsMetadata> load(const QString& relativePath)
    {
        auto md = std::make_unique<KsMetadata>();
        md->load(samples() + QLatin1Char('/') + relativePath, 0);
        if (md->output.formatKey.isEmpty())
            return nullptr;
        return md;
    }
};

QString keyOf(const KsMetadata& md)
{
    return lensTableForMake(md.tiff.Make.valueOr(QString())).lensKey(md.aux);
}

bool tableHolds(const KsMetadata& md)
{
    const QString key = keyOf(md);
    return !key.isEmpty() && !lensTableForMake(md.tiff.Make.valueOr(QString())).lookup(key).isEmpty();
}

} // namespace

TEST_F(SampleLens, loadingStoresWhatIdentificationFinds)
{
    const QList<LensReference> rows = readLensReference();
    ASSERT_FALSE(rows.isEmpty());
    for (const LensReference& row : rows) {
        const std::unique_ptr<KsMetadata> md = load(row.path);
        if (!md)
            continue;
        const QStringList stored = md->aux.LensCandidates.valueOr(QList<QString>());
        ASSERT_FALSE(stored.isEmpty()) << row.path.toStdString();
        EXPECT_EQ(md->aux.LensCandidates.priority(), 0) << row.path.toStdString();
        bool resolved = true;
        EXPECT_EQ(identifyLens(*md, resolved), stored) << row.path.toStdString();
        EXPECT_FALSE(resolved) << row.path.toStdString();
    }
}

TEST_F(SampleLens, namesAgreeWithExiftoolOrTheReasonIsListed)
{
    const QList<LensReference> rows = readLensReference();
    ASSERT_FALSE(rows.isEmpty());
    QSet<QString> referenced;
    for (const LensReference& row : rows) {
        referenced.insert(row.path);
        if (row.lensName.isEmpty())
            continue; // exiftool names no lens either
        const std::unique_ptr<KsMetadata> md = load(row.path);
        if (!md)
            continue; // a container the parsers do not read (CR3, CRW, X3F, ...)
        const QString ours = md->aux.LensCandidates.valueOr(QList<QString>()).value(0);
        const std::string what = row.path.toStdString() + ": ours \"" + ours.toStdString() + "\", exiftool \""
            + row.lensName.toStdString() + "\"";

        const Listed* entry = findListed(row.path);
        const Expect expect = entry ? entry->expect : Expect::Agrees;
        if (expect == Expect::NamedFromRange) {
            EXPECT_TRUE(keyOf(*md).isEmpty()) << what;
            EXPECT_TRUE(row.lensName.startsWith(QLatin1String("Unknown "))) << what;
            EXPECT_FALSE(ours.startsWith(QLatin1String("Unknown"))) << what;
            EXPECT_TRUE(folded(ours).contains(folded(row.lensName).mid(7))) << what;
        } else if (expect == Expect::KeyReused) {
            EXPECT_TRUE(tableHolds(*md)) << what << ", key " << keyOf(*md).toStdString();
            EXPECT_TRUE(row.lensName.startsWith(QLatin1String("Unknown ("))) << what;
            QString unknown = row.lensName;
            unknown.remove(QRegularExpression(QStringLiteral(" \\([^)]*\\)")));
            EXPECT_EQ(folded(ours), folded(unknown)) << what;
        } else if (expect == Expect::KeyNotInTable) {
            // The reason holds: a key, and no row of it.
            EXPECT_FALSE(keyOf(*md).isEmpty()) << what;
            EXPECT_FALSE(tableHolds(*md)) << what << ", key " << keyOf(*md).toStdString();
            EXPECT_FALSE(ours.isEmpty()) << what;
        } else if (expect == Expect::ManualLens) {
            EXPECT_TRUE(tableHolds(*md)) << what << ", key " << keyOf(*md).toStdString();
            EXPECT_TRUE(ours.startsWith(QLatin1String("Unknown ")) && ours.endsWith(QLatin1String("mm manual lens")))
                << what;
        } else if (expect == Expect::BuiltInLens) {
            EXPECT_TRUE(row.lensName.startsWith(QLatin1String("Unknown "))) << what;
            EXPECT_EQ(folded(ours), folded(row.lensName).replace(QLatin1String("unknown"), QLatin1String("built-in")))
                << what;
        } else if (expect != Expect::LensDataNotParsed) {
            if (expect == Expect::FromTable) {
                EXPECT_TRUE(tableHolds(*md)) << what << ", key " << keyOf(*md).toStdString();
            }
            EXPECT_TRUE(agrees(ours, row.lensName)) << what;
        }
    }
    for (const Listed& entry : kListed)
        EXPECT_TRUE(referenced.contains(QLatin1String(entry.path))) << entry.path << " is not in the reference table";
}

TEST_F(SampleLens, keyedLensesComeFromTheTableOfTheMake)
{
    // The Pentax key "3 44" has seven rows; a 10 mm shot keeps the one
    // zoom that starts there and drops the others.
    const std::unique_ptr<KsMetadata> pentax = load(QStringLiteral("jpeg/stripped/exiftool_Pentax.jpg"));
    ASSERT_TRUE(pentax);
    EXPECT_EQ(keyOf(*pentax), QStringLiteral("3 44"));
    EXPECT_EQ(pentax->aux.LensCandidates.valueOr(QList<QString>()),
              QStringList{QStringLiteral("Sigma AF 10-20mm F4-5.6 EX DC")});

    // A Sony key with several rows: the camera's own name goes first, the
    // rows of that key that can have taken a 29 mm shot follow.
    const std::unique_ptr<KsMetadata> sony = load(QStringLiteral("meta/Sony/filetype_ZV-E10_head.arw"));
    ASSERT_TRUE(sony);
    const QStringList names = sony->aux.LensCandidates.valueOr(QList<QString>());
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names.first(), QStringLiteral("E PZ 16-50mm F3.5-5.6 OSS"));
    EXPECT_TRUE(names.contains(QStringLiteral("Pentacon Auto 29mm F2.8"))) << names.join(" / ").toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Sony E 16mm F2.8"))) << names.join(" / ").toStdString();
}

TEST_F(SampleLens, nikonKeysAndRangesOfPlainAndScrambledLensData)
{
    struct Case
    {
        const char* path;
        const char* key;
        float minFocal, maxFocal; // 0: no range stored
    };
    const Case cases[] = {
        // Plain lens data; the range is the camera's stated one, not the
        // 71.3 mm that the lens data's byte gives.
        {"jpeg/stripped/exiftool_NikonD70.jpg", "7F 40 84 06", 18, 70},
        // Scrambled lens data in a JPEG, which LibRaw parses but cannot
        // decode.
        {"jpeg/stripped/exiftool_NikonD2Hs.jpg", "76 58 7A 02", 50, 50},
        // A lens without CPU: lens ID 0 is a key; its zero bytes no range.
        {"meta/Nikon/imagemeta_D7100_truncated.nef", "00 00 00 01", 0, 0},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<KsMetadata> md = load(QString::fromLatin1(c.path));
        ASSERT_TRUE(md) << c.path;
        EXPECT_EQ(keyOf(*md), QString::fromLatin1(c.key)) << c.path;
        EXPECT_EQ(md->aux.LensInfo.isSet(), c.minFocal > 0) << c.path;
        if (c.minFocal > 0 && md->aux.LensInfo.isSet()) {
            EXPECT_NEAR(md->aux.LensInfo.value.minFocal, c.minFocal, 0.01) << c.path;
            EXPECT_NEAR(md->aux.LensInfo.value.maxFocal, c.maxFocal, 0.01) << c.path;
        }
    }
}
