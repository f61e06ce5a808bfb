/*
 * Drives the profile browser in both of its modes, managing installed profiles and choosing one
 * for an image, against real files in the test's own folders. The fixture writes the profiles, and
 * a Responder answers each dialog that opens and records what it saw. Clicks made in a browser
 * step open further dialogs, so the Responder is entered again while the browser's own run is
 * still open. Most tests then compare the lists, the recorded texts and the files on disk, since a
 * delete or export has to be right in all three.
 */
#include "ProfilerTestApp.h"

#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "io/KsFileUtils.h"
#include "profiler/KsIllumInspector.h"
#include "profiler/KsProfileBrowser.h"
#include "profiler/KsSensorInspector.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsListWidget.h"
#include "widgets/KsPushButton.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace {

const QString kCanon = QStringLiteral("Canon");
const QString kMark3 = QStringLiteral("EOS 5D Mark III");
const QString kDng = QStringLiteral("DNG");

// Answers each modal run in place of a person: a folder or file chooser
// with the chosen paths (none cancels it), a message box with the given
// button (0 accepts), the browser itself with the step.
struct Responder
{
    QStringList choose;
    int boxAnswer = KsDialog::Yes;
    std::function<int(KsProfileBrowser&)> browser;
    std::function<int(QDialog*)> other;
    // The three lists grow in the order in which dialogs open; captions and dirsOnly get one entry
    // each per chooser and so stay in step.
    QStringList boxes;
    QStringList captions;
    QList<bool> dirsOnly;

    int operator()(QDialog* d)
    {
        if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
            captions << chooser->windowTitle();
            // The option tells whether the chooser hides files and shows folders alone.
            dirsOnly << chooser->testOption(QFileDialog::ShowDirsOnly);
            return choosePaths(chooser, choose);
        }
        if (qobject_cast<KsMessageBox*>(d)) {
            boxes << boxText(d);
            return finish(d, boxAnswer);
        }
        if (auto* b = qobject_cast<KsProfileBrowser*>(d)) {
            // Mouse clicks and visibility checks in the step need a window that is shown.
            d->show();
            // With no step set the browser is cancelled, so a test that forgets one ends instead
            // of waiting.
            return browser ? browser(*b) : finish(d, KsDialog::Cancel);
        }
        // The inspectors arrive here, as they are neither choosers, message boxes nor the browser.
        return other ? other(d) : finish(d, KsDialog::Yes);
    }
};

class ProfileBrowser : public ProfilerFixture
{
protected:
    // Saves a camera profile at its installed place and returns the path.
    QString install(const KsCameraProfile::Info& info, const QList<int>& isos, const QList<KsIllumProfile*>& lights)
    {
        // The lights come in as raw pointers from lightSource and are handed to the profile, so a
        // caller must not use one light for two profiles.
        KsCameraProfile profile;
        profile.setInfo(info);
        for (int iso : isos)
            profile.appendSensorProfile(fullSensorProfile(iso));
        for (KsIllumProfile* light : lights)
            profile.appendIllumProfile(light);
        // The path follows from the info, so two profiles differing just in their variant name
        // land in different files.
        const QString file = info.installPath();
        profile.save(file, false, false);
        return file;
    }

