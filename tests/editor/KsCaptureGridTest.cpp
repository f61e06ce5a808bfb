#include "editor/KsCaptureGrid.h"

#include "EditorFixture.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsProfilerServices.h"
#include "formats/imageio/DngFixture.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsMetadata.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsDialog.h"
#include "widgets/KsInputBox.h"
#include "widgets/KsMessageBox.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Gives each test an empty image and a lens data folder of its own. The lens lists and the dialog
// callback live outside the fixture, so both are reset around each test.
class CaptureGrid : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Checked first, because an invalid temporary folder has no usable path to give to the
        // lens data.
        ASSERT_TRUE(m_lensFolder.isValid());
        setLensDataFolder(m_lensFolder.path());
        // Drops lists loaded from an earlier test's folder, so the next use has to read from the
        // new one.
        unloadLensLists();
        m_image = KsImageRef(new KsImage);
    }
    void TearDown() override
    {
        // The callback refers to local variables of the test that set it, so it must be gone
        // before a later dialog could call it.
        KsDialog::setModalAnswer(nullptr);
        unloadLensLists();
        EditorFixture::TearDown();
    }

    // Looks up the record through m_image on each call, so the helpers below follow along when a
    // test puts a new image there.
    KsMetadata& metadata() { return m_image->metadataRecord(); }
    void setCamera()
    {
        metadata().tiff.Make.set(QStringLiteral("Acme"), 1);
        metadata().tiff.Model.set(QStringLiteral("Snapper 5"), 1);
    }
    void setCandidates(const QStringList& names) { metadata().aux.LensCandidates.set(names, 1); }
    int row(KsComboBox* combo, const QString& text) { return combo->findText(text); }
    // A file that cannot be opened reads as empty text, so a check that a name is absent holds
    // both when its entry is gone and when the whole file is.
    QString fileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_lensFolder;
    KsImageRef m_image;
};

} // namespace

// The grid is loaded without a call to setImage: the five exposure labels must exist but stay
// empty and disabled, and the lens combo must not even hold its command entries.
TEST_F(CaptureGrid, WithoutImageEverythingIsOff)
{
    KsCaptureGrid grid;
    grid.loadCameraAndLensItems();
    // An assertion rather than an expectation, since the loop below would pass without checking
    // anything on an empty list.
    ASSERT_EQ(5, grid.exposureLabels().size());
    for (QLabel* label : grid.exposureLabels()) {
        EXPECT_FALSE(label->isEnabled());
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_EQ(QStringLiteral("exposure_lbl"), label->objectName());
    }
    EXPECT_FALSE(grid.profileLabel()->isEnabled());
    EXPECT_FALSE(grid.lensCombo()->isEnabled());
    EXPECT_EQ(0, grid.lensCombo()->count());
    EXPECT_FALSE(grid.focusCombo()->isEnabled());
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.lensDot());
}

TEST_F(CaptureGrid, FocusEntriesAndNearestOnLogScale)
{
    // The position in this list is the entry index that the other focus tests use, such as 4 for 2
    // m and 6 for 10 m.
    const QStringList texts = {QStringLiteral("10cm"), QStringLiteral("20cm"), QStringLiteral("50cm"),
                               QStringLiteral("1m"),   QStringLiteral("2m"),   QStringLiteral("5m"),
                               QStringLiteral("10m"),  QStringLiteral("20m"),  QStringLiteral("50m"),
                               QStringLiteral("Infinity")};
    for (int i = 0; i < KsCaptureGrid::kFocusCount; ++i)
        EXPECT_EQ(texts[i], KsCaptureGrid::focusEntryText(i));
    // On a log scale the border between two entries is the root of their product: between 2 m and
    // 5 m it is about 3.16 m, so 3.0 gives entry 4 and 3.3 gives entry 5, although 3.3 is nearer 2
    // in plain metres. With the last entry at 100 m, the border after 50 m is about 70.7 m, so 70
    // still gives entry 8. Distances beyond either end, such as 0.05 and 200, take the first or
    // last entry.
    struct Case
    {
        float distance;
        int entry;
    };
    // 3 m lies nearer 2 m than 5 m on the log scale (3.3 m would be
    // nearer 5 m); infinity and NaN count as 100 m.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{3.0f, 4}, {3.3f, 5}, {0.05f, 0}, {1.0f, 3}, {200.0f, 9}, {inf, 9}, {nan, 9}, {70.0f, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(c.entry, KsCaptureGrid::nearestFocusEntry(c.distance)) << c.distance;
}

