/*
 * Runs the dialog that picks which groups of settings to copy or to keep in a preset, with a
 * script in place of the person. A test builds a metadata record with chosen stages on, hands
 * run() a lambda that clicks boxes or picks a subset, and compares the returned bit mask, the
 * checked boxes or the stored values. Choices pass from one dialog to the next only through two
 * groups in QSettings, so the fixture empties both around each test. The modal answer is a shared
 * hook: it has to be in place before the dialog executes and be removed afterwards.
 */
#include "PresetTestSupport.h"

#include "editor/KsSettingsDlg.h"
#include "formats/metadata/KsMetadata.h"
#include "image/manager/KsSettingsChooser.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsStyleManager.h"

#include <QCheckBox>
#include <QSettings>

namespace {

using D = KsSettingsDlg;

// Some tests below spell this group out inside full keys such as settings_copy_dlg/cb_crop, so a
// new name has to be changed there too.
const char kCopyGroup[] = "settings_copy_dlg";
const char kPresetGroup[] = "global_settings_dlg";

// Runs the dialog on a record with the stages on; the script plays the
// person and its answer ends the dialog (Yes is OK).
class KsSettingsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorTestGui();
        initXmpToolkit();
        clearStore();
    }
    void TearDown() override
    {
        // The hook's lambdas capture locals by reference, so none may stay installed once a test
        // body has returned.
        KsDialog::setModalAnswer(nullptr);
        clearStore();
    }
    static void clearStore()
    {
        QSettings settings;
        // Removing a group name also removes the keys below it, so no single box key has to be
        // listed.
        settings.remove(QLatin1String(kCopyGroup));
        settings.remove(QLatin1String(kPresetGroup));
    }

    static std::unique_ptr<KsMetadata> record(bool raw, const QStringList& stagesOn)
    {
        auto metadata = std::make_unique<KsMetadata>();
        metadata->output.formatKey = raw ? QStringLiteral("CR2") : QStringLiteral("JPEG");
        // A stage that is not listed gets no property at all, rather than a false one; the tests
        // count that as off.
        for (const QString& stage : stagesOn)
            metadata->xmp().setBool(kXmpNsSv, stage.toLatin1().constData(), true);
        return metadata;
    }

    // Returns the dialog's mask: the script's Yes gives the bits of the checked boxes, its Cancel
    // gives 0. The pointer handed to the script is good only while the script runs.
    static int run(const KsMetadata& metadata, const char* group, const std::function<int(D*)>& script)
    {
        KsDialog::setModalAnswer([&](QDialog* shown) {
            auto* d = qobject_cast<D*>(shown);
            EXPECT_NE(d, nullptr);
            // EXPECT_NE lets the lambda go on, and ASSERT_NE cannot be used where an int is
            // returned, so null needs its own way out.
            if (!d)
                return int(KsDialog::Cancel);
            d->show();
            return script(d);
        });
        // Each run has a new dialog, so whatever it shows at the start was read from the store or
        // is a default.
        D dialog;
        const int mask = dialog.execForMetadata(nullptr, metadata, QLatin1String(group));
        KsDialog::setModalAnswer(nullptr);
        return mask;
    }

    // A check box reacts on its indicator and text only. The default click position is the centre,
    // which can be blank in a wide box, so the click goes near the left edge.
    static void click(D* d, int box) { QTest::mouseClick(d->box(box), Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(4, 4)); }
    static void choose(D* d, int subset)
    {
        d->subsetSelector()->setCurrentIndex(subset);
        // Setting the index from code does not emit textActivated, which Qt keeps for a choice by
        // the user, so the signal is sent by hand.
        emit d->subsetSelector()->textActivated(d->subsetSelector()->itemText(subset));
    }
    static QList<int> checked(D* d)
    {
        QList<int> boxes;
        // Counting upwards gives the boxes in the order of their numbers, so expected lists must
        // be written in that order. A partially checked box counts as checked here, unlike in the
        // mask.
        for (int i = 0; i < D::kBoxCount; ++i) {
            if (d->box(i)->isChecked())
                boxes << i;
        }
        return boxes;
    }
};

TEST_F(KsSettingsDlgTest, BaseBoxFollowsTheSourceKind)
{
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw);
        QString caption;
        const int mask = run(*record(raw, {}), kCopyGroup, [&](D* d) {
            caption = d->box(D::Base)->text();
            click(d, D::Base);
            return int(KsDialog::Yes);
        });
        EXPECT_EQ(caption, raw ? QStringLiteral("Demosaicing") : QStringLiteral("Input ICC profile"));
        EXPECT_EQ(mask, raw ? 0x1 : 0x2);
        // OK has stored the Base box as checked. Without clearing, the click of the second pass
        // would uncheck it and the mask would be 0 instead of 0x2.
        clearStore();
    }
}