    // The installed profiles of the tests: one camera with a generic, a
    // body's and a named variant, a second make, a trash make in two
    // spellings and an unreadable file; a session light beside the image.
    void installProfiles()
    {
        // Sensors are listed by text, so ISO 1600 comes before ISO 200. Of the lights, types 2 and
        // 1 are listed as standard and 100 as custom; Studio is at index 1 and has two data sets.
        m_generic = install(cameraInfo(kCanon, kMark3, kDng), {100, 1600, 200},
                            {lightSource(2, QString()), lightSource(100, QStringLiteral("Studio"), 2),
                             lightSource(1, QString(), 1)});
        // The name "#1234" stands for the body with serial number 1234, which rawImage(true) puts
        // into its metadata.
        m_body = install(cameraInfo(kCanon, kMark3, kDng, QStringLiteral("#1234")), {100}, {});
        m_named = install(cameraInfo(kCanon, kMark3, kDng, QStringLiteral("Studio body")), {100}, {});
        m_acme = install(cameraInfo(QStringLiteral("Acme"), QStringLiteral("Snapper 5"), QStringLiteral("nef")), {100},
                         {lightSource(2, QString())});
        // These files are valid profiles, so their absence from the list can be due to the
        // folder's name alone.
        for (const QString& trash : {QStringLiteral("TRASH"), QStringLiteral("Trash")}) {
            KsCameraProfile old;
            old.setInfo(cameraInfo(QStringLiteral("Old"), QStringLiteral("Cam"), kDng));
            old.save(profileDir() + QLatin1Char('/') + trash + QStringLiteral("/CAM/CAM_DNG.PROF"), false, false);
        }
        // The unreadable file lies beside a good one, so the scan meets it and has to go on.
        QFile broken(QFileInfo(m_acme).absolutePath() + QStringLiteral("/BROKEN.PROF"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a profile");
        broken.close();

        QDir().mkpath(path(QStringLiteral("shots")));
        m_imagePath = path(QStringLiteral("shots/IMG_1.DNG"));
        std::unique_ptr<KsIllumProfile> session(lightSource(100, QStringLiteral("Session A"), 1));
        // The session light takes on the Canon camera's make, model and format, which ties it to
        // that camera when its profiles are loaded.
        KsIllumProfile::Info info = session->info();
        info.setMake(kCanon);
        info.setModel(kMark3);
        info.setFormat(kDng);
        session->setInfo(info);
        m_sessionFile = path(QStringLiteral("shots/session_a.colorprof"));
        session->saveFile(m_sessionFile, true);
    }

    // Finds the nth row with this text, counting from 0, or -1 if there are fewer. Rows can share
    // a text, as the variant name is not shown.
    static int rowOf(KsProfileBrowser& browser, const QString& text, int nth = 0)
    {
        const QStringList rows = rowsOf(browser.cameraList());
        int from = 0;
        for (int i = 0; i <= nth; ++i) {
            // The value is one past the last match, which is where the next search starts. With
            // rows Acme, Canon, Canon, Canon and nth 1, it goes to 2 and then 3, and row 2 is
            // returned. A miss gives -1 + 1 = 0, which no match can give.
            from = rows.indexOf(text, from) + 1;
            if (from == 0)
                return -1;
        }
        return from - 1;
    }

    // The row of the generic Canon profile: the camera's rows follow the
    // file names, "#1234" before the generic and the named variant.
    static int genericRow(KsProfileBrowser& browser)
    {
        return rowOf(browser, QStringLiteral("Canon EOS 5D Mark III (DNG)"), 1);
    }

    KsImageRef rawImage(bool withSerial)
    {
        KsImageRef image(new KsImage);
        KsMetadata& md = image->metadataRecord();
        md.output.formatKey = kDng;
        // No image is ever written there; the path serves to name the folder in which the session
        // lights are looked for.
        md.output.path = m_imagePath;
        md.tiff.Make.set(kCanon, 1);
        // The model repeats the make, while the installed profile has plain "EOS 5D Mark III", so
        // matching has to see past the prefix.
        md.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
        if (withSerial)
            md.aux.SerialNumber.set(QStringLiteral("1234"), 1);
        return image;
    }

    // Runs the manager with the step.
    void manage(Responder& responder, const std::function<void(KsProfileBrowser&)>& step)
    {
        // The step runs inside manageProfiles below, and the dialog is closed with Yes after it,
        // even if an ASSERT left the step early.
        responder.browser = [&](KsProfileBrowser& b) {
            step(b);
            return finish(&b, KsDialog::Yes);
        };
        KsProfileBrowser browser;
        // Passed by reference, so that the texts and captions are recorded in the caller's
        // Responder and not in a copy held by the scope.
        ModalAnswerScope answer(std::ref(responder));
        browser.manageProfiles(nullptr);
    }

    // Filled by installProfiles and empty before that, so tests using them must call it first.
    QString m_generic, m_body, m_named, m_acme, m_imagePath, m_sessionFile;
};

} // namespace

TEST_F(ProfileBrowser, MissingProfileFolderGivesEmptyListsAndDisabledButtons)
{
    Responder responder;
    responder.choose = QStringList{path(QStringLiteral("out"))};
    // The destination must exist beforehand, as the test goes on to check that it stays empty.
    QDir().mkpath(path(QStringLiteral("out")));
    manage(responder, [&](KsProfileBrowser& b) {
        EXPECT_EQ(QStringLiteral("Manage camera profiles"), b.title());
        EXPECT_TRUE(buttonNamed(&b, QStringLiteral("Done")));
        EXPECT_EQ(0, b.cameraList()->count());
        for (KsPushButton* button : {b.removeButton(), b.removeSensorButton(), b.removeIllumButton(),
                                     b.sessionFolderButton(), b.inspectSensorButton(), b.inspectIllumButton(),
                                     b.sendButton()})
            EXPECT_FALSE(button->isEnabled()) << button->toolTip().toStdString();
        // Installing and exporting do not depend on a selected row and stay available with an
        // empty list.
        EXPECT_TRUE(b.installButton()->isEnabled());
        EXPECT_TRUE(b.exportButton()->isEnabled());
        // With nothing selected the folder is still asked for and remembered, but nothing is
        // written and no message appears.
        QTest::mouseClick(b.exportButton(), Qt::LeftButton);
    });
    EXPECT_EQ(QStringList{QStringLiteral("Choose a destination directory")}, responder.captions);
    EXPECT_EQ(QList<bool>{true}, responder.dirsOnly);
    EXPECT_EQ(path(QStringLiteral("out")), QSettings().value(QStringLiteral("editor/profile_browser/export_dir")));
    EXPECT_TRUE(responder.boxes.isEmpty());
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).isEmpty());
}

