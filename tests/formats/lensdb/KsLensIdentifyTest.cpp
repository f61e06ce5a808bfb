/*
 * Checks the path from a file's metadata to an ordered list of lens names: make to table, key to
 * rows, scores to candidates, then aliases, the camera's own lens text and the user's choice. Most
 * tests fill an image's tiff and aux items and compare the complete list, so order matters as much
 * as content. Tests built on LensFilesTest also use stored aliases and user choices, which one
 * image writes and another image reads. The last ones cover threads, EXIF input and the hook used
 * while loading.
 */
#include "LensTestSupport.h"

#include "formats/lensdb/KsLensDB_Canon.h"
#include "formats/lensdb/KsLensDB_Leica.h"
#include "formats/lensdb/KsLensDB_Minolta.h"
#include "formats/lensdb/KsLensDB_Nikon.h"
#include "formats/lensdb/KsLensDB_Null.h"
#include "formats/lensdb/KsLensDB_Olympus.h"
#include "formats/lensdb/KsLensDB_Pentax.h"
#include "formats/lensdb/KsLensEdits.h"
#include "formats/lensdb/KsLensIdentify.h"
#include "formats/metadata/KsLensHook.h"
#include "formats/metadata/KsMeta_exif.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXmpToolkit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Fills in the focal range and leaves the rest of the structure as constructed, so the tests using
// it compare focal lengths, not the apertures of LensInfo.
void setLensInfo(KsMeta_aux& aux, float minFocal, float maxFocal)
{
    KsMeta_aux::LensInfoStruct info;
    info.minFocal = minFocal;
    info.maxFocal = maxFocal;
    aux.LensInfo.set(info, 1);
}

// Drops the flag that tells whether the user's choice came first; tests that check it call
// identifyLens themselves. A focal length or aperture of 0 means unknown.
QStringList identify(const LensTestImage& image, float focal = 0, float aperture = 0)
{
    bool flag = false;
    return identifyLens(image.tiff, image.aux, focal, aperture, flag);
}

// The EXIF APEX value of an F-number.
float apex(float fNumber)
{
    // f/1 gives 0 and f/2.8 about 2.97. As 0 is a real value here, an aperture that was not
    // recorded must be told apart by the item's state, not by its number.
    return float(2.0 * std::log2(double(fNumber)));
}

} // namespace

