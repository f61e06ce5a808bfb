/*
 * Runs the preset dialog under a script that clicks rows and buttons while it is open and returns
 * the answer that closes it. An owner with an exposure and a contrast receives the presets, and
 * the tests compare its values, the listed rows and the collected errors with what the clicks
 * should have done. The dialog applies a choice at once, so the owner changes while the dialog is
 * still open and the answer decides whether the change stays. Other boxes that come up are
 * answered through otherBox, which a test sets before it runs the dialog.
 */
#include "PresetTestSupport.h"

#include "editor/KsPresetParamControl.h"
#include "params/KsPresetParam.h"
#include "widgets/KsPushButton.h"

#include <QAction>
#include <QFontInfo>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Starts each test with two builtin presets, one custom preset and an owner at exposure 1.0 and
// contrast 5, the opening state that the checks refer to.
class KsPresetDialogTest : public PresetDialogTest
{
protected:
    void SetUp() override
    {
        PresetDialogTest::SetUp();
        // A -1 leaves that value of the owner alone: Bright over 1.0 and 5 gives 2.0 and 5, while
        // Punchy gives 1.0 and 40.
        addBuiltin(QStringLiteral("Bright"), {2.0, -1});
        addBuiltin(QStringLiteral("Punchy"), {-1, 40});
        addCustom(QStringLiteral("Dark"), {0.25, -1});
        owner.exposure = 1.0;
        owner.contrast = 5;
    }
};