TEST_F(ProfileBrowser, ListsReadableProfilesWithoutTrashAndSortsSensorsByText)
{
    installProfiles();
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        EXPECT_EQ((QStringList{QStringLiteral("Acme Snapper 5 (NEF)"), QStringLiteral("Canon EOS 5D Mark III (DNG)"),
                               QStringLiteral("Canon EOS 5D Mark III (DNG)"),
                               QStringLiteral("Canon EOS 5D Mark III (DNG)")}),
                  rowsOf(b.cameraList()));
        // Nothing is selected at first, so the sensor and light lists have no profile to show
        // until a row is pressed.
        EXPECT_EQ(-1, b.cameraList()->currentRow());
        pressRow(b.cameraList(), genericRow(b));
        EXPECT_EQ((QStringList{QStringLiteral("ISO 100, 24MP"), QStringLiteral("ISO 1600, 24MP"),
                               QStringLiteral("ISO 200, 24MP")}),
                  rowsOf(b.sensorList()));
        const QStringList lights = rowsOf(b.illumList());
        // Two headings, two standard lights and Studio make five rows. The ASSERT is possible
        // because the step returns nothing, and it guards the indices up to 4 below.
        ASSERT_EQ(5, lights.size()) << lights.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(QStringLiteral("--- Standard lights ---"), lights[0]);
        EXPECT_EQ(QStringLiteral("--- Custom lights ---"), lights[3]);
        EXPECT_EQ(QStringLiteral("Studio"), lights[4]);
        // Headings are rows like the others, so they have to be disabled to keep them from being
        // selected.
        EXPECT_FALSE(b.illumList()->item(0)->flags() & Qt::ItemIsEnabled);
        EXPECT_TRUE(b.removeButton()->isEnabled());
        EXPECT_TRUE(b.sessionFolderButton()->isEnabled());
        // A camera row enables the camera's own buttons; the sensor buttons wait for a sensor row.
        EXPECT_FALSE(b.inspectSensorButton()->isEnabled());
    });
    EXPECT_TRUE(responder.boxes.isEmpty()) << "unreadable files are left out silently";
}

TEST_F(ProfileBrowser, PressingOneListClearsTheOther)
{
    installProfiles();
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        pressRow(b.sensorList(), 1);
        EXPECT_TRUE(b.inspectSensorButton()->isEnabled());
        EXPECT_TRUE(b.removeSensorButton()->isEnabled());
        // Row 4 is Studio, after the second heading.
        pressRow(b.illumList(), 4);
        // At most one of the two lists has a current row, so the sensor buttons must go off as the
        // light buttons come on.
        EXPECT_EQ(-1, b.sensorList()->currentRow());
        EXPECT_FALSE(b.removeSensorButton()->isEnabled());
        EXPECT_TRUE(b.removeIllumButton()->isEnabled());
        pressRow(b.sensorList(), 0);
        EXPECT_EQ(-1, b.illumList()->currentRow());
        EXPECT_FALSE(b.inspectIllumButton()->isEnabled());
    });
}

TEST_F(ProfileBrowser, InspectorsOpenOnTheSelectedProfilesOrSayWhyNot)
{
    installProfiles();
    Responder responder;
    QStringList opened;
    // Each inspector notes the view it opened with, so the list shows which ones ran, in what
    // order and at which page.
    responder.other = [&](QDialog* d) {
        if (auto* sensor = qobject_cast<KsSensorInspector*>(d))
            opened << QStringLiteral("sensor %1").arg(sensor->viewSelector()->currentIndex());
        if (auto* light = qobject_cast<KsIllumInspector*>(d))
            opened << QStringLiteral("light %1").arg(light->viewCombo()->currentIndex());
        // The inspector has to block the browser it belongs to and not the whole application.
        EXPECT_EQ(Qt::WindowModal, d->windowModality());
        return finish(d, KsDialog::Yes);
    };
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        pressRow(b.sensorList(), 2);
        QTest::mouseClick(b.inspectSensorButton(), Qt::LeftButton);
        pressRow(b.illumList(), 4);
        QTest::mouseClick(b.inspectIllumButton(), Qt::LeftButton);
        pressRow(b.illumList(), 1);  // the camera's daylight, built in, no data
        QTest::mouseClick(b.inspectIllumButton(), Qt::LeftButton);
    });
    // The sensor inspector opens on view 1, its response curves, and the light inspector on view
    // 1, its first data set. The third click adds nothing here, because it ends in the message
    // checked next.
    EXPECT_EQ((QStringList{QStringLiteral("sensor 1"), QStringLiteral("light 1")}), opened);
    EXPECT_EQ(QStringList{QStringLiteral("<p>Measurement data for 'Daylight/Flash' has been removed and cannot be "
                                         "inspected.  </p>")},
              responder.boxes);
}