TEST_F(KsSettingsDlgTest, BoxesOfAStageThatIsOffMoveTogether)
{
    const QList<int> tone = {D::Exposure, D::Illumination, D::ToneCurve, D::LocalContrast};
    run(*record(true, {}), kCopyGroup, [&](D* d) {
        click(d, D::Exposure);
        EXPECT_EQ(checked(d), (QList<int>{D::Exposure, D::Illumination, D::ToneCurve, D::LocalContrast}));
        // The click lands on another box of the same stage than the first one, which shows that
        // any of the two can switch all four off again.
        click(d, D::ToneCurve);
        EXPECT_TRUE(checked(d).isEmpty());
        // Colour correction and recovery never move together.
        click(d, D::ColorCorrection);
        EXPECT_EQ(checked(d), QList<int>{D::ColorCorrection});
        EXPECT_EQ(d->box(D::Exposure)->property("filter_state").toString(), QStringLiteral("off"));
        EXPECT_EQ(d->box(D::Exposure)->style(), KsStyleManager::instance()->altCheckboxStyle());
        return int(KsDialog::Cancel);
    });
    // With the stage on, the same click checks one box only. The Cancel above stored nothing, so
    // this dialog starts with no box checked.
    run(*record(true, {"ToneAndContrast"}), kCopyGroup, [&](D* d) {
        click(d, D::Exposure);
        EXPECT_EQ(checked(d), QList<int>{D::Exposure});
        EXPECT_EQ(d->box(D::Exposure)->property("filter_state").toString(), QStringLiteral("on"));
        EXPECT_EQ(d->box(D::Exposure)->style(), KsStyleManager::instance()->customStyle());
        return int(KsDialog::Cancel);
    });
}

TEST_F(KsSettingsDlgTest, Subsets)
{
    struct Case
    {
        const char* name;
        QStringList stagesOn;
        int subset;
        QList<int> expected;
    };
    // Luminance noise needs NRLumEnabled as well as NoiseReduction to count as active, so the
    // third row leaves it out and the fourth has it. The detail and noise subset names its boxes
    // outright and takes luminance noise without that flag.
    const Case cases[] = {
        {"tone stage off: the tone subset takes local contrast along", {}, D::Tone,
         {D::Exposure, D::Illumination, D::ToneCurve, D::LocalContrast}},
        {"tone stage on", {"ToneAndContrast"}, D::Tone, {D::Exposure, D::Illumination, D::ToneCurve}},
        {"all active: chroma noise without luminance noise", {"NoiseReduction", "Crop"}, D::AllActive,
         {D::Base, D::ChromaNoise, D::Crop, D::Orientation}},
        {"all active with luminance noise", {"NoiseReduction", "NRLumEnabled"}, D::AllActive,
         {D::Base, D::LuminanceNoise, D::ChromaNoise, D::Orientation}},
        {"none", {}, D::None, {}},
        {"detail and noise with the noise stage on", {"NoiseReduction", "ToneAndContrast", "Sharpening"},
         D::DetailNoise, {D::LocalContrast, D::LuminanceNoise, D::ChromaNoise, D::Sharpening}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(*record(true, c.stagesOn), kCopyGroup, [&](D* d) {
            // Rotation is in none of the expected lists, so each case also shows that a subset
            // replaces the earlier boxes instead of adding to them.
            click(d, D::Rotation);
            choose(d, c.subset);
            EXPECT_EQ(checked(d), c.expected);
            return int(KsDialog::Cancel);
        });
    }
    run(*record(false, {}), kCopyGroup, [&](D* d) {
        choose(d, D::All);
        EXPECT_EQ(checked(d).size(), D::kBoxCount);
        // A click on a box goes back to Custom, and Custom keeps the boxes.
        click(d, D::Crop);
        EXPECT_EQ(d->subsetSelector()->currentIndex(), int(D::Custom));
        choose(d, D::Custom);
        // All boxes were checked and the click took Crop away; choosing Custom must neither
        // restore it nor clear the rest.
        EXPECT_EQ(checked(d).size(), D::kBoxCount - 1);
        return int(KsDialog::Cancel);
    });
}

TEST_F(KsSettingsDlgTest, ChoicesComeBackPerSettingsGroup)
{
    const auto source = record(true, {"Crop", "DistortionAndGeometry"});
    EXPECT_EQ(run(*source, kCopyGroup, [](D* d) { click(d, D::Crop); return int(KsDialog::Yes); }), 0x40000);
    // If the choice of the copy group leaked into this one, Crop would be checked too and the mask
    // would be 0x60000.
    EXPECT_EQ(run(*source, kPresetGroup, [](D* d) { click(d, D::Rotation); return int(KsDialog::Yes); }), 0x20000);
    QList<int> copyBoxes;
    QList<int> presetBoxes;
    run(*source, kCopyGroup, [&](D* d) { copyBoxes = checked(d); return int(KsDialog::Cancel); });
    run(*source, kPresetGroup, [&](D* d) { presetBoxes = checked(d); return int(KsDialog::Cancel); });
    EXPECT_EQ(copyBoxes, QList<int>{D::Crop});
    EXPECT_EQ(presetBoxes, QList<int>{D::Rotation});

    // A named subset comes back as that subset, whatever the boxes; it is
    // stored by a key that no translation changes.
    run(*source, kCopyGroup, [](D* d) { choose(d, D::Color); return int(KsDialog::Yes); });
    EXPECT_EQ(QSettings().value(QStringLiteral("settings_copy_dlg/subset_name")).toString(), QStringLiteral("Color"));
    // Changes one box behind the dialog's back: Crop is not part of Color, so it must stay
    // unchecked when the subset is restored.
    QSettings().setValue(QStringLiteral("settings_copy_dlg/cb_crop"), 2);
    run(*source, kCopyGroup, [](D* d) {
        EXPECT_EQ(d->subsetSelector()->currentIndex(), int(D::Color));
        EXPECT_EQ(checked(d), (QList<int>{D::ColorCorrection, D::ColorRecovery, D::ColorEnhancement, D::BWFilter,
                                          D::BWToning}));
        return int(KsDialog::Cancel);
    });
}

TEST_F(KsSettingsDlgTest, StoredChoicesThatAreNoItemKeepTheBoxes)
{
    // QSettings objects on the same store within a process see each other's changes at once, so
    // the dialog reads these values without a sync().
    QSettings settings;
    settings.setValue(QStringLiteral("settings_copy_dlg/subset_name"), QStringLiteral("Farbe/Ton"));
    settings.setValue(QStringLiteral("settings_copy_dlg/cb_crop"), 2);
    // Any value other than 0 checks the box, and coupling applies.
    settings.setValue(QStringLiteral("settings_copy_dlg/cb_bw_toning"), 7);
    run(*record(true, {"Crop"}), kCopyGroup, [](D* d) {
        EXPECT_EQ(d->subsetSelector()->currentIndex(), int(D::Custom));
        // Only BWToning and Crop were stored. BWFilter comes along because the stage of the two
        // black and white boxes is off in this record.
        EXPECT_EQ(checked(d), (QList<int>{D::BWFilter, D::BWToning, D::Crop}));
        return int(KsDialog::Cancel);
    });
}

TEST_F(KsSettingsDlgTest, OkWithNothingCheckedStoresAndAnswersZero)
{
    const auto source = record(true, {});
    QSettings().setValue(QStringLiteral("settings_copy_dlg/cb_crop"), 2);
    // The stored 2 opens the dialog with Crop checked, so the click clears it. OK then answers 0
    // just as Cancel does, and only the stored values tell the two apart.
    EXPECT_EQ(run(*source, kCopyGroup, [](D* d) { click(d, D::Crop); return int(KsDialog::Yes); }), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("settings_copy_dlg/cb_crop")).toInt(), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("settings_copy_dlg/subset_name")).toString(), QStringLiteral("Custom"));

    // Cancel answers 0 and stores nothing.
    EXPECT_EQ(run(*source, kCopyGroup, [](D* d) { click(d, D::Crop); return int(KsDialog::Cancel); }), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("settings_copy_dlg/cb_crop")).toInt(), 0);
}