// Each choice starts again from the opening state instead of adding to the one before. In the
// cancel case the owner goes through 2.0/5, 1.0/40 and 0.25/5 before it returns to 1.0/5.
TEST_F(KsPresetDialogTest, EveryChoiceIsAppliedOverTheOpeningStateAndCancelPutsItBack)
{
    struct Case
    {
        const char* name;
        QStringList choices;
        int answer;
        double exposure;
        int contrast;
    };
    const Case cases[] = {
        // Three tries, then Cancel: the opening state.
        {"cancel", {"Bright", "Punchy", "Dark"}, KsDialog::Cancel, 1.0, 5},
        // OK keeps the last choice over the opening state: Punchy's
        // contrast with the opening exposure, not Bright's.
        {"ok", {"Bright", "Punchy"}, KsDialog::Yes, 1.0, 40},
        {"ok after one", {"Bright"}, KsDialog::Yes, 2.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because an accepted dialog leaves its result in the owner; the
        // second case ends with contrast 40.
        owner.exposure = 1.0;
        owner.contrast = 5;
        KsPresetDialog dialog;
        QSignalSpy begins(&dialog, &KsPresetDialog::beginApplyPreset);
        QSignalSpy finishes(&dialog, &KsPresetDialog::finishApplyPreset);
        runDialog(dialog, [&](KsPresetDialog* d) {
            for (const QString& choice : c.choices)
                click(d, choice);
            return c.answer;
        });
        EXPECT_DOUBLE_EQ(owner.exposure, c.exposure);
        EXPECT_EQ(owner.contrast, c.contrast);
        // Putting the opening state back counts as one more application: three choices and Cancel
        // make 4, two choices and Yes make 2. Begin and finish must be emitted equally often.
        const int applications = c.choices.size() + (c.answer == KsDialog::Yes ? 0 : 1);
        EXPECT_EQ(begins.count(), applications);
        EXPECT_EQ(finishes.count(), applications);
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(KsPresetDialogTest, ButtonsFollowTheChoice)
{
    KsPresetDialog dialog;
    runDialog(dialog, [&](KsPresetDialog* d) {
        // Reads the buttons afresh on each call, in the order given by the comment below the
        // lambda.
        const auto state = [d] {
            return QList<bool>{d->revertButton()->isEnabled(), d->renameButton()->isEnabled(),
                               d->removeButton()->isEnabled(), d->exportButton()->isEnabled(),
                               d->saveButton()->isEnabled(), d->importButton()->isEnabled()};
        };
        // Revert, Rename..., Remove..., Export..., Save..., Import...
        EXPECT_EQ(state(), (QList<bool>{false, false, false, false, true, true}));
        // A builtin preset can be reverted and exported, but not renamed or removed; a custom one
        // allows all of it. Save and Import don't depend on a choice.
        click(d, QStringLiteral("Bright"));
        EXPECT_EQ(state(), (QList<bool>{true, false, false, true, true, true}));
        click(d, QStringLiteral("Dark"));
        EXPECT_EQ(state(), (QList<bool>{true, true, true, true, true, true}));
        // Reverting also clears the selection, so the buttons fall back to their first state. The
        // Yes that follows then keeps the opening exposure of 1.0, not Dark's 0.25.
        QTest::mouseClick(d->revertButton(), Qt::LeftButton);
        EXPECT_EQ(state(), (QList<bool>{false, false, false, false, true, true}));
        EXPECT_TRUE(d->presetList()->selectedItems().isEmpty());
        EXPECT_DOUBLE_EQ(owner.exposure, 1.0);
        return int(KsDialog::Yes);
    });
    EXPECT_DOUBLE_EQ(owner.exposure, 1.0);
}

TEST_F(KsPresetDialogTest, HeadersSeparateBuiltinFromCustomAndCannotBeChosen)
{
    KsPresetDialog dialog;
    runDialog(dialog, [&](KsPresetDialog* d) {
        EXPECT_EQ(rows(d), (QStringList{"--- Builtin ---", "Bright", "Punchy", "--- Custom ---", "Dark"}));
        // A click on a header must neither select it nor apply anything, which is why the owner is
        // unchanged even though the dialog is accepted.
        click(d, QStringLiteral("--- Custom ---"));
        EXPECT_TRUE(d->presetList()->selectedItems().isEmpty());
        EXPECT_FALSE(d->isApplied());
        return int(KsDialog::Yes);
    });
    EXPECT_DOUBLE_EQ(owner.exposure, 1.0);
    EXPECT_EQ(owner.contrast, 5);

    // Without builtin presets the custom ones stand alone.
    QDir(builtinDir()).removeRecursively();
    // The files were deleted behind the database's back, so it is reloaded before the next dialog
    // lists its presets.
    KsPresetDatabase::instance().reload();
    KsPresetDialog custom;
    runDialog(custom, [&](KsPresetDialog* d) {
        EXPECT_EQ(rows(d), QStringList{"Dark"});
        // The added header lands at index 1, right after the single preset row, and can't be
        // selected.
        d->addHeaderItem(QString());
        EXPECT_EQ(d->presetList()->item(1)->text(), QStringLiteral("------------------"));
        EXPECT_FALSE(d->presetList()->item(1)->flags() & Qt::ItemIsSelectable);
        return int(KsDialog::Cancel);
    });
}

// Names filled in by a receiver are listed in the receiver's order, here a custom preset ahead of
// a builtin one, with no headers added. A name made of dashes becomes a disabled separator row.
TEST_F(KsPresetDialogTest, AReceiverOfTheNameRequestReplacesTheListing)
{
    KsPresetDialog dialog;
    QObject::connect(&dialog, &KsPresetDialog::requestLoadPresetNames, [](KsPresetManager*, QStringList& names) {
        names << "Dark" << "---------------" << "Bright";
    });
    runDialog(dialog, [&](KsPresetDialog* d) {
        EXPECT_EQ(rows(d), (QStringList{"Dark", "---------------", "Bright"}));
        EXPECT_FALSE(d->presetList()->item(1)->flags() & Qt::ItemIsEnabled);
        return int(KsDialog::Cancel);
    });
}

TEST_F(KsPresetDialogTest, ListHeightFollowsTheRowsBetweenItsBounds)
{
    // At 12 pixels, 12 rows give 228, which is 19 a row. At that rate 3 rows would need 57 and 40
    // rows 760, so these end at the bounds of 225 and 500.
    EXPECT_EQ(KsPresetDialog::listHeight(12, 3), 225);
    EXPECT_EQ(KsPresetDialog::listHeight(12, 12), 228);
    EXPECT_EQ(KsPresetDialog::listHeight(12, 40), 500);

    for (int count : {3, 40}) {
        KsPresetDialog dialog;
        QFont font = dialog.presetList()->font();
        // A fixed pixel size keeps the result independent of the platform's default font. It is
        // set before the dialog runs, so that the height is worked out from it.
        font.setPixelSize(12);
        dialog.presetList()->setFont(font);
        QObject::connect(&dialog, &KsPresetDialog::requestLoadPresetNames, [count](KsPresetManager*, QStringList& names) {
            for (int i = 0; i < count; ++i)
                names << QStringLiteral("Preset %1").arg(i);
        });
        runDialog(dialog, [](KsPresetDialog*) { return int(KsDialog::Cancel); });
        EXPECT_EQ(dialog.presetList()->minimumHeight(), count == 3 ? 225 : 500);
    }
}

TEST_F(KsPresetDialogTest, SaveAsksForTheNameAndACancelledPromptChangesNothing)
{
    QStringList prompts;
    // Cancels the first name prompt and answers the second with a name. A box without the name
    // field is cancelled and not counted, so the prompt count covers name prompts alone.
    otherBox = [&](QDialog* box) {
        auto* edit = box->findChild<QLineEdit*>(QStringLiteral("preset_name"));
        if (!edit)
            return int(KsDialog::Cancel);
        prompts << edit->objectName();
        if (prompts.size() == 1)
            return int(KsDialog::Cancel);
        edit->setText(QStringLiteral("Mine"));
        return int(KsDialog::Yes);
    };
    KsPresetDialog dialog;
    QSignalSpy flagsAsked(&dialog, &KsPresetDialog::requestGetSaveFlags);
    runDialog(dialog, [&](KsPresetDialog* d) {
        const QStringList before = rows(d);
        QTest::mouseClick(d->saveButton(), Qt::LeftButton);
        EXPECT_EQ(rows(d), before);
        QTest::mouseClick(d->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(rows(d).contains(QStringLiteral("Mine")));
        return int(KsDialog::Yes);
    });
    // Only the name prompts came up: no one answered the flags request.
    EXPECT_EQ(prompts.size(), 2);
    // The flags are requested on every save, including the one whose name prompt was cancelled.
    EXPECT_EQ(flagsAsked.count(), 2);
    KsRefPtr<KsPreset> saved;
    ASSERT_TRUE(manager->findPreset(QStringLiteral("Mine"), saved));
    double exposure = 0;
    // No preset was chosen before saving, so the stored exposure is the owner's opening 1.0.
    EXPECT_TRUE(saved->xmp().getFloat(kXmpNsSv, "Exposure", exposure));
    EXPECT_DOUBLE_EQ(exposure, 1.0);
}

// The flags are requested before the name prompt. A receiver that sets cancel ends the save there,
// so no box at all comes up.
TEST_F(KsPresetDialogTest, ACancelFromTheFlagsRequestSavesNothing)
{
    int prompts = 0;
    otherBox = [&](QDialog*) {
        ++prompts;
        return int(KsDialog::Cancel);
    };
    KsPresetDialog dialog;
    QObject::connect(&dialog, &KsPresetDialog::requestGetSaveFlags, [](uint32_t&, bool& cancel, QWidget*) { cancel = true; });
    runDialog(dialog, [&](KsPresetDialog* d) {
        QTest::mouseClick(d->saveButton(), Qt::LeftButton);
        return int(KsDialog::Yes);
    });
    EXPECT_EQ(prompts, 0);
}

// The owner refuses a preset: the user is told at once, and the owner
// keeps the opening state. A snapshot that cannot be put back is told too.
TEST_F(KsPresetDialogTest, FailedApplicationsAreShown)
{
    // The third field makes the owner refuse this preset, so its 3.0 must not show up in the
    // exposure.
    addCustom(QStringLiteral("Mismatch"), {3.0, 1, true});
    KsPresetDialog dialog;
    runDialog(dialog, [&](KsPresetDialog* d) {
        click(d, QStringLiteral("Mismatch"));
        // A refused preset still counts as applied, which leaves Revert available.
        EXPECT_TRUE(d->isApplied());
        EXPECT_TRUE(d->revertButton()->isEnabled());
        return int(KsDialog::Yes);
    });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Error applying global preset 'Mismatch'")));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("does not fit")));
    EXPECT_DOUBLE_EQ(owner.exposure, 1.0);

    // Errors pile up across dialogs, so the list is emptied to count those of the second one
    // alone.
    errors.clear();
    KsPresetDialog cancelled;
    runDialog(cancelled, [&](KsPresetDialog* d) {
        click(d, QStringLiteral("Bright"));
        // Broken only after Bright went in, so the single error comes from the restore that Cancel
        // triggers.
        owner.broken = true;
        return int(KsDialog::Cancel);
    });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("could not be restored")));
}

TEST_F(KsPresetDialogTest, RenameAndRemoveActOnTheChosenCustomPreset)
{
    // One answer serves both boxes: a rename prompt gets the new name and a Yes, and a box without
    // that field just gets the Yes.
    otherBox = [](QDialog* box) {
        if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("preset_name")))
            edit->setText(QStringLiteral("Darker"));
        return int(KsDialog::Yes);
    };
    KsPresetDialog dialog;
    runDialog(dialog, [&](KsPresetDialog* d) {
        click(d, QStringLiteral("Dark"));
        QTest::mouseClick(d->renameButton(), Qt::LeftButton);
        EXPECT_EQ(rows(d), (QStringList{"--- Builtin ---", "Bright", "Punchy", "--- Custom ---", "Darker"}));
        // Clicked again because the rename changed the listing; the removal acts on whatever is
        // selected.
        click(d, QStringLiteral("Darker"));
        QTest::mouseClick(d->removeButton(), Qt::LeftButton);
        // Removing the last custom preset takes the custom header away with it.
        EXPECT_EQ(rows(d), (QStringList{"--- Builtin ---", "Bright", "Punchy"}));
        return int(KsDialog::Cancel);
    });
    // The presets stay changed; only the owner went back.
    EXPECT_TRUE(manager->userPresetNames().isEmpty());
    EXPECT_DOUBLE_EQ(owner.exposure, 1.0);
}

