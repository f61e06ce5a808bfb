/*
 * Drives two parameter rows, one for a mode and one for a noise profile, through their parameter
 * objects and through simulated clicks, then reads back the widgets. A change made on a parameter
 * reaches its row through the event queue, so most checks follow a deliverQueued() call, while a
 * row's own actions are checked at once. The tests share process-wide state: the override-cursor
 * stack, the installed profiler and the modal-answer hook. Whatever a test puts there has to be
 * taken out again before it ends.
 */
#include "PresetTestSupport.h"

#include "editor/KsModeParamControl.h"
#include "editor/KsNoiseProfileParamControl.h"
#include "editor/KsProfilerServices.h"
#include "params/KsModeParam.h"
#include "params/KsNoiseProfileParam.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QAction>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Flushes the posted events of this thread without running an event loop. Checks made straight
// after a parameter change would otherwise still see the row's old state.
void deliverQueued()
{
    QCoreApplication::sendPostedEvents();
}

// The depth of the override-cursor stack above a marker cursor of the
// test's own: the marker is pushed first and must be the top again when
// a row has given back what it took.
class CursorMark
{
public:
    CursorMark() { QApplication::setOverrideCursor(Qt::CrossCursor); }
    // Empties the whole stack rather than popping one entry, so a cursor left behind by a failing
    // test can't leak into the next one.
    ~CursorMark()
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    // False on an empty stack too, so a row that pops more than it pushed is caught here.
    static bool markerOnTop()
    {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::CrossCursor;
    }
    static bool waitOnTop()
    {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
};

// The parameter belongs to the fixture while rows are locals of the test bodies, so param outlives
// every row bound to it.
class KsModeParamControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorTestGui();
        for (const char* mode : {"Smart preset", "Analyze image", "Manual"})
            param.addMode(QLatin1String(mode));
    }
    KsModeParam param;
};

TEST_F(KsModeParamControlTest, TrainIsOfferedOnceAModeIsSet)
{
    KsModeParamControl row(&param);
    ASSERT_EQ(row.comboBox()->count(), 3);
    // Three modes are listed but none is set, hence no current entry and nothing to train.
    EXPECT_EQ(row.comboBox()->currentIndex(), -1);
    EXPECT_FALSE(row.trainButton()->isEnabled());
    for (int mode = 0; mode < 3; ++mode) {
        // The second argument names the originator of the change. Null means no row made it, so
        // the row has to take the new mode over from the parameter.
        param.setMode(mode, nullptr);
        deliverQueued();
        EXPECT_EQ(row.comboBox()->currentIndex(), mode);
        EXPECT_TRUE(row.trainButton()->isEnabled()) << mode;
    }
    QSignalSpy trains(&param, &KsModeParam::requestTrain);
    QTest::mouseClick(row.trainButton(), Qt::LeftButton);
    EXPECT_EQ(trains.count(), 1);
}

TEST_F(KsModeParamControlTest, HighlightInTheOpenListSetsTheMode)
{
    KsModeParamControl row(&param);
    QSignalSpy changes(&param, &KsParamSpec::paramChanged);
    // Emitting the signal directly spares opening the list. No queue is flushed afterwards: the
    // mode, the notification and the train button must all be up to date when the emit returns.
    emit row.comboBox()->highlighted(1);
    EXPECT_EQ(param.mode(), 1);
    ASSERT_EQ(changes.count(), 1);
    // The notification carries the row itself as originator, which lets a listener tell the row's
    // own edit from one made elsewhere.
    EXPECT_EQ(changes.first().at(1).value<void*>(), static_cast<void*>(&row));
    EXPECT_TRUE(row.trainButton()->isEnabled());
}

