/*
 * Checks how a user's lens choices and lens aliases are matched, stored and applied to an image's
 * list of candidate lenses. Both lists are loaded from text files on first use, kept in memory for
 * the process, edited there and written back as lines of fields separated by "|". The tests based
 * on LensFilesTest run in a temporary folder and compare file bytes, the lists in memory and the
 * image's candidates after each edit. Failed reads and saves are observed through the shared
 * message log, which has to be cleared before the step under test.
 */
#include "LensTestSupport.h"

#include "core/KsMessageLog.h"
#include "formats/lensdb/KsLensEdits.h"
#include "io/KsFileUtils.h"

namespace {

// Leaves the alias unset, as for a plain lens choice; alias entries are built with the
// five-argument constructor instead.
KsUserLens entry(const char* make, const char* model, const char* serial, const char* lens)
{
    return KsUserLens(QString::fromLatin1(make), QString::fromLatin1(model), QString::fromLatin1(serial),
                      QString::fromLatin1(lens));
}

// Joins lens and alias with "=", so an entry without alias shows as "Lens A=" and one comparison
// covers both fields and the order.
QStringList lensesOf(const QList<KsUserLens>& list)
{
    QStringList result;
    for (const KsUserLens& e : list)
        result.append(e.lens + QLatin1Char('=') + e.alias);
    return result;
}

bool logHas(const QString& text)
{
    return KsMessageLog::instance()->text().contains(text);
}

// Takes the place of the rename step in a save and reports failure without touching any file.
bool failingRename(const QString&, const QString&)
{
    return false;
}

} // namespace