TEST_F(KsPresetDialogTest, NullManagerShowsNothing)
{
    int shown = 0;
    // Counts each modal dialog that opens. Zero at the end means run() returned without showing
    // one.
    KsDialog::setModalAnswer([&](QDialog*) { return ++shown; });
    KsPresetDialog dialog;
    dialog.run(nullptr, nullptr);
    EXPECT_EQ(shown, 0);
}

TEST_F(KsPresetDialogTest, PresetRowOpensTheManagerOnItsParameter)
{
    KsPresetParam param(manager.get());
    param.setToolTip(QStringLiteral("Section presets"));
    KsPresetParamControl control(&param);
    EXPECT_EQ(control.objectName(), QStringLiteral("button_param"));
    EXPECT_EQ(control.button()->text(), QStringLiteral("Preset..."));
    EXPECT_FALSE(control.resetAction()->isVisible());
    // The control is never shown, so isHidden() is what tells an explicitly hidden button from one
    // whose parent isn't visible.
    EXPECT_TRUE(control.menuButton()->isHidden());
    EXPECT_EQ(control.button()->toolTip(), QStringLiteral("Section presets"));

    QStringList listed;
    // The rows and the parent are read in here because the click below returns only once the
    // dialog is closed. The hook holds references to locals and is cleared straight after the
    // click.
    KsDialog::setModalAnswer([&](QDialog* shown) {
        if (auto* d = qobject_cast<KsPresetDialog*>(shown)) {
            listed = rows(d);
            EXPECT_EQ(d->parentWidget(), &control);
        }
        return int(KsDialog::Cancel);
    });
    QTest::mouseClick(control.button(), Qt::LeftButton);
    KsDialog::setModalAnswer(nullptr);
    EXPECT_EQ(listed, (QStringList{"--- Builtin ---", "Bright", "Punchy", "--- Custom ---", "Dark"}));
    // The dialog had the control as parent, so one that was kept after closing would still be
    // found among its children.
    EXPECT_TRUE(control.findChildren<KsPresetDialog*>().isEmpty());
}

} // namespace