TEST_F(KsSettingsDlgTest, MaskCountsOnlyFullyCheckedBoxes)
{
    const int mask = run(*record(true, {"Vignetting"}), kCopyGroup, [](D* d) {
        click(d, D::Vignetting);
        click(d, D::Orientation);
        d->box(D::Crop)->setTristate(true);
        // isChecked() is true for this state, so a mask built from it would wrongly gain the Crop
        // bit 0x40000.
        d->box(D::Crop)->setCheckState(Qt::PartiallyChecked);
        return int(KsDialog::Yes);
    });
    EXPECT_EQ(mask, 0x4000 | 0x200000);
}

TEST_F(KsSettingsDlgTest, ChooserRunsTheDialogWithTheCallersTitle)
{
    // The chooser is shared by the whole test program, so the one found here is put back at the
    // end.
    const KsSettingsChooser before = ksSettingsChooser();
    KsSettingsDlg::installChooser();
    QString title;
    // The chooser creates the dialog itself, so run() cannot be used. The title is copied inside
    // the hook, while the dialog still exists.
    KsDialog::setModalAnswer([&](QDialog* shown) {
        auto* d = qobject_cast<D*>(shown);
        title = d ? d->title() : QString();
        if (d)
            d->box(D::Crop)->setChecked(true);
        return int(KsDialog::Yes);
    });
    const uint32_t mask = ksChooseSettingsForFile(QStringLiteral("Choose settings to copy"), *record(false, {"Crop"}),
                                                  QLatin1String(kCopyGroup));
    KsDialog::setModalAnswer(nullptr);
    ksSetSettingsChooser(before);
    EXPECT_EQ(title, QStringLiteral("Choose settings to copy"));
    EXPECT_EQ(mask, 0x40000u);
}

} // namespace
