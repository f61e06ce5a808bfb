// The settings selection dialog, the global preset bar and the preset
// manager on real images opened through the image manager.
#include "EditorFixture.h"

#include "editor/KsGlobalPresetControl.h"
#include "editor/KsPresetDialog.h"
#include "editor/KsSettingsDlg.h"
#include "numerics/KsXMP.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetType.h"
#include "processing/stages/KsNoiseRaster.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsPresetManagerDialogs.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

using D = KsSettingsDlg;

// The dialogs run without a person: a callback given to KsDialog::setModalAnswer receives each
// modal dialog, works its widgets and returns the result the dialog is to end with. Stages are
// switched and queried on the image itself, under its lock, so the tests compare what a dialog
// shows with what the image does.
class KsImagePresetFlowsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        KsPresetManagerDialogs::install();
        expectBoxes = true;
    }
    void TearDown() override
    {
        // The callbacks capture locals of the tests by reference. A failed assertion can leave a
        // test before its own reset, so the callback is dropped here as well, before the base
        // class tears down.
        KsDialog::setModalAnswer(nullptr);
        KsPresetDialogs::install(nullptr);
        EditorFixture::TearDown();
    }

    // Switches the stages on or off through the image's settings.
    static void setStages(const KsImageRef& image, const QList<QPair<const char*, bool>>& stages)
    {
        // The packet holds just the named switches and is built before the lock is taken; the
        // write lock covers only the reading of it into the image.
        KsXMP packet;
        for (const auto& stage : stages)
            packet.setBool(kXmpNsSv, stage.first, stage.second);
        KsWriteLocker locker(image->lock());
        image->readSettings(kXmpNsSv, packet, KsSettingsGroups(), locker);
    }
    static bool enabled(const KsImageRef& image, const char* rasterClass, int instance)
    {
        // The instance tells apart stages that share a raster class. In the tests below,
        // KsCropRaster 0 follows the "Vignetting" switch and KsCropRaster 2 follows "Crop".
        KsReadLocker locker(image->lock());
        return image->activeLayer()->isRasterEnabled(QLatin1String(rasterClass), instance, locker);
    }

    void addBuiltin(const KsPresetType& kind, const QString& name, const QList<QPair<const char*, bool>>& stages)
    {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(name);
        preset->setKind(kind.kind());
        for (const auto& stage : stages)
            preset->xmp().setBool(kXmpNsSv, stage.first, stage.second);
        // The file name carries the extension of the preset kind, and the file goes into the
        // builtin folder below the test's path.
        KsPresetDatabase::writePresetFile(*preset, path(QStringLiteral("builtin/")) + name + QLatin1Char('.')
                                                       + kind.extension());
        // The database is a shared instance, so it has to read its files again before a preset
        // manager can offer the new preset.
        KsPresetDatabase::instance().reload();
    }

    // Runs the settings dialog on the image with the script as the person.
    static int runSettings(const KsImageRef& image, const std::function<int(D*)>& script)
    {
        KsDialog::setModalAnswer([&](QDialog* shown) {
            // A dialog of another type is cancelled, so an unexpected box neither blocks the run
            // nor reaches the script.
            auto* d = qobject_cast<D*>(shown);
            return d ? script(d) : int(KsDialog::Cancel);
        });
        // The callback is in place before the dialog runs and is cleared right after, because it
        // refers to this call's script.
        D dialog;
        const int mask = dialog.execForImage(nullptr, image, QStringLiteral("settings_copy_dlg"));
        KsDialog::setModalAnswer(nullptr);
        return mask;
    }

    static void choose(D* d, int subset)
    {
        // A combo box emits textActivated only for a choice made by the user, not for
        // setCurrentIndex, so the signal is sent by hand to make the dialog apply the subset.
        d->subsetSelector()->setCurrentIndex(subset);
        emit d->subsetSelector()->textActivated(d->subsetSelector()->itemText(subset));
    }
    static QList<int> checked(D* d)
    {
        // The boxes are collected in ascending index order, so a test can compare the result with
        // a plain list.
        QList<int> boxes;
        for (int i = 0; i < D::kBoxCount; ++i) {
            if (d->box(i)->isChecked())
                boxes << i;
        }
        return boxes;
    }
    static void clickRow(KsPresetDialog* d, const QString& text)
    {
        QListWidget* list = d->presetList();
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        // A failed ASSERT leaves only this helper; the calling script goes on. It keeps first()
        // from being called on an empty list.
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list. The dialog must have been shown, so that its rows are laid out.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(),
                          list->visualItemRect(found.first()).center());
    }
};