TEST_F(ProfileBrowser, DeletingTheLastSensorProfileRewritesTheFileWithoutSensors)
{
    installProfiles();
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), rowOf(b, QStringLiteral("Acme Snapper 5 (NEF)")));
        ASSERT_EQ(1, b.sensorList()->count());
        pressRow(b.sensorList(), 0);
        QTest::mouseClick(b.removeSensorButton(), Qt::LeftButton);
        EXPECT_EQ(0, b.sensorList()->count());
    });
    EXPECT_EQ(QStringList{QStringLiteral("<p>Are you sure you want to delete the sensor profile for ISO 100, 24 "
                                         "megapixels?  This operation cannot be undone.</p>")},
              responder.boxes);
    // The file is read back from disk, as the emptied list alone would not show that it was saved.
    KsCameraProfile read;
    read.load(m_acme, QString(), 2);
    EXPECT_EQ(0, read.sensorProfileCount());
    // The light is still there, so the profile was rewritten without its sensor and not replaced
    // by an empty one.
    EXPECT_EQ(1, read.illumProfileCount());
    EXPECT_TRUE(read.info().modified.isValid()) << "the dates are stamped";
}

TEST_F(ProfileBrowser, RefusedConfirmationChangesNothing)
{
    installProfiles();
    // The content is compared by hash, which also catches a rewrite that keeps all the counts.
    const QByteArray before = contentHash(m_generic);
    Responder responder;
    responder.boxAnswer = KsDialog::No;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        pressRow(b.sensorList(), 0);
        QTest::mouseClick(b.removeSensorButton(), Qt::LeftButton);
        EXPECT_EQ(3, b.sensorList()->count());
        QTest::mouseClick(b.removeButton(), Qt::LeftButton);
        EXPECT_EQ(4, b.cameraList()->count());
    });
    // Two questions prove that both clicks got as far as asking, so the unchanged lists are due to
    // the answer No.
    EXPECT_EQ(2, responder.boxes.size());
    EXPECT_EQ(before, contentHash(m_generic));
}

TEST_F(ProfileBrowser, DeletingASessionLightRemovesItsFileAndLeavesTheProfile)
{
    installProfiles();
    // The folder is stored before the browser opens, so the session lights are already listed when
    // the camera row is pressed.
    QSettings().setValue(QStringLiteral("editor/profile_browser/session_folder"), path(QStringLiteral("shots")));
    const QByteArray before = contentHash(m_generic);
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        const QStringList lights = rowsOf(b.illumList());
        // The five rows of the profile, a third heading and one session light make seven.
        ASSERT_EQ(7, lights.size()) << lights.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(QStringLiteral("--- Session lights ---"), lights[5]);
        EXPECT_EQ(QStringLiteral("Session A"), lights[6]);
        pressRow(b.illumList(), 6);
        QTest::mouseClick(b.removeIllumButton(), Qt::LeftButton);
        // With its last light gone the session heading goes too, which brings the list back to
        // five rows.
        EXPECT_EQ(5, b.illumList()->count());
    });
    // A session light is a file of its own; deleting it must not rewrite the camera profile, whose
    // hash is compared next.
    EXPECT_FALSE(QFile::exists(m_sessionFile));
    EXPECT_EQ(before, contentHash(m_generic));
}

TEST_F(ProfileBrowser, SessionFolderChooserShowsFilesAndReloadsTheSessionLights)
{
    installProfiles();
    Responder responder;
    responder.choose = QStringList{path(QStringLiteral("shots"))};
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        // No session folder is stored in this test, so the list starts without that section.
        EXPECT_EQ(5, b.illumList()->count());
        QTest::mouseClick(b.sessionFolderButton(), Qt::LeftButton);
        // The lights are reloaded by the choice of folder itself; the camera row is not pressed
        // again.
        EXPECT_EQ(7, b.illumList()->count());
    });
    EXPECT_EQ(QStringList{QStringLiteral("Select folder to search for session color profiles")}, responder.captions);
    EXPECT_EQ(QList<bool>{false}, responder.dirsOnly) << "files are shown as well";
    EXPECT_EQ(path(QStringLiteral("shots")),
              QSettings().value(QStringLiteral("editor/profile_browser/session_folder")).toString());
}