TEST(KsLensIdentify, ChoosesTheTableByMakePrefix)
{
    struct Case
    {
        const char* make;
        const std::type_info& table;
    } cases[] = {
        {"Canon", typeid(KsLensDB_Canon)},
        {"NIKON CORPORATION", typeid(KsLensDB_Nikon)},
        {"SONY", typeid(KsLensDB_Minolta)},
        {"KONICA MINOLTA", typeid(KsLensDB_Minolta)},
        {"Minolta Co., Ltd.", typeid(KsLensDB_Minolta)},
        {"LEICA CAMERA AG", typeid(KsLensDB_Leica)},
        {"OLYMPUS IMAGING CORP.", typeid(KsLensDB_Olympus)},
        {"PENTAX Corporation", typeid(KsLensDB_Pentax)},
        {"RICOH IMAGING COMPANY, LTD.", typeid(KsLensDB_Pentax)},
        {"FUJIFILM", typeid(KsLensDB_Null)},
        {"", typeid(KsLensDB_Null)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        const KsLensDB& table = lensTableForMake(QString::fromLatin1(c.make));
        // For a reference to a polymorphic class, typeid gives the type of the actual object, so
        // this sees which derived table was chosen.
        EXPECT_EQ(c.table, typeid(table));
        // A second call must return the same object: callers share one table per make, and
        // references to it stay usable between calls.
        EXPECT_EQ(&table, &lensTableForMake(QString::fromLatin1(c.make)));
    }
}

TEST(KsLensIdentify, BuiltInLensCameras)
{
    // The model can carry the maker itself, so an empty make with "Canon PowerShot G12" still
    // counts. The make alone decides nothing: Panasonic appears here with both answers.
    struct Case
    {
        const char* make;
        const char* model;
        bool builtIn;
    } cases[] = {
        {"Canon", "PowerShot G12", true},   {"", "Canon PowerShot G12", true},
        {"Canon", "Canon EOS 5D", false},   {"KONICA MINOLTA", "DiMAGE A2", true},
        {"FUJIFILM", "FinePix X100", true}, {"SONY", "DSC-RX100M3", true},
        {"RICOH", "GR", true},              {"Ricoh", "MX-1", true},
        {"Panasonic", "DMC-LX7", true},     {"Panasonic", "DMC-GH4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " " + c.model);
        EXPECT_EQ(c.builtIn, hasBuiltInLens(QString::fromLatin1(c.make), QString::fromLatin1(c.model)));
    }
    // Case, outer blanks and runs of blanks do not matter when a camera name is looked up.
    EXPECT_TRUE(isBuiltInLensCamera(QStringLiteral("  canon   g1x  mark ii ")));
    // Pins the size of the list, so adding or removing a camera means changing this number too.
    EXPECT_EQ(132, builtInLensCameras().size());
}

TEST(KsLensIdentify, NormalizesDoubledMakerWords)
{
    // Exactly four dashes stand for no name, while five are left alone. A doubled maker loses one
    // copy, and "Nikon Zeiss" loses the camera maker in front of the lens maker.
    const char* const cases[][2] = {
        {"----", ""},
        {"Olympus Olympus M.Zuiko 45mm F1.8", "Olympus M.Zuiko 45mm F1.8"},
        {"SONY SONY FE 50mm", "SONY FE 50mm"},
        {"Nikon Zeiss Milvus 85mm", "Zeiss Milvus 85mm"},
        {"Canon Canon EF 50mm", "Canon EF 50mm"},
        {"Canon EF 50mm", "Canon EF 50mm"},
        {"-----", "-----"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c[1]), normalizeLensMaker(QString::fromLatin1(c[0]))) << c[0];
}

TEST(KsLensIdentify, UnsetMaxApertureIsUnknownNotFOne)
{
    KsItem<float> maxAperture;
    // An item that was not set gives 0, which the scoring reads as unknown. Once 0 is stored it is
    // a real APEX value, and 2 to the power 0/2 is f/1.
    EXPECT_FLOAT_EQ(0.0f, maxApertureFNumber(maxAperture));
    maxAperture.set(0.0f, 1);
    EXPECT_FLOAT_EQ(1.0f, maxApertureFNumber(maxAperture));
    maxAperture.set(apex(2.8f), 1);
    EXPECT_NEAR(2.8f, maxApertureFNumber(maxAperture), 1e-5f);

    // An f/1.8 lens is not contradicted by an aperture nobody recorded.
    LensTestImage image("Canon", "Canon EOS 5D");
    image.aux.LensID.set(QStringLiteral("1"), 0);
    // Passes the 50 mm focal length and no aperture, so the rows of key 1 are judged by focal
    // length alone.
    const QList<KsLensDB::Lens> rows =
        lensCandidates(lensTableForMake(QStringLiteral("Canon")), image.tiff, image.aux, 50, 0);
    ASSERT_FALSE(rows.isEmpty());
    // -1 is the score for a focal length inside the row's range with nothing else to compare. Had
    // the missing aperture been read as f/1, the row would have been compared against it.
    EXPECT_FLOAT_EQ(-1.0f, rows.first().score);
}

TEST(KsLensIdentify, KeepBestCandidates)
{
    QList<KsLensDB::Lens> none;
    // An empty list has no best score, so the result is a value larger than real scores, and a
    // comparison for a better one still works.
    EXPECT_FLOAT_EQ(1e38f, keepBestCandidates(none));
    QList<KsLensDB::Lens> records;
    for (float score : {5.0f, 0.5f, 0.9f, 3.0f, 0.8f}) {
        KsLensDB::Lens lens;
        lens.score = score;
        records.append(lens);
    }
    // Changes the list in place as well as returning the best score: 5.0 and 3.0 are dropped, and
    // the remaining three are sorted from best to worst.
    EXPECT_FLOAT_EQ(0.5f, keepBestCandidates(records));
    ASSERT_EQ(3, records.size());
    EXPECT_FLOAT_EQ(0.5f, records.at(0).score);
    EXPECT_FLOAT_EQ(0.8f, records.at(1).score);
    EXPECT_FLOAT_EQ(0.9f, records.at(2).score);
}

// The Canon rows that fit a 50 mm f/1.8 shot, in table order.
const QStringList kCanon50mm18{"Canon EF 50mm f/1.8",        "Canon EF 50mm f/1.8 II",
                               "Canon EF 50mm f/1.8 STM",    "Canon RF 50mm F1.8 STM",
                               "Sigma 50-100mm f/1.8 DC HSM | A", "Yongnuo YN 50mm f/1.8"};

TEST_F(LensFilesTest, BuiltInAndUnknownNames)
{
    LensTestImage g12("Canon", "Canon PowerShot G12");
    // The ends are rounded for the name: 6.1 and 30.7 become 6 and 31. The shorter range 1.5-4.5
    // below keeps its decimals, as rounding would distort such small numbers.
    setLensInfo(g12.aux, 6.1f, 30.7f);
    EXPECT_EQ(QStringList{"Built-in 6-31 mm"}, identify(g12, 10));
    setLensInfo(g12.aux, 1.5f, 4.5f);
    EXPECT_EQ(QStringList{"Built-in 1.5-4.5 mm"}, identify(g12, 3));
    // Setting the state to NeverSet withdraws the range, so the name falls back to one without
    // numbers.
    g12.aux.LensInfo.setState(KsItemBase::NeverSet);
    EXPECT_EQ(QStringList{"Built-in lens"}, identify(g12));

    // FUJIFILM gets the table without rows, so the names here are made from LensInfo alone.
    const LensTestImage nothing("FUJIFILM", "X-T2");
    EXPECT_EQ(QStringList{"Unknown"}, identify(nothing));
    LensTestImage ranged("FUJIFILM", "X-T2");
    setLensInfo(ranged.aux, 24, 70);
    EXPECT_EQ(QStringList{"Unknown 24-70 mm"}, identify(ranged, 35));
    // Equal ends are written as a single focal length instead of a range.
    setLensInfo(ranged.aux, 35, 35);
    EXPECT_EQ(QStringList{"Unknown 35 mm"}, identify(ranged, 35));
}

TEST_F(LensFilesTest, AliasesOfAnUnknownLensComeFirst)
{
    LensTestImage image("FUJIFILM", "X-T2");
    setLensInfo(image.aux, 24, 70);
    image.aux.LensCandidates.set({"Unknown 24-70 mm"}, 1);
    addLensAlias(image.tiff, image.aux, QStringLiteral("Unknown 24-70 mm"), QStringLiteral("Old zoom"));
    addLensAlias(image.tiff, image.aux, QStringLiteral("Unknown 24-70 mm"), QStringLiteral("New zoom"));
    // A new image with the same make, model and range but no candidates of its own, so the aliases
    // can reach it only through the stored list.
    LensTestImage fresh("FUJIFILM", "X-T2");
    setLensInfo(fresh.aux, 24, 70);
    // The alias added last is listed first, and the name it stands for stays at the end.
    EXPECT_EQ((QStringList{"New zoom", "Old zoom", "Unknown 24-70 mm"}), identify(fresh, 35));
    // Another body of another model sees none of them.
    LensTestImage other("FUJIFILM", "X-E2");
    setLensInfo(other.aux, 24, 70);
    EXPECT_EQ(QStringList{"Unknown 24-70 mm"}, identify(other, 35));
    // An alias in the file's lens text is not taken as a new candidate.
    fresh.aux.Lens.set(QStringLiteral("new ZOOM"), 1);
    // "new ZOOM" differs from the stored alias only in case, so it must not appear as a fourth
    // name.
    EXPECT_EQ((QStringList{"New zoom", "Old zoom", "Unknown 24-70 mm"}), identify(fresh, 35));
}

TEST_F(LensFilesTest, KeyedImagesAndTheCamerasOwnLensName)
{
    // Key 10 with a Lens text of other numbers: scored 0, so it goes in
    // front of a row scoring 0 and behind a row scoring -1.
    LensTestImage canon("Canon", "Canon EOS 5D");
    canon.aux.LensID.set(QStringLiteral("10"), 0);
    canon.aux.Lens.set(QStringLiteral("Canon EF 100mm f/2.8 Macro USM"), 1);
    // With 50 mm and f/2.5 the Canon macro scores 0, and the Lens text goes in front of it. The
    // Sigma f/2.8 of the same key is too far from f/2.5 to stay.
    setLensInfo(canon.aux, 50, 50);
    EXPECT_EQ((QStringList{"Canon EF 100mm f/2.8 Macro USM", "Canon EF 50mm f/2.5 Macro"}),
              identify(canon, 50, 2.5f));
    // Without the range and the aperture, both 50 mm rows score -1 and pass the text's 0. The
    // other rows of key 10 are 28, 70 and 105 mm lenses and cannot hold 50 mm.
    canon.aux.LensInfo.setState(KsItemBase::NeverSet);
    EXPECT_EQ((QStringList{"Canon EF 50mm f/2.5 Macro", "Sigma 50mm f/2.8 EX", "Canon EF 100mm f/2.8 Macro USM"}),
              identify(canon, 50));
    // A Lens text with the numbers of a kept row is not added.
    canon.aux.Lens.set(QStringLiteral("EF50mm f/2.5 Compact Macro"), 1);
    EXPECT_EQ((QStringList{"Canon EF 50mm f/2.5 Macro", "Sigma 50mm f/2.8 EX"}), identify(canon, 50));

    // A key-less image with focal length and aperture is scored against
    // the whole table.
    LensTestImage keyless("Canon", "Canon EOS 5D");
    EXPECT_EQ(kCanon50mm18, identify(keyless, 50, 1.8f));
    // Without an aperture the focal length alone does not open the whole table, since far too many
    // lenses would fit.
    EXPECT_EQ(QStringList{"Unknown"}, identify(keyless, 50, 0));

    // Nikon: a complete key, a teleconverter named from LensInfo, and the
    // manual-lens row named by the focal length.
    LensTestImage nikon("NIKON CORPORATION", "NIKON D700");
    // The four items form the key 01 58 02 00: 1, then 88/12 stops times 12, which is 88 or hex
    // 58, then 2 and 0. All four must be set for a complete key.
    nikon.aux.LensID.set(QStringLiteral("1"), 2);
    nikon.aux.LensFStops.set(88.0f / 12, 2);
    nikon.aux.LensMCUVersion.set(2, 2);
    nikon.aux.LensVariant.set(0, 1);
    EXPECT_EQ(QStringList{"AF Nikkor 50mm f/1.8"}, identify(nikon));
    // The row is a 50 mm lens and the file says 70 mm, which is 50 times 1.4, so the converter is
    // added to the name.
    setLensInfo(nikon.aux, 70, 70);
    EXPECT_EQ(QStringList{"AF Nikkor 50mm f/1.8 + 1.4x"}, identify(nikon, 70));
    LensTestImage manual("NIKON CORPORATION", "NIKON D700");
    manual.aux.LensID.set(QStringLiteral("0"), 2);
    manual.aux.LensFStops.set(0, 2);
    manual.aux.LensMCUVersion.set(0, 2);
    manual.aux.LensVariant.set(1, 1);
    EXPECT_EQ(QStringList{"Unknown 50mm manual lens"}, identify(manual, 50));
}

// Canon's number 251 names two 70-200 mm lenses, and an EOS D30 writes it
// for a 16-35 mm zoom: a row whose range does not hold the shot's focal
// length is no candidate, and the name made from the file's range takes
// its place.
TEST_F(LensFilesTest, KeyedRowsThatCannotHaveTakenTheShotAreLeftOut)
{
    const QStringList rows{"Canon EF 70-200mm f/2.8L IS II USM", "Canon EF 70-200mm f/2.8L IS III USM"};
    struct Case
    {
        float minFocal, maxFocal; // LensInfo, 0 for none
        float focal;
        QStringList names;
    };
    // 31 mm is far outside 70-200 mm, so both rows go. 202 mm is 2 mm past the end, within 2 % of
    // 200 mm, which is 4 mm.
    const Case cases[] = {
        {16, 35, 31, {"Unknown 16-35 mm"}},
        {0, 0, 31, {"Unknown"}},
        {70, 200, 100, rows},
        {0, 0, 200, rows},
        {0, 0, 202, rows}, // within the 2 % the scores allow
        {0, 0, 0, rows},   // no focal length rules nothing out
    };
    for (const Case& c : cases) {
        LensTestImage image("Canon", "Canon EOS D30");
        image.aux.LensID.set(QStringLiteral("251"), 0);
        // The zero cases must leave LensInfo unset instead of storing a range from 0 to 0.
        if (c.minFocal > 0)
            setLensInfo(image.aux, c.minFocal, c.maxFocal);
        QStringList names = identify(image, c.focal);
        // Both names are equally good here, so the test sorts them and checks just which ones
        // remain.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(c.names, names) << c.minFocal << "-" << c.maxFocal << " at " << c.focal;
    }
    // The camera's own lens text stays a candidate.
    LensTestImage named("Canon", "Canon EOS D30");
    named.aux.LensID.set(QStringLiteral("251"), 0);
    setLensInfo(named.aux, 16, 35);
    named.aux.Lens.set(QStringLiteral("EF16-35mm f/2.8L USM"), 1);
    // The text's 16-35 mm range holds the 31 mm shot, so it replaces both the rows of the key and
    // the made-up "Unknown 16-35 mm".
    EXPECT_EQ(QStringList{"EF16-35mm f/2.8L USM"}, identify(named, 31));
}

TEST_F(LensFilesTest, SonyLensInfoThatContradictsTheFocalLengthIsIgnored)
{
    // Both makes use the Minolta table, so a different order can come only from the make.
    for (const char* make : {"SONY", "Minolta"}) {
        SCOPED_TRACE(make);
        LensTestImage image(make, "DSLR-A700");
        image.aux.LensID.set(QStringLiteral("7"), 1);
        image.aux.Lens.set(QStringLiteral("Sony DT 18-55mm F3.5-5.6 SAM"), 1);
        // A range of 18-55 mm cannot hold the 200 mm passed below; that contradiction makes the
        // range ignored for SONY.
        setLensInfo(image.aux, 18, 55);
        const QStringList names = identify(image, 200);
        ASSERT_EQ(4, names.size());
        // Without the range the text's 55 mm end contradicts 200 mm and the
        // rows win; with it the text fits and comes first.
        if (QLatin1String(make) == QLatin1String("SONY"))
            EXPECT_EQ(QStringLiteral("Sony DT 18-55mm F3.5-5.6 SAM"), names.last());
        else
            EXPECT_EQ(QStringLiteral("Sony DT 18-55mm F3.5-5.6 SAM"), names.first());
    }
}

TEST_F(LensFilesTest, StoredFirstCandidateAndUserChoice)
{
    LensTestImage image("Canon", "Canon EOS 5D");
    image.aux.LensID.set(QStringLiteral("6"), 0);
    image.aux.LensCandidates.set({"Unknown"}, 2);
    // Starts as true so that the check below shows the call really clears it.
    bool flag = true;
    QStringList names = identifyLens(image.tiff, image.aux, 0, 0, flag);
    // Key 6 has six rows. The stored "Unknown" says nothing about the lens and is not added to
    // them.
    EXPECT_EQ(6, names.size());
    EXPECT_FALSE(names.contains(QStringLiteral("Unknown")));
    EXPECT_FALSE(flag);

    // The doubled maker is normalized before the name is used. As the user resolved it, the name
    // goes in front of the six rows although none of them matches, which makes seven.
    image.aux.LensCandidates.set({"Canon Canon My old lens"}, 2);
    image.aux.LensUserResolved.set(true, 2);
    names = identifyLens(image.tiff, image.aux, 0, 0, flag);
    EXPECT_EQ(QStringLiteral("Canon My old lens"), names.first());
    EXPECT_EQ(7, names.size());
    EXPECT_TRUE(flag);

    // The user's choice among the rows of the key comes first.
    LensTestImage chooser("Canon", "Canon EOS 5D");
    chooser.aux.LensID.set(QStringLiteral("6"), 0);
    // The candidates are stored first, so the image holds the rows from which the user then picks
    // one.
    chooser.aux.LensCandidates.set(identify(chooser), 1);
    setUserLens(chooser.tiff, chooser.aux, QStringLiteral("Sigma 28-80mm f/3.5-5.6 II Macro"));
    LensTestImage next("Canon", "Canon EOS 5D");
    next.aux.LensID.set(QStringLiteral("6"), 0);
    names = identifyLens(next.tiff, next.aux, 0, 0, flag);
    EXPECT_EQ(QStringLiteral("Sigma 28-80mm f/3.5-5.6 II Macro"), names.first());
    // Still six: the chosen name is one of the rows and is moved to the front, not added. The flag
    // is true although this image has no resolved mark, so it comes from the stored choice.
    EXPECT_EQ(6, names.size());
    EXPECT_TRUE(flag);
}

TEST_F(LensFilesTest, IdentificationRunsBesideEdits)
{
    // Readers on several threads while the GUI-side edits change the lists;
    // the tables are built by whichever thread comes first.
    std::atomic<bool> stop{false};
    // The readers count bad results here and the main thread checks the total after joining.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it; stop and wrong are shared by reference and
        // outlive the threads, which are joined below. The image is local to each thread, so what
        // they share is the tables and the stored lists.
        readers.emplace_back([&, t] {
            LensTestImage image(t % 2 ? "NIKON CORPORATION" : "FUJIFILM", "X-T2");
            setLensInfo(image.aux, 24, 70);
            while (!stop) {
                if (identify(image, 35).isEmpty())
                    ++wrong;
            }
        });
    }
    LensTestImage editor("FUJIFILM", "X-T2");
    setLensInfo(editor.aux, 24, 70);
    // The edits concern the very name the FUJIFILM readers get, so lookups meet the list while it
    // changes. Every round removes the alias it added, which is why the list must be empty at the
    // end.
    for (int i = 0; i < 50; ++i) {
        editor.aux.LensCandidates.set({"Unknown 24-70 mm", "Other"}, 1);
        addLensAlias(editor.tiff, editor.aux, QStringLiteral("Unknown 24-70 mm"), QStringLiteral("Zoom %1").arg(i));
        removeLensAliases(editor.tiff, editor.aux, QStringLiteral("Unknown 24-70 mm"));
    }
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_TRUE(loadLensAliases().isEmpty());
}

TEST_F(LensFilesTest, ReadsFocalLengthAndApertureFromExif)
{
    const LensTestImage image("Canon", "Canon EOS 5D");
    KsMeta_exif exif;
    bool flag = true;
    // Neither set: nothing opens the whole table.
    EXPECT_EQ(QStringList{"Unknown"}, identifyLens(image.tiff, exif, image.aux, flag));
    // The focal length alone is still not enough; the list opens up once the aperture is set as
    // well.
    exif.FocalLength.set(50, 1);
    EXPECT_EQ(QStringList{"Unknown"}, identifyLens(image.tiff, exif, image.aux, flag));
    exif.MaxApertureValue.set(apex(1.8f), 1);
    EXPECT_EQ(kCanon50mm18, identifyLens(image.tiff, exif, image.aux, flag));
    EXPECT_FALSE(flag);
}

TEST_F(LensFilesTest, WholeRecordThroughTheLoadingHook)
{
    // The record lives in the inner block so that it is destroyed before the toolkit is shut down.
    initXmpToolkit();
    {
        KsMetadata md;
        md.tiff.Make.set(QStringLiteral("Canon"), 1);
        md.tiff.Model.set(QStringLiteral("Canon EOS 5D"), 1);
        md.exif.FocalLength.set(50, 1);
        md.exif.MaxApertureValue.set(apex(1.8f), 1);
        bool flag = true;
        EXPECT_EQ(kCanon50mm18, identifyLens(md, flag));
        EXPECT_FALSE(flag);

        // Loading asks through the hook: nothing until the tables install
        // themselves, and the same answer once they have (twice is once).
        ksSetLensIdentifyHook(nullptr);
        EXPECT_TRUE(ksIdentifyLens(md, flag).isEmpty());
        ksInstallLensIdentification();
        ksInstallLensIdentification();
        EXPECT_EQ(kCanon50mm18, ksIdentifyLens(md, flag));
        // The hook is process-wide, so it is cleared again and later tests do not start with it
        // installed.
        ksSetLensIdentifyHook(nullptr);
    }
    terminateXmpToolkit();
}