TEST_F(KsImagePresetFlowsTest, SettingsDialogReadsTheKindAndStagesOfAnOpenImage)
{
    const KsImageRef raw = openImage(dngFile(QStringLiteral("shot.dng")));
    const KsImageRef jpeg = openImage(jpegFile(QStringLiteral("photo.jpg")));
    ASSERT_TRUE(raw && jpeg);
    for (const KsImageRef& image : {raw, jpeg}) {
        QString caption;
        const int mask = runSettings(image, [&](D* d) {
            // The caption is copied while the dialog is up and compared after it has closed.
            caption = d->box(D::Base)->text();
            d->box(D::Base)->setChecked(true);
            return int(KsDialog::Yes);
        });
        const bool isRaw = image == raw;
        EXPECT_EQ(caption, isRaw ? QStringLiteral("Demosaicing") : QStringLiteral("Input ICC profile"));
        // One and the same box stands for different settings groups: ticking Base gives mask 0x1
        // for the raw image and 0x2 for the JPEG.
        EXPECT_EQ(mask, isRaw ? 0x1 : 0x2);
        // Drops what is stored under the dialog's key, so that the choice for the raw image cannot
        // carry over into the run for the JPEG.
        QSettings().remove(QStringLiteral("settings_copy_dlg"));
    }

    // The noise stage on with luminance noise off; the tone stage off.
    setStages(raw, {{"NoiseReduction", true}, {"NRLumEnabled", false}, {"ToneAndContrast", false}});
    // The noise stage as a whole must be on; otherwise the "off" of the luminance box below could
    // come from the stage and not from its own switch.
    ASSERT_TRUE(enabled(raw, "KsNoiseRaster", 0));
    runSettings(raw, [](D* d) {
        EXPECT_EQ(d->box(D::ChromaNoise)->property("filter_state").toString(), QStringLiteral("on"));
        EXPECT_EQ(d->box(D::LuminanceNoise)->property("filter_state").toString(), QStringLiteral("off"));
        EXPECT_EQ(d->box(D::LuminanceNoise)->style(), KsStyleManager::instance()->altCheckboxStyle());
        // This subset follows the state of the image: the luminance box and the exposure box stay
        // clear because their switches are off, while Base and Orientation are ticked.
        choose(d, D::AllActive);
        const QList<int> boxes = checked(d);
        EXPECT_TRUE(boxes.contains(D::ChromaNoise));
        EXPECT_FALSE(boxes.contains(D::LuminanceNoise));
        EXPECT_TRUE(boxes.contains(D::Base));
        EXPECT_TRUE(boxes.contains(D::Orientation));
        EXPECT_FALSE(boxes.contains(D::Exposure));
        // A named subset replaces the earlier ticks and does not look at the state: Exposure is
        // ticked now although the tone stage is off.
        choose(d, D::Tone);
        EXPECT_EQ(checked(d), (QList<int>{D::Exposure, D::Illumination, D::ToneCurve, D::LocalContrast}));
        return int(KsDialog::Cancel);
    });

    setStages(raw, {{"NoiseReduction", true}, {"NRLumEnabled", true}});
    runSettings(raw, [](D* d) {
        EXPECT_EQ(d->box(D::LuminanceNoise)->property("filter_state").toString(), QStringLiteral("on"));
        return int(KsDialog::Cancel);
    });
}