TEST_F(CaptureGrid, CameraDistanceLocksTheFocusEntries)
{
    // A distance reported by the camera fixes the choice: 3 m selects entry 4, which keeps its
    // rounded text "2m" and gains the EXIF mark, while the other nine entries are disabled.
    metadata().aux.ApproximateFocusDistance.set(3.0f, 1);
    setCandidates({QStringLiteral("Acme 50mm f/1.8")});
    KsCaptureGrid grid;
    grid.setImage(m_image);
    grid.loadCameraAndLensItems();
    KsComboBox* focus = grid.focusCombo();
    ASSERT_EQ(10, focus->count());
    EXPECT_EQ(4, focus->currentIndex());
    EXPECT_EQ(QStringLiteral("2m (from EXIF)"), focus->itemText(4));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i == 4, focus->isItemEnabled(i)) << i;
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.focusDot());

    // A choice changes nothing while the camera's distance stands.
    QSignalSpy changed(m_image.get(), &KsImageCore::lensInfoChanged);
    focus->setCurrentIndex(4);
    // Called directly, with the index on the locked entry, to show that the handler itself writes
    // no user estimate and emits no signal.
    grid.focusChanged();
    EXPECT_FALSE(metadata().aux.UserFocusDistanceEstimate.isSet());
    EXPECT_EQ(0, changed.count());
}

TEST_F(CaptureGrid, FocusGuessIsMarkedUntilChosen)
{
    // With a focal length and no distance tag, the metadata can offer just an estimate, which the
    // grid has to mark as a guess.
    metadata().exif.FocalLength.set(50.0f, 1);
    KsCaptureGrid grid;
    grid.setImage(m_image);
    grid.loadCameraAndLensItems();
    KsComboBox* focus = grid.focusCombo();
    // 50 mm gives an estimate of 3 m: the 2 m entry.
    const int guess = KsCaptureGrid::nearestFocusEntry(metadata().focusDistance());
    EXPECT_EQ(guess, focus->currentIndex());
    EXPECT_TRUE(focus->itemText(guess).endsWith(QStringLiteral(" (guess)")));
    EXPECT_EQ(KsCaptureGrid::YellowDot, grid.focusDot());
    // The dot is drawn as a pixmap on the indicator label, so a null pixmap means that no dot is
    // shown.
    EXPECT_FALSE(grid.focusIndicator()->pixmap(Qt::ReturnByValue).isNull());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(focus->isItemEnabled(i));

    QSignalSpy changed(m_image.get(), &KsImageCore::lensInfoChanged);
    // Entry 6 is "10m", so the estimate stored must be 10.0.
    focus->setCurrentIndex(6);
    grid.focusChanged();
    ASSERT_TRUE(metadata().aux.UserFocusDistanceEstimate.isSet());
    EXPECT_FLOAT_EQ(10.0f, metadata().aux.UserFocusDistanceEstimate.value);
    EXPECT_EQ(1, metadata().aux.UserFocusDistanceEstimate.priority());
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.focusDot());
    EXPECT_TRUE(grid.focusIndicator()->pixmap(Qt::ReturnByValue).isNull());
    // One signal for the index move and the explicit call together.
    EXPECT_EQ(1, changed.count());

    // Reloaded with the estimate: no guess mark and no dot.
    grid.loadCameraAndLensItems();
    // Loading again builds the texts from the stored estimate, so entry 6 reads plain "10m",
    // without the mark that a guessed entry carries.
    EXPECT_EQ(6, focus->currentIndex());
    EXPECT_EQ(QStringLiteral("10m"), focus->itemText(6));
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.focusDot());
}

