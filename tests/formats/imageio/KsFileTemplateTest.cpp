/*
 * Checks how name templates turn into file names by comparing the result of expand() with literal
 * text. Metadata comes from a lambda run by a subclass, so most tests need no image file, and a
 * load counter shows when a template asked for metadata at all. Settings such as the sequence
 * number live in one process-wide defaults record keyed by template id. The fixture therefore
 * resets that record around each test, and two objects with the same id see each other's values.
 */
#include "formats/imageio/KsFileTemplate.h"

#include "core/KsEx.h"
#include "formats/imageio/KsImageIODefaults.h"
#include "formats/metadata/KsMetadata.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A context whose metadata comes from the test, counting the loads.
class TestTemplate : public KsFileTemplate
{
public:
    // The default id is the one storedSequence() looks up by default, so both address the same
    // entry.
    explicit TestTemplate(const QString& id = QStringLiteral("test")) : KsFileTemplate(id) {}

    // Left empty, the record stays blank and the tokens fall back to their placeholder or to
    // nothing.
    std::function<void(KsMetadata&)> fill;
    int loads = 0;

protected:
    // Ignores the source path, so a load succeeds for names such as /p/a.NEF that need not exist.
    // The count rises even when fill is empty.
    void loadMetadata(KsMetadata& record, const QString&) override
    {
        ++loads;
        if (fill)
            fill(record);
    }
};

// The image input and output library's record as a program without
// stored state has it, for each test.
class KsFileTemplateTest : public ::testing::Test
{
protected:
    void SetUp() override { ksSetImageIODefaults(KsImageIODefaults()); }
    void TearDown() override
    {
        // The observer goes first: a test's lambda may hold references to locals that have ended
        // by now, and the reset below must not reach it.
        ksSetImageIODefaultsObserver(nullptr);
        ksSetImageIODefaults(KsImageIODefaults());
    }

    // An id without an entry yields a default-constructed one here, so a test that must tell
    // "absent" from "default" has to ask contains() instead.
    static int storedSequence(const QString& id = QStringLiteral("test"))
    {
        return ksImageIODefaults().fileTemplates.value(id).sequence;
    }
};

// One x-default entry, the smallest language alternative that gives title and description a text.
KsLangAlt alt(const QString& text)
{
    KsLangAlt a;
    a.append(QStringLiteral("x-default"), text);
    return a;
}

TEST_F(KsFileTemplateTest, FolderAndFileTokens)
{
    struct Case {
        const char* root;
        const char* tmpl;
        const char* source;
        const char* expected;
    };
    // A file number needs exactly four digits at the end of the base name with some other
    // character before them: A1234 gives 1234, while 1234 alone and IMG_12345 give the
    // placeholder. A source directly in the root has an empty folder name; one outside the root
    // gets NoPath and NoFolder.
    const Case cases[] = {
        {"", "{FolderName}_{FileNumber}", "/shoot/Day1/DSC_1234.NEF", "Day1_1234"},
        // The fifth-last character is a digit here, so no file number.
        {"", "{FileNumber}", "/shoot/Day1/DSC01234.NEF", "NoFileNumber"},
        {"/shoot", "{FolderPath}", "/shoot/Day1/DSC01234.NEF", "/Day1"},
        {"/shoot/", "{FolderPath}|{FolderName}", "/shoot/Day1/x/DSC01234.NEF", "/Day1/x|x"},
        {"/shoot", "[{FolderName}]", "/shoot/DSC01234.NEF", "[]"},
        // Whole components only: "/shoot" is no root of "/shoot2".
        {"/shoot", "{FolderPath}|{FolderName}", "/shoot2/x/DSC01234.NEF", "NoPath|NoFolder"},
        {"/SHOOT", "{FolderPath}", "/shoot/Day1/a.NEF", "/Day1"},
        {"", "{FOLDERNAME}-{foldername}-{fOLDERnAME}", "/p/Day1/a.NEF", "DAY1-day1-Day1"},
        {"", "{FileName}", "/p/IMG_1.part.NEF", "IMG_1.part"},
        {"", "{FileNumber}", "/p/1234.NEF", "NoFileNumber"},
        {"", "{FileNumber}", "/p/IMG_12345.NEF", "NoFileNumber"},
        {"", "{FileNumber}", "/p/IMG_ABCD.NEF", "NoFileNumber"},
        {"", "{filenumber}", "/p/A1234.NEF", "1234"},
        {"", "plain name", "/p/A1234.NEF", "plain name"},
        // A folder or file name cannot bring in tokens of its own.
        {"", "{FolderName}_{FileName}", "/p/{Seq3}/x{Uniq}.NEF", "Seq3_xUniq"},
    };
    for (const Case& c : cases) {
        TestTemplate t;
        // Set even when empty, because the root of the previous case is still stored under the
        // shared id.
        t.setSourceRoot(QString::fromUtf8(c.root));
        EXPECT_EQ(t.expand(QString::fromUtf8(c.tmpl), QString::fromUtf8(c.source)), QString::fromUtf8(c.expected))
            << c.tmpl << " " << c.source << " root " << c.root;
        // These tokens are answered from the path alone, so metadata must not be loaded.
        EXPECT_EQ(t.loads, 0) << c.tmpl;
        // The sequence starts at 1 and stays there, also for the folder named {Seq3}: inserted
        // text is not expanded again.
        EXPECT_EQ(t.sequence(), 1);
    }
}