TEST_F(KsImagePresetFlowsTest, PresetBarTriesPresetsOverTheOpeningStateOfTheImage)
{
    const KsImageRef image = openImage(dngFile(QStringLiteral("shot.dng")));
    ASSERT_TRUE(image);
    // Both stages start off, and each preset below turns on a different one, so the enabled stages
    // tell which preset is in effect.
    setStages(image, {{"Vignetting", false}, {"Crop", false}});
    addBuiltin(ksRawPresetKind, QStringLiteral("Neutral"), {{"Vignetting", true}});
    addBuiltin(ksRawPresetKind, QStringLiteral("Portrait"), {{"Crop", true}});

    KsGlobalPresetControl bar;
    bar.setImage(image);
    ASSERT_NE(bar.presetManager(), nullptr);
    EXPECT_EQ(bar.presetManager()->presetType(), ksRawPresetKind);
    QSignalSpy begins(&bar, &KsGlobalPresetControl::beginApplyPreset);
    QSignalSpy finishes(&bar, &KsGlobalPresetControl::finishApplyPreset);

    for (int answer : {int(KsDialog::Cancel), int(KsDialog::Yes)}) {
        SCOPED_TRACE(answer);
        // Each run starts from the same state; the rows, the help page and the stages are then
        // checked for both answers alike.
        setStages(image, {{"Vignetting", false}, {"Crop", false}});
        QStringList rows;
        QString help;
        KsDialog::setModalAnswer([&](QDialog* shown) {
            auto* d = qobject_cast<KsPresetDialog*>(shown);
            if (!d)
                return int(KsDialog::Cancel);
            // The rows need a laid-out list before they can be clicked, and the answer callback
            // gets a dialog that it has to show itself.
            d->show();
            for (int i = 0; i < d->presetList()->count(); ++i)
                rows << d->presetList()->item(i)->text();
            help = d->helpPage();
            clickRow(d, QStringLiteral("Neutral"));
            EXPECT_TRUE(enabled(image, "KsCropRaster", 0));
            clickRow(d, QStringLiteral("Portrait"));
            // The second try starts from the state the image had when the dialog opened, not from
            // the result of the first, so the stage that Neutral turned on is off again.
            EXPECT_FALSE(enabled(image, "KsCropRaster", 0));
            EXPECT_TRUE(enabled(image, "KsCropRaster", 2));
            return answer;
        });
        QTest::mouseClick(bar.button(), Qt::LeftButton);
        KsDialog::setModalAnswer(nullptr);
        EXPECT_EQ(rows, (QStringList{QString(15, QLatin1Char('-')), "Neutral", QString(15, QLatin1Char('-')),
                                     "Portrait"}));
        EXPECT_EQ(help, QStringLiteral("editor/global_presets.htm"));
        EXPECT_FALSE(enabled(image, "KsCropRaster", 0));
        // Only the last tried preset survives, and only with Yes. Cancel puts the opening state
        // back, in which this stage was off.
        EXPECT_EQ(enabled(image, "KsCropRaster", 2), answer == KsDialog::Yes);
    }
    // Two tries in each run, and the revert of the cancelled one.
    EXPECT_EQ(begins.count(), 5);
    EXPECT_EQ(finishes.count(), 5);
}

TEST_F(KsImagePresetFlowsTest, PresetBarSavesTheChosenGroupsAndNothingForAnEmptyChoice)
{
    const KsImageRef image = openImage(dngFile(QStringLiteral("shot.dng")));
    ASSERT_TRUE(image);
    // Both stages are on in the image, so a saved preset without "ToneAndContrast" shows that the
    // ticked groups limit what is written.
    setStages(image, {{"Crop", true}, {"ToneAndContrast", true}});
    KsGlobalPresetControl bar;
    bar.setImage(image);

    QStringList titles;
    int namePrompts = 0;
    bool checkCrop = false;
    // The callback is entered again while it runs: a click on the save button opens the settings
    // dialog inside the preset dialog's own answer, and then perhaps the name prompt. The type of
    // the dialog decides which branch plays the user.
    KsDialog::setModalAnswer([&](QDialog* shown) {
        if (auto* d = qobject_cast<KsPresetDialog*>(shown)) {
            QTest::mouseClick(d->saveButton(), Qt::LeftButton);
            // The first click saves with Crop unticked, the second with it ticked. Both open the
            // settings dialog, hence two titles, but only the second gets as far as the name
            // prompt.
            checkCrop = true;
            QTest::mouseClick(d->saveButton(), Qt::LeftButton);
            return int(KsDialog::Yes);
        }
        if (auto* d = qobject_cast<D*>(shown)) {
            titles << d->title();
            EXPECT_EQ(d->parentWidget(), bar.findChild<KsPresetDialog*>()->saveButton());
            d->box(D::Crop)->setChecked(checkCrop);
            return int(KsDialog::Yes);
        }
        // The prompt is recognised by the object name of its line edit, not by its class.
        if (auto* edit = shown->findChild<QLineEdit*>(QStringLiteral("preset_name"))) {
            ++namePrompts;
            edit->setText(QStringLiteral("Cropped"));
            return int(KsDialog::Yes);
        }
        return int(KsDialog::Cancel);
    });
    QTest::mouseClick(bar.button(), Qt::LeftButton);
    KsDialog::setModalAnswer(nullptr);

    EXPECT_EQ(titles, (QStringList{"Choose settings to include in preset", "Choose settings to include in preset"}));
    EXPECT_EQ(namePrompts, 1);
    KsRefPtr<KsPreset> saved;
    // An ASSERT, because the checks below use the preset that this call hands back.
    ASSERT_TRUE(bar.presetManager()->findPreset(QStringLiteral("Cropped"), saved));
    EXPECT_EQ(bar.presetManager()->userPresetNames(), QStringList{"Cropped"});
    EXPECT_TRUE(saved->xmp().hasProperty(kXmpNsSv, "Crop"));
    EXPECT_FALSE(saved->xmp().hasProperty(kXmpNsSv, "ToneAndContrast"));
}

} // namespace