TEST_F(ProfileBrowser, RemovingACameraProfileDeletesItsFile)
{
    installProfiles();
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), rowOf(b, QStringLiteral("Acme Snapper 5 (NEF)")));
        QTest::mouseClick(b.removeButton(), Qt::LeftButton);
        EXPECT_EQ(3, b.cameraList()->count());
    });
    EXPECT_FALSE(QFile::exists(m_acme));
    // The neighbour in the same folder survives, so one file is deleted and not the folder around
    // it.
    EXPECT_TRUE(QFile::exists(QFileInfo(m_acme).absolutePath() + QStringLiteral("/BROKEN.PROF")));
}

// After a reload no part of the profile loaded before stays selectable, so
// a delete can never save it over a file that was removed or replaced.
TEST_F(ProfileBrowser, ReloadingTheListDropsTheLoadedProfile)
{
    installProfiles();
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), rowOf(b, QStringLiteral("Acme Snapper 5 (NEF)")));
        // A sensor row is current when the camera goes, so the reload has a selection to clear as
        // well as the lists.
        pressRow(b.sensorList(), 0);
        QTest::mouseClick(b.removeButton(), Qt::LeftButton);
        EXPECT_EQ(0, b.sensorList()->count());
        EXPECT_EQ(0, b.illumList()->count());
        EXPECT_FALSE(b.removeSensorButton()->isEnabled());
        // The button is disabled, so this click must do nothing; a second question would show up
        // in the count of boxes below.
        QTest::mouseClick(b.removeSensorButton(), Qt::LeftButton);
    });
    EXPECT_EQ(1, responder.boxes.size()) << "only the removal was confirmed";
    EXPECT_FALSE(QFile::exists(m_acme));
}

TEST_F(ProfileBrowser, InstallsSeveralFilesInOrderAndAsksToContinueAfterAFailure)
{
    QDir().mkpath(path(QStringLiteral("new")));
    KsCameraProfile first;
    first.setInfo(cameraInfo(QStringLiteral("Beta"), QStringLiteral("One"), kDng));
    first.save(path(QStringLiteral("new/a.prof")), false, false);
    // The broken file comes second of three, so there is one success before it and one file left
    // to decide about.
    QFile bad(path(QStringLiteral("new/b.prof")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("broken");
    bad.close();
    KsCameraProfile third;
    third.setInfo(cameraInfo(QStringLiteral("Beta"), QStringLiteral("Three"), kDng));
    third.save(path(QStringLiteral("new/c.prof")), false, false);

    for (const int answer : {int(KsDialog::Yes), int(KsDialog::No)}) {
        // The second pass has to start without the profiles installed by the first, or its row
        // list would be wrong.
        QDir(profileDir()).removeRecursively();
        Responder responder;
        responder.boxAnswer = answer;
        responder.choose = QStringList{path(QStringLiteral("new/a.prof")), path(QStringLiteral("new/b.prof")),
                                       path(QStringLiteral("new/c.prof"))};
        QStringList rows;
        manage(responder, [&](KsProfileBrowser& b) {
            QTest::mouseClick(b.installButton(), Qt::LeftButton);
            rows = rowsOf(b.cameraList());
        });
        EXPECT_EQ(QStringList{QStringLiteral("Install camera profiles")}, responder.captions);
        ASSERT_EQ(1, responder.boxes.size());
        EXPECT_TRUE(responder.boxes[0].startsWith(
            QStringLiteral("<p>Installation failed for '%1': ").arg(path(QStringLiteral("new/b.prof")))));
        EXPECT_TRUE(responder.boxes[0].endsWith(QStringLiteral("</p><p>Continue?</p>")));
        // The first file is installed under either answer. Yes goes on to the third, while No
        // stops there and keeps what is already done.
        QStringList expected{QStringLiteral("Beta One (DNG)")};
        if (answer == KsDialog::Yes)
            expected << QStringLiteral("Beta Three (DNG)");
        EXPECT_EQ(expected, rows);
    }
}

// The installed file is read before anything is written, and a target
// that is the installed file itself is left alone.
TEST_F(ProfileBrowser, ExportingIntoTheProfilesOwnFolderKeepsTheInstalledFile)
{
    installProfiles();
    const QByteArray before = contentHash(m_generic);
    Responder responder;
    // The chosen folder is the one the profile is installed in, so source and target are the same
    // file.
    responder.choose = QStringList{QFileInfo(m_generic).absolutePath()};
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        QTest::mouseClick(b.exportButton(), Qt::LeftButton);
    });
    ASSERT_EQ(1, responder.boxes.size());
    // The overwrite question is still asked and here accepted, so the unchanged hash below is not
    // the result of a refusal.
    EXPECT_TRUE(responder.boxes[0].contains(QStringLiteral("already exists.  Overwrite?")));
    EXPECT_EQ(before, contentHash(m_generic));
    KsCameraProfile read;
    read.load(m_generic, QString(), 2);
    EXPECT_EQ(3, read.sensorProfileCount());
}