TEST_F(KsModeParamControlTest, QualityIndicatorColours)
{
    KsModeParamControl row(&param);
    // Without a status the indicator uses the plain text colour; statuses 0, 1 and 2 then go
    // green, yellow, red.
    EXPECT_EQ(row.qualityColor(), KsStyleManager::instance()->textColor());
    param.setStatus(0, nullptr);
    deliverQueued();
    EXPECT_EQ(row.qualityColor(), QColor(32, 180, 32));
    EXPECT_FALSE(row.qualityButton()->icon().isNull());
    EXPECT_EQ(KsModeParamControl::qualityColorOf(1), QColor(180, 180, 32));
    EXPECT_EQ(KsModeParamControl::qualityColorOf(2), QColor(180, 32, 32));

    QSignalSpy records(&param, &KsModeParam::requestViewRecords);
    // The request is sent on the press. The release is checked separately because reacting to both
    // would send it twice.
    QTest::mousePress(row.qualityButton(), Qt::LeftButton);
    EXPECT_EQ(records.count(), 1);
    QTest::mouseRelease(row.qualityButton(), Qt::LeftButton);
    EXPECT_EQ(records.count(), 1);
}

TEST_F(KsModeParamControlTest, PopupOffersTheTrainingCommands)
{
    KsModeParamControl row(&param);
    QStringList shown;
    for (QAction* action : row.popupMenu()->actions()) {
        // Hidden actions are left out of the list but still count in actions(). Reset is therefore
        // 0 in shown but triggered at index 1 below, and copying is 3 in shown but triggered at 4.
        if (action->isVisible())
            shown << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    EXPECT_EQ(shown, (QStringList{"Reset training", "Export/backup...", "Import/restore...", "Copy from other...", "|",
                                  "Show help..."}));
    EXPECT_FALSE(row.resetAction()->isEnabled());
    // isHidden() rather than isVisible(), since the row is never shown and isVisible() would be
    // false for any child of it.
    EXPECT_FALSE(row.menuButton()->isHidden());

    QSignalSpy resets(&param, &KsModeParam::requestReset);
    QSignalSpy copies(&param, &KsModeParam::requestCopyFromOther);
    row.popupMenu()->actions().at(1)->trigger();
    row.popupMenu()->actions().at(4)->trigger();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(copies.count(), 1);
}

TEST_F(KsModeParamControlTest, BusyShowsTheWaitCursorUntilIdle)
{
    CursorMark mark;
    {
        KsModeParamControl row(&param);
        // An idle without a busy gives back nothing, yet stops the spinner.
        emit param.idle();
        deliverQueued();
        EXPECT_TRUE(CursorMark::markerOnTop());
        EXPECT_FALSE(row.busyIndicator()->isBusy());

        param.setBusy(true);
        deliverQueued();
        EXPECT_TRUE(CursorMark::waitOnTop());
        // The spinner is checked after a tick, which is invoked by name through the meta-object
        // system.
        QMetaObject::invokeMethod(&row, "tick");
        EXPECT_TRUE(row.busyIndicator()->isBusy());
        param.setBusy(false);
        deliverQueued();
        EXPECT_TRUE(CursorMark::markerOnTop());
        EXPECT_FALSE(row.busyIndicator()->isBusy());

        // Deleted while busy.
        param.setBusy(true);
        deliverQueued();
        // The row still holds one wait cursor as the scope closes, so its destructor has to pop it
        // for the marker to come back on top.
        EXPECT_EQ(row.cursorCount(), 1);
    }
    EXPECT_TRUE(CursorMark::markerOnTop());
    // Going idle with the row already destroyed must not reach it or pop the marker.
    param.setBusy(false);
    deliverQueued();
}

// Records what the noise row asked of the profiler.
class RecordingProfiler : public KsProfilerServices
{
public:
    // Installs itself for its own lifetime; the destructor uninstalls it so that no dangling
    // pointer stays behind for later tests.
    RecordingProfiler() { install(this); }
    ~RecordingProfiler() override { install(nullptr); }
    QDialog* createProfilerDialog() override { return nullptr; }
    void profileSensor(QDialog*, KsEditorModule*, const KsImageRef&, KsRaster*, KsRasterViewer*) override {}
    void profileIlluminant(QDialog*, KsEditorModule*, const KsImageRef&, KsRaster*, KsRasterViewer*) override {}
    void manageProfiles(QWidget*) override {}
    bool selectCameraProfile(QWidget*, const KsImageRef&, const KsCameraProfile::Info&, KsCameraProfile&) override
    {
        return false;
    }
    // Stores bare pointers without taking ownership. The test keeps its own reference to the
    // profile, so the later comparison is valid.
    void showNoiseProfile(QWidget* parent, const KsNoiseProfile* profile) override
    {
        parents << parent;
        profiles << profile;
    }
    QList<QWidget*> parents;
    QList<const KsNoiseProfile*> profiles;
};

class KsNoiseProfileParamControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorTestGui();
        param.setLabel(QStringLiteral("Noise profile"));
    }
    KsNoiseProfileParam param;
};