TEST_F(KsFileTemplateTest, SettingsPersistPerId)
{
    {
        // This object is gone before the next one is made, so the values can reach the second only
        // through the shared record.
        KsFileTemplate t(QStringLiteral("RenameDlg"));
        // The root is normalised when set: the double slash collapses, day/.. cancels out and the
        // trailing slash goes, leaving /shoot.
        t.setSourceRoot(QStringLiteral("/shoot//day/../"));
        t.setSequence(41);
        t.setProject(QStringLiteral("Wedding"));
    }
    KsFileTemplate again(QStringLiteral("RenameDlg"));
    EXPECT_EQ(again.sourceRoot(), QStringLiteral("/shoot"));
    EXPECT_EQ(again.sequence(), 41);
    EXPECT_EQ(again.project(), QStringLiteral("Wedding"));
    KsFileTemplate other(QStringLiteral("template_editor"));
    EXPECT_EQ(other.sequence(), 1);
    EXPECT_TRUE(other.project().isEmpty());
    EXPECT_EQ(ksImageIODefaults().fileTemplates.value(QStringLiteral("RenameDlg")).sourceRoot,
              QStringLiteral("/shoot"));
}

TEST_F(KsFileTemplateTest, ProjectFallbackIsNotStored)
{
    int told = 0;
    ksSetImageIODefaultsObserver([&told](const KsImageIODefaults&, const KsImageIODefaults&) { ++told; });
    TestTemplate t;
    EXPECT_EQ(t.expand(QStringLiteral("{Project}"), QStringLiteral("/p/a.NEF")), QStringLiteral("NoProject"));
    // Expanding with no project set must not create an entry, and the observer must stay silent;
    // the placeholder exists in the result alone.
    EXPECT_FALSE(ksImageIODefaults().fileTemplates.contains(QStringLiteral("test")));
    EXPECT_EQ(told, 0);
    // The separators go first, leaving a..b, and the run of dots then shrinks to one.
    t.setProject(QStringLiteral("a/../b"));
    EXPECT_EQ(t.expand(QStringLiteral("{project}"), QStringLiteral("/p/a.NEF")), QStringLiteral("a.b"));
}

TEST_F(KsFileTemplateTest, SequenceCountsAndTrialModeRestores)
{
    TestTemplate t;
    t.setSequence(12);
    // Both tokens of one expansion show the same number, and the counter moves once afterwards.
    // The digit is a minimum width, so Seq1 writes 12 in full.
    EXPECT_EQ(t.expand(QStringLiteral("{Seq1}-{Seq4}"), QStringLiteral("/p/a.NEF")), QStringLiteral("12-0012"));
    EXPECT_EQ(t.sequence(), 13);
    EXPECT_EQ(storedSequence(), 13);
    EXPECT_EQ(t.expand(QStringLiteral("{seq6}{SEQ1}"), QStringLiteral("/p/a.NEF")), QStringLiteral("00001313"));

    t.setSequence(12);
    // Starts trial mode: the counter still runs in memory, giving 012 and then 013, while the
    // stored value stays at 12.
    t.saveSequence();
    EXPECT_EQ(t.expand(QStringLiteral("{Seq3}"), QStringLiteral("/p/a.NEF")), QStringLiteral("012"));
    EXPECT_EQ(t.expand(QStringLiteral("{Seq3}"), QStringLiteral("/p/a.NEF")), QStringLiteral("013"));
    EXPECT_EQ(storedSequence(), 12);
    // Puts the counter back to the saved 12 and ends trial mode.
    t.restoreSequence();
    EXPECT_EQ(t.sequence(), 12);
    EXPECT_EQ(storedSequence(), 12);
    EXPECT_FALSE(t.isTrialMode());
}