TEST_F(ProfileBrowser, ExportWritesAWholeCopyAndAFailedReplacementLeavesTheTarget)
{
    installProfiles();
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString target = out + QLatin1Char('/') + QFileInfo(m_generic).fileName();
    Responder responder;
    responder.choose = QStringList{out};
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), genericRow(b));
        QTest::mouseClick(b.exportButton(), Qt::LeftButton);
    });
    // The target does not exist yet, so there is nothing to ask about overwriting.
    EXPECT_TRUE(responder.boxes.isEmpty());
    KsCameraProfile copy;
    copy.load(target, QString(), 2);
    EXPECT_EQ(3, copy.sensorProfileCount());
    // Light 1 is Studio with its two data sets. They must be in the copy, although choosing a
    // profile leaves them out.
    EXPECT_EQ(2, copy.illumProfileAt(1)->dataSetCount()) << "the data sets are exported";

    const QByteArray exported = contentHash(target);
    // Makes the last step of the replacement, the rename, report a failure after the new content
    // has been prepared.
    ksSetSafeReplaceRename([](const QString&, const QString&) { return false; });
    Responder failing;
    failing.choose = QStringList{out};
    manage(failing, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), rowOf(b, QStringLiteral("Canon EOS 5D Mark III (DNG)"), 1));
        QTest::mouseClick(b.exportButton(), Qt::LeftButton);
    });
    // The hook stays set until it is taken back, so this is done before the next ASSERT, which
    // could leave the test early and pass the failure on to later tests.
    ksSetSafeReplaceRename(nullptr);
    // The first box asks about overwriting the copy from the first export, the second reports the
    // failure.
    ASSERT_EQ(2, failing.boxes.size());
    EXPECT_TRUE(failing.boxes[1].startsWith(QStringLiteral("<p>Unable to save profile: ")));
    EXPECT_TRUE(failing.boxes[1].endsWith(QStringLiteral(".</p>")));
    EXPECT_EQ(exported, contentHash(target));
    // The folder holds just the old copy, so the temporary file was removed as well.
    EXPECT_EQ(QStringList{QFileInfo(target).fileName()}, QDir(out).entryList(QDir::Files)) << "no stray files";
}

// A profile that fails to load leaves nothing behind that a delete could
// save over the installed file.
TEST_F(ProfileBrowser, TruncatedProfileReportsTheLoadAndCannotBeRewritten)
{
    installProfiles();
    QFile file(m_generic);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    // Half of the file keeps its beginning, which is enough to list the profile, but loading it in
    // full must fail.
    ASSERT_TRUE(file.resize(size / 2));
    file.close();
    // The hash is taken after the cut: it is the damaged file that must stay as it is.
    const QByteArray before = contentHash(m_generic);
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        const int row = genericRow(b);
        ASSERT_GE(row, 0) << "the header is still readable";
        pressRow(b.cameraList(), row);
        EXPECT_EQ(0, b.sensorList()->count());
        EXPECT_EQ(0, b.illumList()->count());
        // The browser's own profile object must be empty too, not just the lists that show it.
        EXPECT_EQ(0, b.cameraProfile().sensorProfileCount());
        EXPECT_FALSE(b.removeSensorButton()->isEnabled());
        QTest::mouseClick(b.removeSensorButton(), Qt::LeftButton);
        QTest::mouseClick(b.removeIllumButton(), Qt::LeftButton);
    });
    // The one box is the load error; neither of the two delete clicks may add a question.
    ASSERT_EQ(1, responder.boxes.size());
    EXPECT_TRUE(responder.boxes[0].startsWith(QStringLiteral("<p>Unable to load profile at '%1': ").arg(m_generic)))
        << responder.boxes[0].toStdString();
    EXPECT_EQ(before, contentHash(m_generic));
}

// --- Selecting --------------------------------------------------------------------------------------