// Runs through the lens states: no candidate gives red, an unknown one yellow, and a single named
// one no dot. Naming needs both an unknown candidate and a known camera, so the third case, which
// has no camera, leaves it off; its small "unknown" still counts for the dot. Removing aliases
// needs a named candidate beside the unknown one, as in the last case.
TEST_F(CaptureGrid, LensDotsAndNamingEntries)
{
    struct Case
    {
        QStringList candidates;
        bool camera;
        KsCaptureGrid::Dot dot;
        bool rename;
        bool revert;
    };
    const Case cases[] = {
        {{}, true, KsCaptureGrid::RedDot, false, false},
        {{QStringLiteral("Unknown (0x3f)")}, true, KsCaptureGrid::YellowDot, true, false},
        {{QStringLiteral("unknown (0x3f)")}, false, KsCaptureGrid::YellowDot, false, false},
        {{QStringLiteral("Acme 50mm f/1.8")}, true, KsCaptureGrid::NoDot, false, false},
        {{QStringLiteral("Acme 50mm f/1.8"), QStringLiteral("Unknown (0x3f)")}, true, KsCaptureGrid::YellowDot, true,
         true},
    };
    for (const Case& c : cases) {
        // A new image for each case, so that no camera or candidate tag is left from the case
        // before.
        m_image = KsImageRef(new KsImage);
        if (c.camera)
            setCamera();
        if (!c.candidates.isEmpty())
            setCandidates(c.candidates);
        KsCaptureGrid grid;
        grid.setImage(m_image);
        grid.loadCameraAndLensItems();
        KsComboBox* lens = grid.lensCombo();
        const QString what = c.candidates.join('|');
        EXPECT_EQ(c.candidates.size(), grid.lensCount()) << what.toStdString();
        // The three further rows are the separator and the two commands: two candidates give five
        // rows, with the separator at index 2.
        EXPECT_EQ(c.candidates.size() + 3, lens->count()) << what.toStdString();
        EXPECT_EQ(c.dot, grid.lensDot()) << what.toStdString();
        EXPECT_EQ(c.rename, lens->isItemEnabled(row(lens, QStringLiteral("Name unknown lens...")))) << what.toStdString();
        EXPECT_EQ(c.revert, lens->isItemEnabled(row(lens, QStringLiteral("Remove aliases for unknown lens..."))))
            << what.toStdString();
        EXPECT_FALSE(lens->isItemEnabled(c.candidates.size())) << "the separator";
        // The first candidate is current, or the separator when there are no candidates, since it
        // is then row 0 itself.
        EXPECT_EQ(0, lens->currentIndex());
    }
}

// Two named candidates are still ambiguous and give a yellow dot. A choice settles it: the chosen
// name moves to the front of the candidates, the lens is flagged as resolved by the user, and the
// name is written to the user lens file.
TEST_F(CaptureGrid, ChoosingOneOfTwoCandidatesResolvesTheLens)
{
    setCamera();
    setCandidates({QStringLiteral("Acme 50mm f/1.8"), QStringLiteral("Bolt 50mm f/1.4")});
    KsCaptureGrid grid;
    grid.setImage(m_image);
    grid.loadCameraAndLensItems();
    EXPECT_EQ(KsCaptureGrid::YellowDot, grid.lensDot());

    QSignalSpy changed(m_image.get(), &KsImageCore::lensInfoChanged);
    grid.lensCombo()->setCurrentIndex(1);
    grid.lensChanged();
    EXPECT_EQ(1, changed.count());
    EXPECT_TRUE(metadata().aux.LensUserResolved.valueOr(false));
    // The first value is the list held by the tag; value(0) is its first element, or an empty
    // string when the list is empty, so a lost list fails the comparison instead of reading out of
    // range.
    EXPECT_EQ(QStringLiteral("Bolt 50mm f/1.4"), metadata().aux.LensCandidates.value.value(0));
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.lensDot());
    EXPECT_EQ(QStringLiteral("Bolt 50mm f/1.4"), grid.lensCombo()->itemText(0));
    EXPECT_TRUE(fileText(userLensesPath()).contains(QStringLiteral("Bolt 50mm f/1.4")));
}