TEST_F(KsFileTemplateTest, UniqueNamesSkipExistingPaths)
{
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/");
    // Opening for writing creates each file empty; its mere existence makes the name taken.
    for (const char* name : {"name01", "name02", "IMG.jpg", "IMG_v1.jpg"}) {
        QFile f(base + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir(base).mkdir(QStringLiteral("n1"));
    TestTemplate t;
    // Counting starts at 01 in two digits; 01 and 02 exist, so 03 is the first free name.
    EXPECT_EQ(t.expand(base + QStringLiteral("name{Uniq2}"), QStringLiteral("/p/a.NEF")), base + "name03");
    EXPECT_EQ(t.expand(base + QStringLiteral("IMG{uniq_V}.jpg"), QStringLiteral("/p/a.NEF")), base + "IMG_v2.jpg");
    // The _v form first tries the name without any suffix, and adds _v1, _v2 and so on when that
    // is taken.
    EXPECT_EQ(t.expand(base + QStringLiteral("free{Uniq_v}.jpg"), QStringLiteral("/p/a.NEF")), base + "free.jpg");
    // A folder counts as taken too.
    EXPECT_EQ(t.expand(base + QStringLiteral("n{Uniq}"), QStringLiteral("/p/a.NEF")), base + "n2");
}

TEST_F(KsFileTemplateTest, TrialModeChangesNothingOnDisk)
{
    QTemporaryDir dir;
    const QString before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',');
    TestTemplate t;
    t.setSequence(5);
    t.saveSequence();
    // The path lies in a real folder, so the search for a unique name does look at the disk. The
    // counter runs through 5, 6 and 7 before it is restored.
    for (int i = 0; i < 3; ++i)
        t.expand(dir.path() + QStringLiteral("/{Seq2}{Uniq_v}_{FileName}"), QStringLiteral("/p/a.NEF"));
    t.restoreSequence();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(','), before);
    EXPECT_EQ(storedSequence(), 5);
}

TEST_F(KsFileTemplateTest, CameraTokens)
{
    struct Case {
        const char* make;
        const char* model;
        const char* tmpl;
        const char* expected;
    };
    // An all-capital or all-small token sets the case of its value, while mixed spelling leaves it
    // as recorded. Spaces are dropped, and a model loses a leading make whatever its case: Phase
    // One with PHASE ONE IQ180 leaves iq180. A model equal to the make becomes empty, not the
    // placeholder.
    const Case cases[] = {
        {"NIKON CORPORATION", "", "{MAKE}|{make}|{Make}|{mAKE}", "NIKONCORPORATION|nikoncorporation|NIKONCORPORATION|NIKONCORPORATION"},
        {"Canon", "Canon EOS 5D Mark II", "{Model}", "EOS5DMarkII"},
        {"Canon", "Canon", "[{Model}]", "[]"},
        {"Phase One", "PHASE ONE IQ180", "{model}", "iq180"},
        {"", "", "{Make}{MODEL}", "NoMakeNOMODEL"},
        {"Evil/../{Seq3}", "x\n/y", "{Make}_{Model}", "EvilSeq3_xy"},
    };
    for (const Case& c : cases) {
        TestTemplate t;
        t.fill = [&](KsMetadata& m) {
            // An empty string in the table means the field is left unset, which is what brings up
            // the placeholder.
            if (*c.make)
                m.tiff.Make.set(QString::fromUtf8(c.make), 1);
            if (*c.model)
                m.tiff.Model.set(QString::fromUtf8(c.model), 1);
        };
        EXPECT_EQ(t.expand(QString::fromUtf8(c.tmpl), QStringLiteral("/p/a.NEF")), QString::fromUtf8(c.expected)) << c.tmpl;
        // One load serves all tokens of an expansion, four of them in the first case.
        EXPECT_EQ(t.loads, 1);
        EXPECT_EQ(t.sequence(), 1);
    }
}