TEST_F(ProfileBrowser, ChooserSelectsThePresentProfileWithTheImageFoldersSessionLights)
{
    installProfiles();
    const KsImageRef image = rawImage(false);
    Responder responder;
    responder.browser = [&](KsProfileBrowser& b) {
        EXPECT_EQ(QStringLiteral("Select camera profile"), b.title());
        // The present profile is given by its info and has to be found among three rows with the
        // same text.
        EXPECT_EQ(genericRow(b), b.cameraList()->currentRow());
        EXPECT_TRUE(b.yesButton()->isEnabled());
        EXPECT_EQ(QStringLiteral("Select"), b.yesButton()->text());
        EXPECT_EQ(QStringLiteral("Auto"), b.noButton()->text());
        EXPECT_EQ(QStringLiteral("Builtin"), b.altButton()->text());
        // Export and removal belong to managing and are hidden here, while inspecting stays
        // available.
        EXPECT_FALSE(b.exportButton()->isVisible());
        EXPECT_FALSE(b.removeSensorButton()->isVisible());
        EXPECT_TRUE(b.inspectSensorButton()->isVisible());
        // No session folder is stored, so this light was found through the image's path. value()
        // gives an empty string if the list is too short, where an index would be out of range.
        EXPECT_EQ(QStringLiteral("Session A"), rowsOf(b.illumList()).value(6));
        return finish(&b, KsDialog::Yes);
    };
    KsProfileBrowser browser;
    ModalAnswerScope answer(std::ref(responder));
    KsCameraProfile chosen;
    EXPECT_TRUE(browser.selectProfile(nullptr, *image, cameraInfo(kCanon, kMark3, kDng), chosen));
    EXPECT_EQ(cameraInfo(kCanon, kMark3, kDng), chosen.info());
    EXPECT_EQ(3, chosen.sensorProfileCount());
    EXPECT_EQ(0, chosen.illumProfileAt(1)->dataSetCount()) << "the chooser reads no measurement data";
    EXPECT_TRUE(responder.boxes.isEmpty());
}

TEST_F(ProfileBrowser, AutoWithoutMatchLeavesNoRowAndSelectDisabled)
{
    installProfiles();
    const KsImageRef image = rawImage(false);
    // No installed profile fits this model, so neither the present profile nor Auto can find a
    // row.
    image->metadataRecord().tiff.Model.set(QStringLiteral("Canon EOS R"), 1);
    Responder responder;
    responder.browser = [&](KsProfileBrowser& b) {
        EXPECT_FALSE(b.yesButton()->isEnabled()) << "the present profile is not installed";
        // A row is selected by hand first, to show that a failed Auto also takes away an existing
        // selection.
        pressRow(b.cameraList(), 0);
        EXPECT_TRUE(b.yesButton()->isEnabled());
        QTest::mouseClick(b.noButton(), Qt::LeftButton);
        EXPECT_TRUE(b.isVisible()) << "Auto keeps the dialog open";
        EXPECT_EQ(-1, b.cameraList()->currentRow());
        EXPECT_FALSE(b.yesButton()->isEnabled());
        return finish(&b, KsDialog::Cancel);
    };
    KsProfileBrowser browser;
    ModalAnswerScope answer(std::ref(responder));
    KsCameraProfile chosen;
    EXPECT_FALSE(browser.selectProfile(nullptr, *image, cameraInfo(kCanon, QStringLiteral("EOS R"), kDng), chosen))
        << "Cancel after pressing rows";
    EXPECT_EQ(QStringList{QStringLiteral("<p>No matching profile</p>")}, responder.boxes);
    // A row had been pressed and so loaded, yet after Cancel the caller's profile is still empty.
    EXPECT_EQ(0, chosen.sensorProfileCount());
}

TEST_F(ProfileBrowser, AutoPrefersTheCameraBodyThenTheGenericProfile)
{
    installProfiles();
    const struct
    {
        // With the serial number the body's "#1234" profile wins over the generic one. Without it
        // the generic one, with an empty name, is taken, and never the named variant "Studio
        // body".
        bool serial;
        QString variant;
    } cases[] = {{true, QStringLiteral("#1234")}, {false, QString()}};
    for (const auto& c : cases) {
        const KsImageRef image = rawImage(c.serial);
        Responder responder;
        responder.browser = [&](KsProfileBrowser& b) {
            QTest::mouseClick(b.noButton(), Qt::LeftButton);
            return finish(&b, KsDialog::Yes);
        };
        KsProfileBrowser browser;
        ModalAnswerScope answer(std::ref(responder));
        KsCameraProfile chosen;
        // The info passed is empty, so no present profile is named and the choice comes from Auto.
        EXPECT_TRUE(browser.selectProfile(nullptr, *image, KsCameraProfile::Info(), chosen));
        EXPECT_EQ(c.variant, chosen.info().name);
        EXPECT_TRUE(responder.boxes.isEmpty());
    }
}