// Takes one unknown lens through its whole life: a blank name, a real name, registration as a
// built-in lens, and removal of the aliases. The steps share one alias file, so their order
// matters.
TEST_F(CaptureGrid, NamingDesignatingAndRemovingAliases)
{
    setCamera();
    const QString unknown = QStringLiteral("Unknown (0x3f)");
    setCandidates({unknown});
    KsCaptureGrid grid;
    grid.setImage(m_image);
    grid.loadCameraAndLensItems();

    QString asked;
    QString answer = QStringLiteral("  ");
    // Answers each dialog at once and keeps its text in asked, so the wording can be checked
    // afterwards. The answer is captured by reference, so changing the variable later changes what
    // the next input box receives. A dialog of another kind is cancelled.
    KsDialog::setModalAnswer([&](QDialog* dialog) {
        if (auto* box = qobject_cast<KsInputBox*>(dialog)) {
            asked = box->label()->text();
            box->lineEdit()->setText(answer);
            return int(KsDialog::Yes);
        }
        if (auto* box = qobject_cast<KsMessageBox*>(dialog)) {
            asked = box->message();
            return int(KsDialog::Yes);
        }
        return int(KsDialog::Cancel);
    });

    // A blank name changes nothing.
    grid.lensCombo()->setCurrentIndex(row(grid.lensCombo(), QStringLiteral("Name unknown lens...")));
    grid.lensChanged();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Enter a name for the lens 'Unknown (0x3f)'.")));
    // The alias file must not even be created for a blank name.
    EXPECT_FALSE(QFile::exists(lensAliasesPath()));
    EXPECT_EQ(unknown, metadata().aux.LensCandidates.value.value(0));

    answer = QStringLiteral(" Acme Pancake 28 ");
    // The row is looked up again each time, because the commands come after the candidates and
    // move when their number changes.
    grid.lensCombo()->setCurrentIndex(row(grid.lensCombo(), QStringLiteral("Name unknown lens...")));
    grid.lensChanged();
    EXPECT_TRUE(fileText(lensAliasesPath()).contains(QStringLiteral("Acme Pancake 28")));
    EXPECT_TRUE(metadata().aux.LensCandidates.value.contains(QStringLiteral("Acme Pancake 28")));
    // The comparison is exact, so the spaces around the typed name must have been trimmed.
    EXPECT_EQ(QStringLiteral("Acme Pancake 28"), grid.lensCombo()->itemText(0));

    // With a named and an unknown candidate the aliases can be removed.
    setCandidates({QStringLiteral("Acme Pancake 28"), unknown});
    // The tag was changed behind the grid's back, so the combo has to be filled again before the
    // grid can act on the pair.
    grid.loadLenses();
    grid.designateBuiltinLens();
    EXPECT_EQ(QStringLiteral("<p>Register lens 'Unknown (0x3f)' as a built-in lens for camera 'Snapper 5'?</p>"), asked);
    // The alias keeps the code in brackets from the unknown name: "Unknown (0x3f)" becomes
    // "Built-in lens (0x3f)".
    EXPECT_TRUE(fileText(lensAliasesPath()).contains(QStringLiteral("Built-in lens (0x3f)")));

    // Set once more, so the removal starts from a named and an unknown candidate whatever the
    // registration did to the list.
    setCandidates({QStringLiteral("Acme Pancake 28"), unknown});
    grid.loadLenses();
    const int revert = row(grid.lensCombo(), QStringLiteral("Remove aliases for unknown lens..."));
    // Choosing a disabled command would make the checks below meaningless, so the test stops here
    // if it is off.
    ASSERT_TRUE(grid.lensCombo()->isItemEnabled(revert));
    grid.lensCombo()->setCurrentIndex(revert);
    grid.lensChanged();
    EXPECT_EQ(QStringLiteral("<p>Remove aliases for lens 'Unknown (0x3f)'?</p>"), asked);
    EXPECT_FALSE(fileText(lensAliasesPath()).contains(QStringLiteral("Acme Pancake 28")));
}