TEST_F(KsFileTemplateTest, ExposureTokens)
{
    struct Case {
        float fnumber, aperture, focal;
        int iso;
        const char* expected;
    };
    // The decimal point becomes an underscore, and a whole number drops its fraction. The fourth
    // row has just the APEX aperture value: 2 to the power 5.0 / 2 is 5.66, written f5_7.
    const Case cases[] = {
        {2.8f, 0, 50, 200, "f2_8 50mm iso200"},
        {8.0f, 0, 24.4f, 0, "f8 24mm iso0"},
        {11.0f, 0, 0, 0, "f11 0mm iso0"},
        {0, 5.0f, 0, 0, "f5_7 0mm iso0"},
        {0, 0, 0, 0, "f0 0mm iso0"},
    };
    for (const Case& c : cases) {
        TestTemplate t;
        t.fill = [&](KsMetadata& m) {
            if (c.fnumber > 0)
                m.exif.FNumber.set(c.fnumber, 1);
            if (c.aperture > 0)
                m.exif.ApertureValue.set(c.aperture, 1);
            if (c.focal > 0)
                m.exif.FocalLength.set(c.focal, 1);
            if (c.iso > 0)
                m.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(c.iso, 0, 0), 1);
        };
        EXPECT_EQ(t.expand(QStringLiteral("{Aperture} {focallen} {ISO}"), QStringLiteral("/p/a.NEF")),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(KsFileTemplateTest, TextTokensAreCleanedAndCannotInject)
{
    TestTemplate empty;
    EXPECT_EQ(empty.expand(QStringLiteral("[{OptTitle}]{Title}{TITLE}{title}"), QStringLiteral("/p/a.NEF")),
              QStringLiteral("[]NoTitleNOTITLEnotitle"));
    EXPECT_EQ(empty.expand(QStringLiteral("{Headline}{OptCaption}{CAPTION}"), QStringLiteral("/p/a.NEF")),
              QStringLiteral("NoHeadlineNOCAPTION"));
    // Two expansions, two loads: the record is shared by the tokens of one call but not kept for
    // the next.
    EXPECT_EQ(empty.loads, 2);

    TestTemplate t;
    t.setSequence(7);
    t.fill = [](KsMetadata& m) {
        // Without slashes this is ....x, and the dots shrink to one, so the title cannot climb out
        // of a folder.
        m.dc.title.set(alt(QStringLiteral("../../x")), 1);
        // Losing its braces turns this into plain text, so neither the counter nor the unique-name
        // search is set off.
        m.photoshop.Headline.set(QStringLiteral("{Seq3}{Uniq}"), 1);
        m.dc.description.set(alt(QStringLiteral("a\tb\\c")), 1);
    };
    EXPECT_EQ(t.expand(QStringLiteral("{Title}|{OptHeadline}|{Caption}"), QStringLiteral("/p/a.NEF")),
              QStringLiteral(".x|Seq3Uniq|abc"));
    EXPECT_EQ(t.sequence(), 7);
    EXPECT_EQ(t.loads, 1);
}

TEST_F(KsFileTemplateTest, ShotDateFromCreateDateThenDateCreated)
{
    KsDate create;
    create.setDate(2021, 3, 9);
    create.setTime(10, 0, 0);
    KsDate created;
    created.setDate(2019, 12, 24);
    created.setTime(10, 0, 0);
    TestTemplate t;
    t.fill = [&](KsMetadata& m) {
        // Both dates are present and differ in year, month and day, so the result shows that
        // CreateDate wins.
        m.xmpBasic.CreateDate.set(create, 1);
        m.photoshop.DateCreated.set(created, 1);
    };
    EXPECT_EQ(t.expand(QStringLiteral("{ShotYYYY}-{shotmm}-{ShotDD}"), QStringLiteral("/p/a.NEF")),
              QStringLiteral("2021-03-09"));
    t.fill = [&](KsMetadata& m) { m.photoshop.DateCreated.set(created, 1); };
    EXPECT_EQ(t.expand(QStringLiteral("{ShotYYYY}{ShotMM}"), QStringLiteral("/p/a.NEF")), QStringLiteral("201912"));
    // No date and no file: the shot tokens become empty.
    t.fill = nullptr;
    EXPECT_EQ(t.expand(QStringLiteral("[{ShotYYYY}{SHOTMMM}]"), QStringLiteral("/p/missing.NEF")), QStringLiteral("[]"));
}

TEST_F(KsFileTemplateTest, TodayTokens)
{
    TestTemplate t;
    const QDate today = QDate::currentDate();
    EXPECT_EQ(t.expand(QStringLiteral("{YYYY}{mm}{DD}"), QStringLiteral("/p/a.NEF")),
              today.toString(QStringLiteral("yyyyMMdd")));
    // The template must use the default locale for month names, as this line does; an English text
    // would fail on other systems.
    const QString month = QLocale().toString(today, QStringLiteral("MMM"));
    EXPECT_EQ(t.expand(QStringLiteral("{MMM}{mmm}"), QStringLiteral("/p/a.NEF")), month.toUpper() + month.toLower());
    EXPECT_EQ(t.loads, 0);
}

TEST_F(KsFileTemplateTest, UnreadableSourceFailsOnlyForMetadataTokens)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/missing.jpg");
    // The base class itself, since the test subclass replaces the very load that has to fail here.
    KsFileTemplate t(QStringLiteral("test"));
    EXPECT_EQ(t.expand(QStringLiteral("{FileName}"), missing), QStringLiteral("missing"));
    // The same missing file was no obstacle to {FileName} above; the exception comes once a token
    // needs the record.
    EXPECT_THROW(t.expand(QStringLiteral("{Make}"), missing), KsEx);
}

} // namespace
