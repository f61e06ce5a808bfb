/*
 * Drives an adjustment session through begin, opened and finish with a stage that can throw, and
 * checks the lock signals, the view's suspension, the stage's editing form and the image's active
 * raster along the way. The callbacks given to begin and finish run in the middle of those calls,
 * so their checks see the states in between. Failures come from the static switches of the stage
 * or from a throwing callback, and expectUndone holds the checks for a session that left nothing
 * behind.
 */
#include "FailingEditStage.h"
#include "ViewerFixture.h"

#include "core/KsEx.h"
#include "editor/KsAdjustmentSession.h"

#include <QSignalSpy>

namespace {

// A session over a shown viewer's image with the failing stage switched
// on, and spies on the session's signals.
class AdjustmentSessionTest : public ViewerFixture
{
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // A static initialiser runs once per process, so the stage is registered a single time
        // however many tests use the fixture.
        static const bool registered = [] {
            ksRegisterRaster<FailingEditStage>();
            return true;
        }();
        (void)registered;
        // The switches and the counter are static and would otherwise carry over from the test
        // before.
        FailingEditStage::failEntry = false;
        FailingEditStage::failExit = false;
        FailingEditStage::exits = 0;
        image = openImage(jpegFile(QStringLiteral("session.jpg"), 96, 64));
        ASSERT_TRUE(image);
        viewer->setImage(image);
        processEvents();
        const QString name = QString::fromLatin1(FailingEditStage::staticMetaObject.className());
        KsWriteLocker locker(image->lock());
        image->activeLayer()->activateRaster(name, 0, nullptr, locker);
        stage = static_cast<FailingEditStage*>(image->activeLayer()->findRaster(name));
        ASSERT_NE(stage, nullptr);
        // Read after the stage was switched on and under the same write lock, so this is the
        // raster a finished session has to return to, not the one from before activation.
        activeBefore = image->activeRaster();
    }
    void TearDown() override
    {
        // With the switch off, a session that a test left running can end normally. The catch
        // keeps a throw from skipping the release of the image below.
        FailingEditStage::failExit = false;
        try {
            session.finish(true);
        } catch (const KsEx&) {
        }
        viewer->setImage(KsImageRef());
        image = KsImageRef();
        ViewerFixture::TearDown();
    }

    KsRaster* activeRaster() const
    {
        KsReadLocker locker(image->lock());
        return image->activeRaster();
    }
    // Nothing of a session is left behind.
    void expectUndone()
    {
        EXPECT_FALSE(session.isRunning());
        EXPECT_FALSE(session.isLocked());
        EXPECT_FALSE(stage->isEditing());
        EXPECT_FALSE(view()->isSuspended());
        EXPECT_EQ(activeRaster(), activeBefore);
    }
    // Flattens the recorded lockChanged signals to their first argument: a session that began and
    // ended gives {true, false}.
    static QList<bool> locks(const QSignalSpy& spy)
    {
        QList<bool> values;
        for (const QList<QVariant>& call : spy)
            values << call.at(0).toBool();
        return values;
    }

    // Declared before the spies, which take its address in their initialisers and are destroyed
    // before it.
    KsAdjustmentSession session;
    QSignalSpy lockSpy{&session, &KsAdjustmentSession::lockChanged};
    QSignalSpy beganSpy{&session, &KsAdjustmentSession::began};
    QSignalSpy finishedSpy{&session, &KsAdjustmentSession::finished};
    KsImageRef image;
    FailingEditStage* stage = nullptr;
    KsRaster* activeBefore = nullptr;
};

} // namespace

