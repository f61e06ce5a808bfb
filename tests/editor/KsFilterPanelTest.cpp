/*
 * Covers how the panel turns a parameter set into rows, and how it then follows the parameters,
 * the image's lock and the active tool. Tests that call makePanel() work on the fixture's stage
 * and address its parameters by index, while those on gaps, groups and nested sets pass a small
 * set of their own to buildControls(), with no image involved. Changes to a parameter reach the
 * controls through the event loop, so a test makes the change, runs the events and then looks.
 * After finish() the panel must no longer react to them.
 */
#include "FilterPanelFixture.h"

#include "support/ExceptionMessage.h"

#include "core/KsDisplayScaling.h"
#include "editor/KsEditorTool.h"
#include "editor/KsRasterViewer.h"

#include "editor/KsBoolParamControl.h"
#include "editor/KsEnumParamControl.h"
#include "editor/KsExposureParamControl.h"
#include "editor/KsFloatParamControl.h"
#include "editor/KsIntParamControl.h"
#include "editor/KsLineEditParamControl.h"
#include "editor/KsTextParamControl.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsVPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include <atomic>
#include <thread>

namespace {

// Only direct children count, so panes nested inside another pane are left out. The result keeps
// the order of the parent's child list, which lets the tests pick panes by position.
QList<KsVPane*> panesNamed(QWidget* parent, const char* name)
{
    QList<KsVPane*> panes;
    for (KsVPane* pane : parent->findChildren<KsVPane*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (pane->objectName() == QLatin1String(name))
            panes.append(pane);
    }
    return panes;
}

// All label rows share one object name, so the text tells them apart. The first match is returned,
// or null if there is none.
QLabel* labelRow(QWidget* panel, const QString& text)
{
    for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("param_label_row"))) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

TEST_F(FilterPanelTest, EveryTypeGetsItsControl)
{
    makePanel();
    struct Case
    {
        int index;
        const char* controlClass; // null: a disabled label row, no control
    };
    // Indexes 0 and 15 are left out: they are the group and the spacer, which have no control of
    // their own and are checked after the loop.
    const Case cases[] = {
        {1, "KsBoolParamControl"},  {2, "KsIntParamControl"},      {3, "KsFloatParamControl"},
        {4, "KsEnumParamControl"},  {5, "KsLineEditParamControl"}, {6, "KsTextParamControl"},
        {7, "KsColorParamControl"},     {8, "KsColorListParamControl"},   {9, "KsNoiseProfileParamControl"},
        {10, "KsColorMapParamControl"}, {11, "KsPresetParamControl"},     {12, "KsCropParamControl"},
        {13, "KsModeParamControl"},     {14, "KsDistortionParamControl"}, {16, "KsExposureParamControl"},
    };
    for (const Case& c : cases) {
        KsParamSpec* p = param(c.index);
        QWidget* control = panel->control(p);
        if (c.controlClass) {
            ASSERT_NE(control, nullptr) << p->type();
            // Comparing the class by name through the meta object works without including the
            // header of every control.
            EXPECT_STREQ(control->metaObject()->className(), c.controlClass);
        } else {
            EXPECT_EQ(control, nullptr) << p->type();
            QLabel* row = labelRow(panel.get(), p->label());
            ASSERT_NE(row, nullptr) << p->type();
            EXPECT_FALSE(row->isEnabled());
        }
    }
    // The group's member has its control; group and spacer have none.
    auto* group = static_cast<KsParamGroup*>(param(0));
    EXPECT_NE(panel->control(group->param(0)), nullptr);
    EXPECT_EQ(panel->control(group), nullptr);
    EXPECT_EQ(panel->control(param(15)), nullptr);
    // The 15 parameters of the table and the one member of the group make 16; group and spacer add
    // nothing.
    EXPECT_EQ(panel->controlCount(), 16);
}

TEST_F(FilterPanelTest, TextRowsByLineCount)
{
    makePanel();
    auto* line = qobject_cast<KsLineEditParamControl*>(panel->control(param(5)));
    auto* box = qobject_cast<KsTextParamControl*>(panel->control(param(6)));
    ASSERT_TRUE(line && box);
    EXPECT_FALSE(line->lineEdit()->isReadOnly());
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->textEdit()->height(), 3 * KsControlBase::rowHeight());
    // With wrapping and both scroll bars off, the height checked above decides how much of the
    // text can be seen.
    EXPECT_EQ(box->textEdit()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(box->textEdit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box->textEdit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A read-only single line stays a line edit, made read-only.
    KsParamSet set;
    auto* readOnly = new KsTextParam;
    readOnly->setReadOnly(true);
    set.addParam(readOnly);
    KsFilterPanel other;
    other.buildControls(&set);
    auto* edit = qobject_cast<KsLineEditParamControl*>(other.control(readOnly));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->lineEdit()->isReadOnly());
}