// Builds up one camera profile step by step and reads the label after each step. Every edit adds
// to what the earlier ones left, so the steps cannot be reordered or run alone.
TEST_F(CaptureGrid, ProfileLabelRules)
{
    KsCaptureGrid grid;
    grid.setImage(m_image);
    // Each of the two helpers holds its lock just for its own call, so an edit has released the
    // write lock before the label is read under a read lock.
    auto label = [&] {
        KsReadLocker lock(m_image->lock());
        grid.updateProfileLabel(lock);
        return grid.profileLabel()->text();
    };
    auto edit = [&](const std::function<void(KsCameraProfile&)>& change) {
        KsWriteLocker lock(m_image->lock());
        KsCameraProfile& profile = m_image->cameraProfile(lock);
        change(profile);
    };

    EXPECT_EQ(QStringLiteral("[No profile]"), label());
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.profileDot()) << "only a raw image without a profile is red";

    // A make and model without any illuminant profile: the label shows both names, and the dot is
    // yellow because the profile is incomplete.
    edit([](KsCameraProfile& profile) {
        KsCameraProfile::Info info;
        info.make = QStringLiteral("Acme");
        info.model = QStringLiteral("Snapper 5");
        profile.setInfo(info);
    });
    EXPECT_EQ(QStringLiteral("Acme Snapper 5"), label());
    EXPECT_EQ(KsCaptureGrid::YellowDot, grid.profileDot());

    // One illuminant profile marked as built in is enough to clear the dot, and the label swaps
    // the make for "Builtin".
    edit([](KsCameraProfile& profile) {
        auto* daylight = new KsIllumProfile;
        KsIllumProfile::Info info(2);
        info.setBuiltIn(true);
        daylight->setInfo(info);
        profile.appendIllumProfile(daylight);
    });
    EXPECT_EQ(QStringLiteral("Builtin Snapper 5"), label());
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.profileDot());

    // A second illuminant profile without that mark removes the prefix, so "Builtin Snapper 5"
    // becomes "Snapper 5".
    edit([](KsCameraProfile& profile) {
        auto* shade = new KsIllumProfile;
        shade->setInfo(KsIllumProfile::Info(3));
        profile.appendIllumProfile(shade);
    });
    EXPECT_EQ(QStringLiteral("Snapper 5"), label());

    // The suffix is tested with the restored flag and valid curves set together.
    edit([](KsCameraProfile& profile) {
        KsSensorProfile sensor;
        KsSensorProfile::Info info;
        info.restored = true;
        sensor.setInfo(info);
        sensor.setCurvesValid(true);
        profile.adoptSensorProfile(sensor);
    });
    EXPECT_EQ(QStringLiteral("Snapper 5 [Restored]"), label());
}

TEST_F(CaptureGrid, ProfileLabelStaysOffWithoutProfiler)
{
    // A precondition: a profiler left installed by another test would enable the label.
    ASSERT_EQ(nullptr, KsProfilerServices::installed());
    KsCaptureGrid grid;
    grid.setImage(m_image);
    grid.loadCameraAndLensItems();
    EXPECT_FALSE(grid.profileLabel()->isEnabled());
    grid.chooseCameraProfile();  // nothing to run, nothing happens
}

namespace {

// A profiler whose chooser answers with a fixed profile.
class ChoosingProfiler : public KsProfilerServices
{
public:
    QDialog* createProfilerDialog() override { return nullptr; }
    void profileSensor(QDialog*, KsEditorModule*, const KsImageRef&, KsRaster*, KsRasterViewer*) override {}
    void profileIlluminant(QDialog*, KsEditorModule*, const KsImageRef&, KsRaster*, KsRasterViewer*) override {}
    void manageProfiles(QWidget*) override {}
    bool selectCameraProfile(QWidget*, const KsImageRef& image, const KsCameraProfile::Info& current,
                             KsCameraProfile& profile) override
    {
        // The call is recorded before the answer is decided, so a cancelled choice counts as well.
        ++calls;
        shownModel = current.model;
        {
            // Reads whether the profile is enabled at the moment the chooser is open. The inner
            // block releases the lock before the answer is prepared.
            KsReadLocker lock(image->lock());
            activeDuringChoice = image->cameraProfile(lock).isEnabled();
        }
        // A cancelled choice leaves the passed profile untouched.
        if (!answer)
            return false;
        KsCameraProfile::Info info;
        info.make = QStringLiteral("Acme");
        info.model = QStringLiteral("Snapper 6");
        profile.setInfo(info);
        auto* daylight = new KsIllumProfile;
        // Not marked as built in, so the label for this profile is the bare model, "Snapper 6".
        daylight->setInfo(KsIllumProfile::Info(2));
        profile.appendIllumProfile(daylight);
        return true;
    }
    void showNoiseProfile(QWidget*, const KsNoiseProfile*) override {}