// "*" stands for any make or any serial number, but not for any model. Lens names are compared
// without regard to case, while make and model must agree in case.
TEST(KsUserLens, Matching)
{
    const KsUserLens image = entry("Canon", "EOS 5D", "123", "Canon EF 50mm f/1.8");
    struct Case
    {
        KsUserLens other;
        bool matches;
    } cases[] = {
        {entry("Canon", "EOS 5D", "123", "canon ef 50MM f/1.8"), true},
        {entry("Canon", "EOS 5D", "*", "Canon EF 50mm f/1.8"), true},
        {entry("*", "EOS 5D", "123", "Canon EF 50mm f/1.8"), true},
        {entry("Canon", "*", "123", "Canon EF 50mm f/1.8"), false},
        {entry("Canon", "EOS 5d", "123", "Canon EF 50mm f/1.8"), false},
        {entry("CANON", "EOS 5D", "123", "Canon EF 50mm f/1.8"), false},
        {entry("Canon", "EOS 5D", "124", "Canon EF 50mm f/1.8"), false},
        {entry("Canon", "EOS 5D", "123", "Canon EF 50mm f/1.4"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.other.make + '|' + c.other.model + '|' + c.other.serial + '|' + c.other.lens).toStdString());
        // Matching must give the same answer from either side, since a wildcard may sit in the
        // stored entry or in the image's own record.
        EXPECT_EQ(c.matches, image.matches(c.other));
        EXPECT_EQ(c.matches, c.other.matches(image));
    }
    // An image's record: display make and model, "*" for what is unset.
    const LensTestImage nikon("NIKON CORPORATION", "NIKON D700");
    // The raw tags are reduced to display names: "NIKON CORPORATION" becomes "Nikon" and "NIKON
    // D700" becomes "D700". Stored entries must use these short forms to match an image.
    const KsUserLens probe(nikon.tiff, nikon.aux, QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(QStringLiteral("Nikon"), probe.make);
    EXPECT_EQ(QStringLiteral("D700"), probe.model);
    EXPECT_EQ(QStringLiteral("*"), probe.serial);
    EXPECT_EQ(QStringLiteral("y"), probe.alias);
    const LensTestImage bare(nullptr, nullptr);
    EXPECT_EQ(QStringLiteral("*"), KsUserLens(bare.tiff, bare.aux, QString()).model);
}

TEST(KsUserLens, FieldEscapesRoundTripAndLeaveOtherTextAlone)
{
    // The text holds a literal "%7C", which is also the escape for "|". The percent sign must
    // therefore be escaped as well, or "100%7C" would come back as "100|".
    const QString awkward = QStringLiteral("Sigma 150-600mm f/5-6.3 | S\nline 100%7C\r");
    EXPECT_EQ(awkward, unescapeLensField(escapeLensField(awkward)));
    EXPECT_FALSE(escapeLensField(awkward).contains(QLatin1Char('|')));
    EXPECT_FALSE(escapeLensField(awkward).contains(QLatin1Char('\n')));
    // A percent sign without two hex digits after it is plain text: "% o", "%2 " and the final "%"
    // all stay as they are.
    EXPECT_EQ(QStringLiteral("50% off %2 %"), unescapeLensField(QStringLiteral("50% off %2 %")));
}

TEST_F(LensFilesTest, ReadsBothFilesWithTheirSkipRules)
{
    // A user lens line needs four fields, so the one with three is skipped, as is the blank line.
    // A fifth field is ignored, and the carriage return does not become part of "Lens A".
    writeFile(userLensesPath(), "Canon|EOS 5D|*|Lens A\r\nCanon|EOS 5D|1\nNikon|D700|*|Lens B|ignored\n\n");
    // An alias line needs the fifth field, so the first line, complete as a user lens, is skipped
    // here.
    writeFile(lensAliasesPath(), "Canon|EOS 5D|*|Lens A\nCanon|EOS 5D|*|Unknown 24-70 mm|My zoom\n");
    EXPECT_EQ((QStringList{"Lens A=", "Lens B="}), lensesOf(loadUserLenses()));
    EXPECT_EQ((QStringList{"Unknown 24-70 mm=My zoom"}), lensesOf(loadLensAliases()));
    // Only the alias counts, compared without regard to case; the name it replaces is not a known
    // alias.
    EXPECT_TRUE(isKnownAlias(QStringLiteral("MY ZOOM")));
    EXPECT_FALSE(isKnownAlias(QStringLiteral("Unknown 24-70 mm")));
    // Read once per process: a later change of the file is not seen.
    writeFile(userLensesPath(), "");
    EXPECT_EQ(2, loadUserLenses().size());
    // The same list object is returned each time. The other tests rely on this when they append to
    // it and then save.
    EXPECT_EQ(&loadUserLenses(), &loadUserLenses());
}

TEST_F(LensFilesTest, MissingFileIsEmptyAndUnreadableFileIsLogged)
{
    KsMessageLog::clear();
    // A file that does not exist yet is the normal first state and must not log an error, unlike
    // one that exists but cannot be opened.
    EXPECT_TRUE(loadUserLenses().isEmpty());
    EXPECT_FALSE(KsMessageLog::hasErrors());
    ASSERT_TRUE(QDir().mkpath(lensAliasesPath()));  // exists, but does not open as a file
    EXPECT_TRUE(loadLensAliases().isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("Unable to open lens alias file '%1'").arg(lensAliasesPath())));
}

TEST_F(LensFilesTest, SavesEscapedAndReloads)
{
    // Edits go straight into the shared list in memory; nothing reaches the file until the save
    // below.
    loadUserLenses().append(entry("Canon", "EOS 7D", "*", "Sigma 150-600mm f/5-6.3 DG OS HSM | S + 1.4x"));
    loadLensAliases().append(KsUserLens(QStringLiteral("Canon"), QStringLiteral("EOS 7D"), QStringLiteral("42"),
                                        QStringLiteral("Unknown"), QStringLiteral("two\nlines | bar")));
    saveUserLenses();
    saveLensAliases();
    // The separator inside the lens name is written as %7C and the line break in the alias as %0A,
    // which keeps each entry on one line with its fields intact.
    EXPECT_EQ(QByteArray("Canon|EOS 7D|*|Sigma 150-600mm f/5-6.3 DG OS HSM %7C S + 1.4x\n"),
              readFile(userLensesPath()));
    EXPECT_EQ(QByteArray("Canon|EOS 7D|42|Unknown|two%0Alines %7C bar\n"), readFile(lensAliasesPath()));
    // No temporary file is left beside them.
    EXPECT_EQ(2u, QDir(folder()).entryList(QDir::Files).size());

    // Dropping the lists forces the next load to read the files. Without this the checks would
    // only see the entries still in memory.
    unloadLensLists();
    EXPECT_EQ(QStringLiteral("Sigma 150-600mm f/5-6.3 DG OS HSM | S + 1.4x"), loadUserLenses().value(0).lens);
    EXPECT_EQ(QStringLiteral("two\nlines | bar"), loadLensAliases().value(0).alias);
}