// The gap above a row depends on what stands before it. An int row gets 8 after an enum, 6 after
// an exposure row, 4 after a bool and none at the top, while enum and exposure rows that open a
// pane get 2.
TEST_F(FilterPanelTest, GapsFollowThePreviousRow)
{
    // Each set ends in the row whose gap is looked at; expected -1 means
    // no gap right before it.
    struct Case
    {
        const char* name;
        // Codes are those of the switch below. One without a case there would leave the previous
        // parameter in place, so the table has to keep to them.
        QList<int> types;
        int gap;
    };
    // In {2, 1, 4} the group comes between the bool and the float, and no gap follows it. In {2,
    // 15, 2} the 12 found above the last row is the spacer's own height.
    const Case cases[] = {
        {"int after enum", {5, 3}, 8},       {"float after enum", {5, 4}, 8},
        {"int after exposure", {16, 3}, 6},  {"int after bool", {2, 3}, 4},
        {"float after group", {2, 1, 4}, -1}, {"enum opens with 2", {5}, 2},
        {"exposure opens with 2", {16}, 2},  {"bool after spacer", {2, 15, 2}, 12},
        {"int first", {3}, -1},
    };
    for (const Case& c : cases) {
        KsParamSet set;
        KsParamSpec* last = nullptr;
        for (int type : c.types) {
            switch (type) {
            case 1: last = new KsParamGroup(QStringLiteral("g"), QStringLiteral("G")); break;
            case 2: last = new KsBoolParam; break;
            case 3: last = new KsIntParam; break;
            case 4: last = new KsFloatParam; break;
            case 5: last = new KsEnumParam; break;
            case 15: last = new KsSpacerParam; break;
            case 16: last = new KsExposureParam; break;
            }
            set.addParam(last);
        }
        KsFilterPanel panel;
        panel.buildControls(&set);
        QWidget* control = panel.control(last);
        ASSERT_NE(control, nullptr) << c.name;
        // The table holds unscaled pixels; -1 is a marker for no gap and must not be scaled.
        EXPECT_EQ(gapBefore(control), c.gap < 0 ? -1 : ksScaled(c.gap)) << c.name;
    }
}

TEST_F(FilterPanelTest, SpacerAddsTwelvePixelsAndNoControl)
{
    KsParamSet set;
    auto* spacer = new KsSpacerParam;
    set.addParam(spacer);
    KsFilterPanel panel;
    panel.buildControls(&set);
    EXPECT_EQ(panel.controlCount(), 0);
    KsVPane* pane = panesNamed(&panel, "param_pane").value(0);
    ASSERT_NE(pane, nullptr);
    // The spacer is the only item in the pane, so it brought neither a row nor a second gap with
    // it.
    ASSERT_EQ(pane->boxLayout()->count(), 1);
    EXPECT_EQ(pane->boxLayout()->itemAt(0)->spacerItem()->sizeHint().height(), ksScaled(12));
    // A late state change for it has nothing to act on.
    spacer->setEnabled(false, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.controlCount(), 0);
}

TEST_F(FilterPanelTest, NoParametersPane)
{
    // The empty second set, a set past the last, and no set at all.
    for (int instance : {1, 2}) {
        makePanel(instance);
        const QList<KsVPane*> panes = panesNamed(panel.get(), "param_pane");
        ASSERT_EQ(panes.size(), 1) << instance;
        // Equal minimum and maximum fix the height, so the pane cannot be stretched or squeezed by
        // its surroundings.
        EXPECT_EQ(panes[0]->minimumHeight(), ksScaled(75));
        EXPECT_EQ(panes[0]->maximumHeight(), ksScaled(75));
        auto* label = panes[0]->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("[No parameters]"));
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }
    KsFilterPanel bare;
    bare.buildControls(nullptr);
    EXPECT_EQ(panesNamed(&bare, "param_pane").size(), 1);
}