    bool answer = true;
    int calls = 0;
    QString shownModel;
    bool activeDuringChoice = false;
};

// Installs a profiler for the length of a scope and removes it again even when an assertion leaves
// the test early. It must be declared after its profiler, so that the pointer is uninstalled
// before the object is destroyed.
struct ProfilerScope
{
    explicit ProfilerScope(KsProfilerServices* profiler) { KsProfilerServices::install(profiler); }
    ~ProfilerScope() { KsProfilerServices::install(nullptr); }
};

} // namespace

// Runs the chooser twice, first cancelled and then accepted, and counts the pairs of suspend and
// resume signals around each run.
TEST_F(CaptureGrid, ChooserReplacesTheProfileBetweenSuspendAndResume)
{
    ChoosingProfiler profiler;
    ProfilerScope scope(&profiler);
    {
        KsWriteLocker lock(m_image->lock());
        KsCameraProfile::Info info;
        info.make = QStringLiteral("Acme");
        info.model = QStringLiteral("Snapper 5");
        m_image->cameraProfile(lock).setInfo(info);
    }
    KsCaptureGrid grid;
    grid.setImage(m_image);
    int suspended = 0;
    int resumed = 0;
    QObject::connect(&grid, &KsCaptureGrid::suspendRendering, [&] { ++suspended; });
    QObject::connect(&grid, &KsCaptureGrid::resumeRendering, [&] {
        ++resumed;
        // Comparing after the increment shows that pairs do not nest: a second suspend before this
        // resume would make the counts differ.
        EXPECT_EQ(suspended, resumed) << "every resume follows its suspend";
    });

    profiler.answer = false;
    grid.chooseCameraProfile();
    EXPECT_EQ(1, profiler.calls);
    EXPECT_EQ(QStringLiteral("Snapper 5"), profiler.shownModel);
    // Even a cancelled choice suspends once, and must resume once so that rendering does not stay
    // off.
    EXPECT_EQ(1, suspended);
    EXPECT_EQ(1, resumed);

    profiler.answer = true;
    QSignalSpy changed(m_image.get(), &KsImageCore::cameraProfileChanged);
    grid.chooseCameraProfile();
    // The counters run on from the cancelled choice: one pair from there and two from this one
    // make three.
    EXPECT_EQ(3, suspended) << "once to mark the profile in use, once for the change";
    EXPECT_EQ(3, resumed);
    // The field is overwritten by each call, so this is the state during the accepted choice.
    EXPECT_TRUE(profiler.activeDuringChoice);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(QStringLiteral("Snapper 6"), grid.profileLabel()->text());
}

namespace {

// A small JPEG with the EXIF and XMP tags given to exiftool; empty when the
// tool is missing or fails.
QString jpegWithTags(const QString& folder, const QStringList& tags)
{
    const QString path = folder + QStringLiteral("/shot.jpg");
    QImage pixels(32, 24, QImage::Format_RGB32);
    pixels.fill(Qt::gray);
    if (!pixels.save(path, "JPEG"))
        return QString();
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (tool.isEmpty())
        return QString();
    // The arguments go to the tool as a list, without a shell, so a value with a space such as
    // "Snapper 5" needs no quoting.
    QProcess run;
    run.start(tool, QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} + tags + QStringList{path});
    // The wait is limited to a minute and also reports false when the process could not start, so
    // each kind of failure ends in the empty path that makes the test skip.
    if (!run.waitForFinished(60000) || run.exitCode() != 0)
        return QString();
    return path;
}

} // namespace