TEST_F(LensFilesTest, FailedSaveIsLoggedAndKeepsTheOldFile)
{
    writeFile(userLensesPath(), "Canon|EOS 5D|*|Old lens\n");
    // The call loads the old entry first, so the list then holds two while the file still holds
    // one.
    loadUserLenses().prepend(entry("Canon", "EOS 5D", "*", "New lens"));
    KsMessageLog::clear();
    ksSetSafeReplaceRename(failingRename);
    saveUserLenses();
    // The hook is not part of the fixture and TearDown does not reset it, so it is removed before
    // the checks; left in place, it would reach into later tests.
    ksSetSafeReplaceRename(nullptr);
    EXPECT_TRUE(logHas(QStringLiteral("Unable to save user lenses to '%1'").arg(userLensesPath())));
    EXPECT_EQ(QByteArray("Canon|EOS 5D|*|Old lens\n"), readFile(userLensesPath()));
    // One remaining file means the failed save also removed its temporary file.
    EXPECT_EQ(1u, QDir(folder()).entryList(QDir::Files).size());
    // Both entries stay in memory, so the user's edit is not lost with the failed save.
    EXPECT_EQ(2, loadUserLenses().size());
}

TEST_F(LensFilesTest, ApplyUserLensesPutsChoicesFirst)
{
    const LensTestImage image("Canon", "Canon EOS 5D", "77");
    const QStringList names{"Lens A", "Lens B", "Lens C", "Lens A"};
    // Starts as true to show that the call itself clears the flag when no stored choice applies.
    bool flag = true;
    // The second "Lens A" is dropped even though no choice matches.
    EXPECT_EQ((QStringList{"Lens A", "Lens B", "Lens C"}), applyUserLenses(image.tiff, image.aux, names, flag));
    EXPECT_FALSE(flag);

    // The first and third entries match this camera through the wildcard in serial or make. The
    // second has the wrong make and must have no effect.
    loadUserLenses() << entry("Canon", "EOS 5D", "*", "lens c") << entry("Nikon", "EOS 5D", "77", "Lens B")
                     << entry("*", "EOS 5D", "77", "Lens B");
    // Matching choices come first, in list order and in their stored spelling. The exact repeat
    // "Lens B" is then left out of the rest, while "Lens C" stays because it differs in case from
    // "lens c".
    EXPECT_EQ((QStringList{"lens c", "Lens B", "Lens A", "Lens C"}),
              applyUserLenses(image.tiff, image.aux, names, flag));
    EXPECT_TRUE(flag);
    // A single name is never reordered.
    EXPECT_EQ(QStringList{"Lens C"}, applyUserLenses(image.tiff, image.aux, {"Lens C"}, flag));
    // The flag goes back to false although a stored choice names this very lens.
    EXPECT_FALSE(flag);
}

TEST_F(LensFilesTest, ChoosingALensReplacesTheEarlierChoice)
{
    LensTestImage image("Canon", "Canon EOS 5D");
    image.aux.LensCandidates.set({"Lens A", "Lens B"}, 1);
    // Both calls concern the same camera, so the second must replace the first entry rather than
    // add one; the file ends with a single line.
    setUserLens(image.tiff, image.aux, QStringLiteral("Lens A"));
    setUserLens(image.tiff, image.aux, QStringLiteral("Lens B"));
    EXPECT_EQ(QByteArray("Canon|EOS 5D|*|Lens B\n"), readFile(userLensesPath()));
    EXPECT_EQ((QStringList{"Lens B", "Lens A"}), image.aux.LensCandidates.value);
    EXPECT_TRUE(image.aux.LensUserResolved.valueOr(false));

    // A single candidate records nothing.
    LensTestImage single("Canon", "Canon EOS 6D");
    single.aux.LensCandidates.set({"Lens A"}, 1);
    setUserLens(single.tiff, single.aux, QStringLiteral("Lens A"));
    // The one entry is the choice made for the first image.
    EXPECT_EQ(1, loadUserLenses().size());
    EXPECT_FALSE(single.aux.LensUserResolved.isSet());

    // Candidates and flag from XMP stay as they are.
    LensTestImage fromXmp("Canon", "Canon EOS 5D");
    fromXmp.aux.LensCandidates.set({"Lens A", "Lens B"}, 2);
    fromXmp.aux.LensUserResolved.set(false, 2);
    setUserLens(fromXmp.tiff, fromXmp.aux, QStringLiteral("Lens A"));
    EXPECT_EQ((QStringList{"Lens A", "Lens B"}), fromXmp.aux.LensCandidates.value);
    EXPECT_FALSE(fromXmp.aux.LensUserResolved.value);
    // The choice is still recorded, replacing "Lens B" for the same camera, although the image's
    // own candidates were left alone.
    EXPECT_EQ(QByteArray("Canon|EOS 5D|*|Lens A\n"), readFile(userLensesPath()));
}