// Four top-level entries give three panes. First and Second come before any plain row and get a
// pane each; the bool then opens the third pane, and the group after it joins that pane instead of
// starting a fourth.
TEST_F(FilterPanelTest, LeadingGroupsGetPanesOfTheirOwn)
{
    KsParamSet set;
    auto* first = new KsParamGroup(QStringLiteral("a"), QStringLiteral("First"));
    auto* inner = new KsParamGroup(QStringLiteral("n"), QStringLiteral("Nested group"));
    auto* deep = new KsIntParam;
    inner->addParam(deep);
    first->addParam(inner);
    set.addParam(first);
    set.addParam(new KsParamGroup(QStringLiteral("b"), QStringLiteral("Second")));
    auto* plain = new KsBoolParam;
    set.addParam(plain);
    set.addParam(new KsParamGroup(QStringLiteral("c"), QStringLiteral("Third")));
    KsFilterPanel panel;
    panel.buildControls(&set);

    const QList<KsVPane*> panes = panesNamed(&panel, "param_pane");
    ASSERT_EQ(panes.size(), 3);
    // Looks at direct children only, so the title of the nested group is not counted for the outer
    // pane.
    auto titles = [](QWidget* pane) {
        QStringList texts;
        for (KsSectionTitle* t : pane->findChildren<KsSectionTitle*>(QString(), Qt::FindDirectChildrenOnly))
            texts << t->title();
        return texts;
    };
    EXPECT_EQ(titles(panes[0]), QStringList{QStringLiteral("First")});
    EXPECT_EQ(titles(panes[1]), QStringList{QStringLiteral("Second")});
    EXPECT_EQ(titles(panes[2]), QStringList{QStringLiteral("Third")});
    EXPECT_EQ(panel.control(plain)->parentWidget(), panes[2]);
    // Groups nest: the nested group's member sits in a group pane inside
    // the outer group's pane.
    QWidget* deepPane = panel.control(deep)->parentWidget();
    EXPECT_EQ(deepPane->objectName(), QStringLiteral("group_pane"));
    EXPECT_EQ(deepPane->parentWidget()->objectName(), QStringLiteral("group_pane"));
    EXPECT_EQ(deepPane->parentWidget()->parentWidget(), panes[0]);
}

TEST_F(FilterPanelTest, NestedSetFailsAfterEarlierControls)
{
    KsParamSet set;
    auto* before = new KsBoolParam;
    auto* nested = new KsParamSet;
    auto* after = new KsIntParam;
    set.addParam(before);
    set.addParam(nested);
    set.addParam(after);
    KsFilterPanel panel;
    EXPECT_EQ(messageOf([&] { panel.buildControls(&set); }), QStringLiteral("KsFilterPanel:  Unknown param type"));
    // Rows are made in order and a failure takes nothing back: the bool keeps its control, and the
    // int behind the nested set never gets one.
    EXPECT_NE(panel.control(before), nullptr);
    EXPECT_EQ(panel.control(after), nullptr);
}