TEST_F(KsNoiseProfileParamControlTest, ButtonNeedsAProfileAndAProfiler)
{
    const KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    {
        KsNoiseProfileParamControl row(&param);
        EXPECT_EQ(row.objectName(), QStringLiteral("button_param"));
        EXPECT_EQ(row.button()->text(), QStringLiteral("Noise profile"));
        EXPECT_FALSE(row.button()->isEnabled());
        param.setProfile(profile, nullptr);
        deliverQueued();
        // No profiler to show it.
        EXPECT_FALSE(row.button()->isEnabled());
    }
    // The profiler must be installed before the second row is built. That row finds both profile
    // and profiler on construction and is enabled without any queued event.
    RecordingProfiler profiler;
    KsNoiseProfileParamControl row(&param);
    EXPECT_TRUE(row.button()->isEnabled());
    QTest::mouseClick(row.button(), Qt::LeftButton);
    ASSERT_EQ(profiler.profiles.size(), 1);
    EXPECT_EQ(profiler.profiles.first(), profile.get());
    EXPECT_EQ(profiler.parents.first(), &row);

    param.setProfile(KsRefPtr<KsNoiseProfile>(), nullptr);
    deliverQueued();
    EXPECT_FALSE(row.button()->isEnabled());
    // A click that comes anyway is told there is nothing to show.
    QStringList messages;
    // Answers each modal dialog with Yes and collects the text of message boxes. The lambda
    // captures a local by reference, so the hook is cleared right after use.
    KsDialog::setModalAnswer([&](QDialog* box) {
        if (auto* m = qobject_cast<KsMessageBox*>(box))
            messages << m->message();
        return int(KsDialog::Yes);
    });
    // The button is disabled and would swallow a mouse click, so the row's signal is emitted
    // directly.
    emit row.clicked(&row);
    KsDialog::setModalAnswer(nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("No active profile")));
    EXPECT_EQ(profiler.profiles.size(), 1);
}

TEST_F(KsNoiseProfileParamControlTest, ProfilingShowsTheWaitCursorOncePerBegin)
{
    CursorMark mark;
    {
        KsNoiseProfileParamControl row(&param);
        // An end without a begin must pop nothing, or the marker would be gone; it still sets the
        // button text.
        row.endProfile();
        EXPECT_TRUE(CursorMark::markerOnTop());
        EXPECT_EQ(row.button()->text(), QStringLiteral("View noise profile"));

        // Calls nest: two begins need two ends before the marker is on top again.
        row.beginProfile();
        row.beginProfile();
        EXPECT_EQ(row.button()->text(), QStringLiteral("[Profiling...]"));
        row.endProfile();
        row.endProfile();
        EXPECT_TRUE(CursorMark::markerOnTop());
        EXPECT_EQ(row.button()->text(), QStringLiteral("View noise profile"));

        // Two begins and one end leave one begin open, so the wait cursor stays until the row's
        // destructor gives back the rest.
        row.beginProfile();
        row.beginProfile();
        row.endProfile();
        EXPECT_TRUE(CursorMark::waitOnTop());
    }
    EXPECT_TRUE(CursorMark::markerOnTop());
}

} // namespace