TEST_F(LensFilesTest, AliasesAreAddedChosenAndRemoved)
{
    LensTestImage image("Canon", "Canon EOS 5D");
    image.aux.LensCandidates.set({"Unknown 24-70 mm", "Canon EF 50mm f/1.8"}, 1);
    // Adding an alias for a candidate also chooses it: the alias is stored, then entered as user
    // lens and put ahead of the candidates. The original name stays in the list behind it.
    addLensAlias(image.tiff, image.aux, QStringLiteral("Unknown 24-70 mm"), QStringLiteral("My zoom"));
    EXPECT_EQ(QByteArray("Canon|EOS 5D|*|Unknown 24-70 mm|My zoom\n"), readFile(lensAliasesPath()));
    EXPECT_EQ(QByteArray("Canon|EOS 5D|*|My zoom\n"), readFile(userLensesPath()));
    EXPECT_EQ((QStringList{"My zoom", "Unknown 24-70 mm", "Canon EF 50mm f/1.8"}), image.aux.LensCandidates.value);

    // An alias for a name that is not a candidate is still written.
    LensTestImage other("Nikon", "D700");
    addLensAlias(other.tiff, other.aux, QStringLiteral("Unknown"), QStringLiteral("Old Zeiss"));
    EXPECT_EQ(2, loadLensAliases().size());
    // This image has no candidates, so the alias is not chosen and the single user lens is still
    // that of the first image.
    EXPECT_EQ(1, loadUserLenses().size());

    // The lens is named by its original text, in any case. Its alias, the choice that used the
    // alias and the alias among the candidates all go together, while the entry of the other
    // camera stays.
    removeLensAliases(image.tiff, image.aux, QStringLiteral("unknown 24-70 MM"));
    EXPECT_EQ(QByteArray("Nikon|D700|*|Unknown|Old Zeiss\n"), readFile(lensAliasesPath()));
    EXPECT_EQ(QByteArray(), readFile(userLensesPath()));
    EXPECT_EQ((QStringList{"Unknown 24-70 mm", "Canon EF 50mm f/1.8"}), image.aux.LensCandidates.value);
}

TEST_F(LensFilesTest, UnwritableFolderKeepsEditsInMemoryAndLogsEachSave)
{
    // The data folder lies below a plain file, so nothing can be written.
    writeFile(folder() + QStringLiteral("/plain"), "x");
    // The lists have not been loaded yet in this test, so both loads and saves use the unusable
    // path.
    setLensDataFolder(folder() + QStringLiteral("/plain/data"));
    LensTestImage image("Canon", "Canon EOS 5D");
    image.aux.LensCandidates.set({"Unknown", "Lens B"}, 1);
    KsMessageLog::clear();
    addLensAlias(image.tiff, image.aux, QStringLiteral("Unknown"), QStringLiteral("Mine"));
    EXPECT_TRUE(logHas(QStringLiteral("Unable to save lens aliases to '%1'").arg(lensAliasesPath())));
    // The failure of the first save must not stop the second; each file gets its own message.
    EXPECT_TRUE(logHas(QStringLiteral("Unable to save user lenses to '%1'").arg(userLensesPath())));
    EXPECT_EQ(1, loadLensAliases().size());
    EXPECT_EQ(QStringLiteral("Mine"), loadUserLenses().value(0).lens);
    // The image is updated just as after a successful save.
    EXPECT_EQ(QStringLiteral("Mine"), image.aux.LensCandidates.value.value(0));
}