TEST_F(FilterPanelTest, FailureInSetFilterReleasesLockAndCursor)
{
    // An unknown code in the stage's own set: setFilter throws, with the
    // image's lock free again and the wait cursor gone.
    {
        // The stage's set is changed under the image's write lock. The scope ends before
        // setFilter() is called, which needs the lock to be free.
        KsWriteLocker w(image->lock());
        stage->paramSet(0)->addParam(new KsParamSet);
    }
    // The panel is made here and not through makePanel(), so that the throwing call lies inside
    // messageOf().
    panel = std::make_unique<KsFilterPanel>();
    EXPECT_EQ(messageOf([&] { panel->setFilter(stage.get(), 0, image, nullptr); }),
              QStringLiteral("KsFilterPanel:  Unknown param type"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A reader or writer still counted here would mean that the exception left the lock held, and
    // the next writer would wait for good.
    const KsReadWriteLock::State state = image->lock()->state();
    EXPECT_EQ(state.readers, 0);
    EXPECT_EQ(state.writers, 0);
    // This parameter stands before the added set, so its control shows that the failure came late,
    // with rows already built.
    EXPECT_NE(panel->control(param(16)), nullptr);
}

TEST_F(FilterPanelTest, HiddenParameters)
{
    // The flags are set before the panel exists, so nothing here depends on a signal reaching it.
    for (int index : {2, 7, 11, 13})
        param(index)->setHidden(true);
    makePanel();
    // The colour, preset and mode rows are hidden as they are made; the
    // others once the panel runs.
    EXPECT_TRUE(panel->control(param(7))->isHidden());
    for (int index : {11, 13})
        EXPECT_TRUE(panel->control(param(index))->isHidden()) << index;
    QWidget* count = panel->control(param(2));
    EXPECT_FALSE(count->isHidden());
    panel->exec();
    EXPECT_TRUE(count->isHidden());
    EXPECT_FALSE(panel->control(param(1))->isHidden());
}

TEST_F(FilterPanelTest, EnableStatesFollowTheParameters)
{
    makePanel();
    KsParamSpec* amount = param(3);
    // Switched off before exec(), which has to bring the control into line. The change back is
    // made while the panel runs and arrives when the events are processed.
    amount->setEnabled(false, nullptr);
    panel->exec();
    EXPECT_FALSE(panel->control(amount)->isEnabled());
    amount->setEnabled(true, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->control(amount)->isEnabled());
    // Switching the set off passes the flag to its children, but the
    // set's own signal is ignored: it has no control.
    stage->paramSet(0)->setEnabled(false, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->control(amount)->isEnabled());
}

TEST_F(FilterPanelTest, LateSignalsAfterFinishChangeNothing)
{
    makePanel();
    panel->exec();
    KsParamSpec* amount = param(3);
    // Looked up now because finish() empties the panel's list of controls, while the widget itself
    // lives on and can still be examined.
    QWidget* control = panel->control(amount);
    // The stage itself would take the lock for the change; only the panel
    // is listened to here.
    amount->disconnect(stage.get());
    panel->finish();
    EXPECT_EQ(panel->raster(), nullptr);
    EXPECT_EQ(panel->instance(), 0);
    EXPECT_FALSE(panel->image());
    EXPECT_EQ(panel->controlCount(), 0);
    EXPECT_TRUE(control->isEnabled());

    // Another thread holds the image's write lock; a slot that waited for
    // the lock would only come back once the writer lets go.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::atomic<bool> done{false};
    // Holds the lock for at most 500 times 10 ms, about five seconds. A slot that did wait would
    // come back late and find the released flag set, instead of hanging the test.
    std::thread writer([&] {
        KsWriteLocker w(image->lock());
        held = true;
        for (int i = 0; i < 500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        released = true;
    });
    // The changes below must meet a lock that is already held; without this wait they could be
    // over before the writer gets it.
    while (!held)
        std::this_thread::yield();
    static_cast<KsFloatParam*>(amount)->setValue(0.5, nullptr);
    amount->setEnabled(false, nullptr);
    QCoreApplication::processEvents();
    // Called directly as well, since this way to the controls does not depend on a signal.
    panel->updateControlStates();
    // Still false means that all the calls above came back while the writer held the lock. It is
    // an EXPECT because leaving the test here would destroy a thread that has not been joined,
    // which ends the program.
    EXPECT_FALSE(released);
    // Lets the writer leave its loop early. The join has to follow, as the thread uses locals of
    // this test by reference.
    done = true;
    writer.join();
    EXPECT_TRUE(control->isEnabled());
}

TEST_F(FilterPanelTest, FollowsTheToolOfItsControls)
{
    makePanel();
    KsEditorTool first{QCursor()};
    KsEditorTool other{QCursor()};
    panel->onToolActivated(&first);
    // Only the stored tool can be cleared by its deactivation, so a late signal from some other
    // tool does no harm to the current one.
    panel->onToolDeactivated(&other);
    EXPECT_EQ(panel->activeTool(), &first);

    // Entering marks the tool invalid, leaving refreshes it.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(panel.get(), &enter);
    EXPECT_TRUE(first.isInvalid());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel.get(), &leave);
    EXPECT_FALSE(first.isInvalid());

    // A newly activated tool replaces the stored one without that one being deactivated first.
    panel->onToolActivated(&other);
    EXPECT_EQ(panel->activeTool(), &other);
    panel->onToolDeactivated(&other);
    EXPECT_EQ(panel->activeTool(), nullptr);

    // A tool that goes away while stored is forgotten.
    {
        KsEditorTool gone{QCursor()};
        // The tool is destroyed at the closing brace while the panel still stores it. The panel
        // has to drop the pointer by itself, or the next enter event would call a dead object.
        panel->onToolActivated(&gone);
    }
    EXPECT_EQ(panel->activeTool(), nullptr);
    // With no tool stored, entering the panel has nothing to mark and must simply pass.
    QApplication::sendEvent(panel.get(), &enter);
    panel->onToolActivated(&first);
    // Here the tool is still alive, so it is finish() itself that makes the panel let go of it.
    panel->finish();
    EXPECT_EQ(panel->activeTool(), nullptr);
}