// Beginning locks, suspends and puts the stage in editing form as the
// active raster; opening resumes rendering; finishing gives all of it back
// in the order the callers' steps need.
TEST_F(AdjustmentSessionTest, BeginOpenAndFinishInOrder)
{
    QStringList steps;
    // The callback runs inside begin, when the view is already suspended and the stage is the
    // active raster in its editing form.
    session.begin(image, stage, 0, view(), [&] {
        steps << QStringLiteral("open");
        EXPECT_TRUE(view()->isSuspended());
        EXPECT_TRUE(stage->isEditing());
        EXPECT_EQ(activeRaster(), stage);
    });
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.raster(), stage);
    EXPECT_EQ(locks(lockSpy), QList<bool>{true});
    EXPECT_TRUE(view()->isSuspended()) << "until the panel is shown";
    EXPECT_EQ(beganSpy.count(), 0);
    session.opened();
    EXPECT_FALSE(view()->isSuspended());
    EXPECT_EQ(beganSpy.count(), 1);

    session.finish(
        false,
        [&] {
            // The first callback still finds the stage in its editing form, with the view
            // suspended again; the second runs after the form has ended and the earlier raster is
            // active.
            steps << QStringLiteral("tools");
            EXPECT_TRUE(stage->isEditing());
            EXPECT_TRUE(view()->isSuspended());
        },
        [&] {
            steps << QStringLiteral("view");
            EXPECT_FALSE(stage->isEditing());
            EXPECT_EQ(activeRaster(), activeBefore);
        });
    // Comparing the whole list also shows that each callback ran exactly once.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("open"), QStringLiteral("tools"), QStringLiteral("view")}));
    EXPECT_EQ(locks(lockSpy), (QList<bool>{true, false}));
    ASSERT_EQ(finishedSpy.count(), 1);
    EXPECT_FALSE(finishedSpy.at(0).at(0).toBool());
    EXPECT_FALSE(FailingEditStage::lastExitCancelled);
    expectUndone();

    // A second finish and the buttons without a session do nothing.
    session.finish(true);
    session.revertToApplied();
    session.commitApplied();
    EXPECT_EQ(finishedSpy.count(), 1);
}

// A failure in any step of beginning undoes the steps before it and is
// thrown on; no began.
TEST_F(AdjustmentSessionTest, FailureInEachStepOfBeginningUndoesIt)
{
    // A null raster is refused before anything is locked, so there are no signals and no exits.
    // Both later failures give one lock and one unlock, and one cancelled exit, even when it was
    // the entry itself that threw.
    enum Step { NoRaster, Entry, Open };
    const struct {
        Step step;
        QList<bool> locks;
        int exits;
    } cases[] = {{NoRaster, {}, 0}, {Entry, {true, false}, 1}, {Open, {true, false}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.step));
        // Cleared for each round, since the expected lists hold the signals of one attempt.
        lockSpy.clear();
        FailingEditStage::exits = 0;
        FailingEditStage::failEntry = c.step == Entry;
        auto open = [&] {
            if (c.step == Open)
                throw KsEx("panel failed");
        };
        EXPECT_THROW(session.begin(image, c.step == NoRaster ? nullptr : stage, 0, view(), open), KsEx);
        EXPECT_EQ(locks(lockSpy), c.locks);
        EXPECT_EQ(FailingEditStage::exits, c.exits);
        if (c.exits) {
            EXPECT_TRUE(FailingEditStage::lastExitCancelled);
        }
        EXPECT_EQ(beganSpy.count(), 0);
        EXPECT_EQ(finishedSpy.count(), 0);
        expectUndone();
    }
    // The session can begin again after a failure.
    FailingEditStage::failEntry = false;
    session.begin(image, stage, 0, view(), {});
    EXPECT_TRUE(session.isRunning());
    // The refused second begin must leave the first session running; TearDown then finishes it.
    EXPECT_THROW(session.begin(image, stage, 0, view(), {}), KsEx) << "one session at a time";
    EXPECT_TRUE(session.isRunning());
}

// A failing end of the editing form still restores everything, emits
// finished and is then thrown on.
TEST_F(AdjustmentSessionTest, FailingEndStillRestoresEverything)
{
    session.begin(image, stage, 0, view(), {});
    session.opened();
    FailingEditStage::failExit = true;
    bool viewRestored = false;
    // The stage throws before the base class's saveUiState is reached, yet the view callback must
    // still run before the exception arrives here.
    EXPECT_THROW(session.finish(true, {}, [&] { viewRestored = true; }), KsEx);
    EXPECT_TRUE(viewRestored);
    EXPECT_EQ(locks(lockSpy), (QList<bool>{true, false}));
    ASSERT_EQ(finishedSpy.count(), 1);
    EXPECT_TRUE(finishedSpy.at(0).at(0).toBool());
    EXPECT_TRUE(FailingEditStage::lastExitCancelled);
    EXPECT_EQ(activeRaster(), activeBefore);
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(view()->isSuspended());
}