// Reads the tags back through the real metadata loader, so the number formats come from a file and
// not from values set by hand.
TEST_F(CaptureGrid, ExposureLineAndFocusFromARealFile)
{
    QTemporaryDir folder;
    const QString path = jpegWithTags(folder.path(), {QStringLiteral("-FNumber=5.6"), QStringLiteral("-ExposureTime=1/250"),
                                                      QStringLiteral("-ExposureCompensation=-0.7"),
                                                      QStringLiteral("-ISO=400"), QStringLiteral("-FocalLength=35"),
                                                      QStringLiteral("-Make=Acme"), QStringLiteral("-Model=Snapper 5"),
                                                      QStringLiteral("-SubjectDistance=3")});
    // A missing tool skips the test instead of failing it, since the grid is not at fault.
    if (path.isEmpty())
        GTEST_SKIP() << "exiftool is not available";
    metadata().load(path, 0);
    ASSERT_TRUE(metadata().errors().isEmpty()) << metadata().errors().join(';').toStdString();
    KsCaptureGrid grid;
    grid.setImage(m_image);
    grid.loadCameraAndLensItems();
    QStringList line;
    for (QLabel* label : grid.exposureLabels()) {
        EXPECT_TRUE(label->isEnabled());
        line << label->text();
    }
    // The five labels joined by spaces check texts and order at once: aperture, time,
    // compensation, ISO, focal length. The focal length 35 gains one decimal.
    EXPECT_EQ(QStringLiteral("f/5.6 1/250 -0.7 ISO400 35.0mm"), line.join(' '));
    // A subject distance is no focus report of the camera: the nearest
    // entry is a guess.
    EXPECT_EQ(QStringLiteral("2m (guess)"), grid.focusCombo()->currentText());
    EXPECT_EQ(KsCaptureGrid::YellowDot, grid.focusDot());
    // A guess does not lock the list, so the 5 m entry beside it stays open to choice.
    EXPECT_TRUE(grid.focusCombo()->isItemEnabled(5));
    EXPECT_EQ(QStringLiteral("[No profile]"), grid.profileLabel()->text());
    EXPECT_EQ(KsCaptureGrid::NoDot, grid.profileDot()) << "a JPEG needs no camera profile";
    EXPECT_FALSE(grid.profileLabel()->isEnabled());
}

TEST_F(CaptureGrid, RawImageWithoutProfileShowsARedDot)
{
    QTemporaryDir folder;
    DngFixture fixture;
    fixture.make = "Nobody";
    fixture.model = "Unprofiled 1";
    // A gentle slope in place of sensor data: row 2, column 4 gives 2000 + 20 + 20 = 2040.
    fixture.value = [](int row, int column, int) { return uint16_t(2000 + 10 * row + 5 * column); };
    const QString path = folder.filePath(QStringLiteral("raw.dng"));
    ASSERT_TRUE(fixture.write(path));
    KsImageRef raw(new KsImage);
    raw->openFile(path, -1, nullptr, nullptr);
    // The red dot depends on the image being raw, so the rest would prove nothing without this.
    ASSERT_TRUE(raw->isRaw());
    {
        // Whatever the opening found, the image now has no profile.
        KsWriteLocker lock(raw->lock());
        // An empty info takes away the make and model, which brings the label back to "[No
        // profile]".
        raw->cameraProfile(lock).setInfo(KsCameraProfile::Info());
    }
    KsCaptureGrid grid;
    grid.setImage(raw);
    grid.loadCameraAndLensItems();
    EXPECT_EQ(QStringLiteral("[No profile]"), grid.profileLabel()->text());
    EXPECT_EQ(KsCaptureGrid::RedDot, grid.profileDot());
    EXPECT_FALSE(grid.profileIndicator()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_FALSE(grid.profileLabel()->isEnabled()) << "no profiler installed";

    ChoosingProfiler profiler;
    ProfilerScope scope(&profiler);
    // Loaded again after the install, so that the label is updated with a profiler present.
    grid.loadCameraAndLensItems();
    EXPECT_TRUE(grid.profileLabel()->isEnabled());
    // The grid lets go of the image before the last local reference is dropped, and events still
    // queued are then delivered while the grid and the profiler exist.
    grid.setImage(KsImageRef());
    raw = KsImageRef();
    QCoreApplication::sendPostedEvents();
}