TEST_F(ProfileBrowser, BuiltinFillsTheCamerasOwnProfile)
{
    installProfiles();
    const KsImageRef image = rawImage(false);
    Responder responder;
    // Alt is the Builtin button. No row is pressed, and the installed profile that fits the camera
    // must not be returned in its place.
    responder.browser = [&](KsProfileBrowser& b) { return finish(&b, KsDialog::Alt); };
    KsProfileBrowser browser;
    ModalAnswerScope answer(std::ref(responder));
    KsCameraProfile chosen;
    EXPECT_TRUE(browser.selectProfile(nullptr, *image, cameraInfo(kCanon, kMark3, kDng), chosen));
    EXPECT_EQ(kCanon, chosen.info().make);
    EXPECT_EQ(kMark3, chosen.info().model);
    EXPECT_EQ(kDng, chosen.info().format);
    EXPECT_TRUE(chosen.info().name.isEmpty());
    EXPECT_EQ(QStringLiteral("Built-in camera profile"), chosen.info().description);
    // The installed profile has three lights, so a count of one shows that the built-in profile
    // was filled in.
    ASSERT_EQ(1, chosen.illumProfileCount());
    EXPECT_TRUE(chosen.illumProfileAt(0)->info().isBuiltIn());
    // Type 2 is the daylight type, listed elsewhere in these tests as Daylight/Flash.
    EXPECT_EQ(2, chosen.selectedIllumType());
}

TEST_F(ProfileBrowser, AutoInManageModeDoesNothing)
{
    installProfiles();
    Responder responder;
    manage(responder, [&](KsProfileBrowser& b) {
        EXPECT_FALSE(b.noButton()->isVisible());
        pressRow(b.cameraList(), 0);
        // The button is hidden in this mode, so the slot is called by name to reach its code
        // directly.
        QMetaObject::invokeMethod(&b, "noButtonClicked");
        EXPECT_EQ(0, b.cameraList()->currentRow());
        EXPECT_TRUE(b.isVisible());
    });
    EXPECT_TRUE(responder.boxes.isEmpty());
}

TEST_F(ProfileBrowser, DoubleClickingACameraRowSelectsIt)
{
    installProfiles();
    const KsImageRef image = rawImage(false);
    Responder responder;
    responder.browser = [&](KsProfileBrowser& b) {
        const int row = rowOf(b, QStringLiteral("Acme Snapper 5 (NEF)"));
        pressRow(b.cameraList(), row);
        QListWidget* list = b.cameraList();
        // An item view takes its mouse events on the viewport, and visualItemRect gives the row's
        // place in the same coordinates.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualItemRect(list->item(row)).center());
        // The dialog is not finished by the test: its own result is returned, so the selection
        // succeeds only if the double click accepted it.
        return b.result();
    };
    KsProfileBrowser browser;
    ModalAnswerScope answer(std::ref(responder));
    KsCameraProfile chosen;
    EXPECT_TRUE(browser.selectProfile(nullptr, *image, KsCameraProfile::Info(), chosen));
    EXPECT_EQ(QStringLiteral("Acme"), chosen.info().make);
}

// A built-in light holds no measurements; its "Inspect.." is enabled like
// any selected light's, and pressing it says why there is nothing to see.
TEST_F(ProfileBrowser, ABuiltinLightIsSelectableButSaysItCannotBeInspected)
{
    KsIllumProfile* daylight = lightSource(2, QString());
    // The info is a copy, so the flag takes effect when setInfo writes it back, which must happen
    // before the profile is saved.
    KsIllumProfile::Info info = daylight->info();
    info.setBuiltIn(true);
    daylight->setInfo(info);
    install(cameraInfo(QStringLiteral("Acme"), QStringLiteral("Builtin 1"), QStringLiteral("nef")), {100}, {daylight});
    Responder responder;
    bool enabled = false;
    manage(responder, [&](KsProfileBrowser& b) {
        pressRow(b.cameraList(), rowOf(b, QStringLiteral("Acme Builtin 1 (NEF)")));
        ASSERT_EQ((QStringList{QStringLiteral("--- Standard lights ---"), QStringLiteral("Daylight/Flash [Builtin]")}),
                  rowsOf(b.illumList()));
        pressRow(b.illumList(), 1);
        enabled = b.inspectIllumButton()->isEnabled();
        QTest::mouseClick(b.inspectIllumButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(enabled);
    // This light has no data sets either, but the message for built-in profiles comes first, ahead
    // of the one about removed measurement data.
    EXPECT_EQ(QStringList{QStringLiteral("<p>The 'Daylight/Flash' profile is a builtin profile and cannot be "
                                         "inspected. </p>")},
              responder.boxes);
}
