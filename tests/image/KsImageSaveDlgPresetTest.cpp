/*
 * Checks how the save dialog turns its form into a preset and back, and how its preset list
 * follows edits, additions and removals. The fixture points the preset database at temporary user
 * and builtin folders, then fills a dialog's lists by hand so that a test can select entries
 * without showing the form. Prompts and message boxes raised by the preset buttons are answered by
 * a handler installed through KsDialog::setModalAnswer. That handler, the database folders and
 * QSettings are shared by the whole process, so they are set up and put back around the tests.
 */
#include "widgets/WidgetTestApp.h"

#include "image/dialogs/KsImageSaveDlg.h"
#include "image/dialogs/KsImageSaveDlgSerializer.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "params/KsPresetDatabase.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPresetManagerDialogs.h"
#include "widgets/KsPushButton.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The using declarations make inherited members public, so the tests drive the real controls and
// their signals.
class PresetDialog : public KsImageSaveDlg
{
public:
    using KsImageSaveDlg::loadPresets;
    using KsImageSaveDlg::m_addPreset;
    using KsImageSaveDlg::m_bitDepth;
    using KsImageSaveDlg::m_colorSpace;
    using KsImageSaveDlg::m_compression;
    using KsImageSaveDlg::m_copyMakernote;
    using KsImageSaveDlg::m_embedProfile;
    using KsImageSaveDlg::m_embedSettings;
    using KsImageSaveDlg::m_fileName;
    using KsImageSaveDlg::m_folder;
    using KsImageSaveDlg::m_format;
    using KsImageSaveDlg::m_metadata;
    using KsImageSaveDlg::m_preset;
    using KsImageSaveDlg::m_project;
    using KsImageSaveDlg::m_quality;
    using KsImageSaveDlg::m_removePreset;
    using KsImageSaveDlg::m_resolution;
    using KsImageSaveDlg::m_seqStart;
    using KsImageSaveDlg::m_size;
    using KsImageSaveDlg::m_subfolder;
    using KsImageSaveDlg::m_unit;
    using KsImageSaveDlg::setRunContext;
};

// The form's state as the tests compare it.
QStringList formState(PresetDialog* d)
{
    // Position decides the comparison, so both sides must come from this function. The colour
    // space is taken by text and the other lists by index; check boxes become "0" or "1". The unit
    // list is left out.
    return {d->m_folder->lineEdit()->text(),
            d->m_subfolder->lineEdit()->text(),
            d->m_fileName->lineEdit()->text(),
            d->m_project->text(),
            d->m_seqStart->text(),
            QString::number(d->m_format->currentIndex()),
            QString::number(d->m_size->currentIndex()),
            d->m_resolution->text(),
            QString::number(d->m_quality->currentIndex()),
            QString::number(d->m_bitDepth->currentIndex()),
            QString::number(d->m_compression->currentIndex()),
            d->m_colorSpace->currentText(),
            QString::number(d->m_embedProfile->isChecked()),
            QString::number(d->m_metadata->currentIndex()),
            QString::number(d->m_embedSettings->isChecked()),
            QString::number(d->m_copyMakernote->isChecked())};
}

// Answers the name prompt with the next name and boxes with the next button.
struct Talk
{
    // Names are taken from the front, one for each prompt.
    QStringList names;
    // Messages of the boxes answered so far, in the order they appeared.
    QStringList shown;

    int operator()(QDialog* d)
    {
        // The name prompt is recognised by the object name of its edit field. With no names left
        // the field is emptied and Cancel is pressed, so an unexpected prompt still ends.
        if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("preset_name"))) {
            edit->setText(names.isEmpty() ? QString() : names.takeFirst());
            buttonNamed(d, edit->text().isEmpty() ? QStringLiteral("Cancel") : QStringLiteral("OK"))->click();
        } else if (auto* box = qobject_cast<KsMessageBox*>(d)) {
            shown << box->message();
            // Yes is preferred, and a box without it gets OK. There is no way to answer No here.
            QAbstractButton* b = buttonNamed(d, QStringLiteral("Yes"));
            (b ? b : buttonNamed(d, QStringLiteral("OK")))->click();
        }
        // The click has already closed the dialog or left it open, so its own result is passed on.
        return d->result();
    }
};

class KsImageSaveDlgPresetTest : public ::testing::Test
{
protected:
    // The toolkit is started once for the suite, since the tests read and write XMP packets, and
    // TearDownTestSuite ends it.
    static void SetUpTestSuite()
    {
        widgetTestApp();
        initXmpToolkit();
    }
    static void TearDownTestSuite() { terminateXmpToolkit(); }
    void SetUp() override
    {
        // Values stored by an earlier test would otherwise steer the dialog.
        QSettings().clear();
        KsPresetManagerDialogs::install();
        QDir().mkpath(tmp.path() + QStringLiteral("/builtin"));
        // Both folders must be set before reload(), and reload() must run before the dialog is
        // built, so that the list shows presets from the temporary folders alone.
        KsPresetDatabase::setUserFolder(tmp.path() + QStringLiteral("/user"));
        KsPresetDatabase::setBuiltinFolder(tmp.path() + QStringLiteral("/builtin"));
        KsPresetDatabase::instance().reload();
        dlg = std::make_unique<PresetDialog>();
        KsOutputSettings s;
        s.path = tmp.path() + QStringLiteral("/IMG_1.CR2");
        // The size list is labelled from these numbers: a quarter of 6000 x 4000 is the "1500 x
        // 1000" that a test looks for.
        s.width = 6000;
        s.height = 4000;
        dlg->setRunContext(QStringLiteral("image_save_dlg"), 0, s);
        dlg->m_folder->addItem(QStringLiteral("Save to original folder"));
        dlg->m_folder->addItem(QString());
        // The lists need entries before fillForm() runs, because setCurrentIndex() on an empty
        // combo box selects nothing.
        dlg->fillSizeCombo(s);
        dlg->fillQualityCombo(95);
        dlg->fillProfileCombo(KsColorProfileRef());
    }
    void TearDown() override
    {
        // The dialog goes first, while the database still has the folders it was built with. The
        // folders are then cleared because the database outlives this fixture and the temporary
        // directory does not.
        dlg.reset();
        KsDialog::setModalAnswer(nullptr);
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
        KsPresetDatabase::instance().reload();
    }
    // The values differ from the ones the round-trip test sets afterwards, field by field, so a
    // property that is not restored shows up in formState().
    void fillForm()
    {
        dlg->setFolder(QStringLiteral("/data/renders"));
        dlg->m_subfolder->setEditText(QStringLiteral("web"));
        dlg->m_fileName->setEditText(QStringLiteral("{Project}_{Seq4}"));
        dlg->m_project->setText(QStringLiteral("Trip"));
        dlg->m_seqStart->setText(QStringLiteral("12"));
        dlg->m_format->setCurrentIndex(6);
        dlg->m_size->setCurrentIndex(3);
        dlg->m_resolution->setText(QStringLiteral("300"));
        dlg->m_quality->setCurrentIndex(2);
        dlg->m_bitDepth->setCurrentIndex(1);
        dlg->m_compression->setCurrentIndex(2);
        // The entry is looked up by its description, so its place in the list does not matter.
        dlg->m_colorSpace->setCurrentIndex(dlg->m_colorSpace->findText(KsColorProfile::sRGB()->description()));
        dlg->m_embedProfile->setChecked(true);
        dlg->m_metadata->setCurrentIndex(2);
        dlg->m_embedSettings->setChecked(false);
        dlg->m_copyMakernote->setChecked(true);
    }
    // Saves the form as a user preset of the name and reloads the list.
    void savePreset(const QString& name)
    {
        Talk talk;
        talk.names = QStringList{name};
        // std::ref keeps the handler working on this local object instead of a copy. It has to be
        // removed again before the function returns, or it would refer to a dead object.
        KsDialog::setModalAnswer(std::ref(talk));
        dlg->m_addPreset->click();
        KsDialog::setModalAnswer(nullptr);
    }

    QTemporaryDir tmp;
    std::unique_ptr<PresetDialog> dlg;
};

} // namespace

TEST_F(KsImageSaveDlgPresetTest, KindAndSixteenProperties)
{
    const KsPresetType kind = ksRenderDialogPresetKind();
    EXPECT_EQ(kind.kind(), QStringLiteral("RenderDialog"));
    EXPECT_EQ(kind.shortName(), QStringLiteral("render_dlg"));
    EXPECT_EQ(kind.extension(), QStringLiteral("render_preset"));

    fillForm();
    KsXMP xmp;
    dlg->serializeToXmp(xmp);
    QString folder;
    int size = -1;
    EXPECT_TRUE(xmp.getString(kXmpNsSv, "RenderFolder", folder));
    // The folder is stored with a space in front and a slash behind: "/data/renders" becomes "
    // /data/renders/".
    EXPECT_EQ(folder, QStringLiteral(" /data/renders/"));
    EXPECT_TRUE(xmp.getInt(kXmpNsSv, "RenderSize", size));
    EXPECT_EQ(size, 3);
    // Taken before the form is overwritten below; the packet must bring back precisely this state.
    const QStringList saved = formState(dlg.get());

    // From here on the fields are moved off their saved values, so that applyXmp() has something
    // to restore in each of the sixteen.
    dlg->m_folder->setCurrentIndex(0);
    dlg->m_subfolder->setEditText(QString());
    dlg->m_fileName->setEditText(QStringLiteral("x"));
    dlg->m_project->clear();
    dlg->m_seqStart->clear();
    dlg->m_format->setCurrentIndex(0);
    dlg->m_size->setCurrentIndex(0);
    dlg->m_resolution->setText(QStringLiteral("72"));
    dlg->m_quality->setCurrentIndex(0);
    dlg->m_bitDepth->setCurrentIndex(0);
    dlg->m_compression->setCurrentIndex(0);
    dlg->m_colorSpace->setCurrentIndex(0);
    dlg->m_embedProfile->setChecked(false);
    dlg->m_metadata->setCurrentIndex(3);
    dlg->m_embedSettings->setChecked(true);
    dlg->m_copyMakernote->setChecked(false);
    dlg->applyXmp(xmp);
    EXPECT_EQ(formState(dlg.get()), saved);

    // Without "RenderFolder" the first entry is selected.
    KsXMP noFolder;
    // Only the size is given. The folder falls back to its first entry, while the subfolder,
    // equally absent from the packet, keeps the "web" it had.
    noFolder.setInt(kXmpNsSv, "RenderSize", 2);
    dlg->applyXmp(noFolder);
    EXPECT_EQ(dlg->m_folder->currentIndex(), 0);
    EXPECT_EQ(dlg->m_size->currentText(), QStringLiteral("1:4  (1500 x 1000)"));
    EXPECT_EQ(dlg->m_subfolder->lineEdit()->text(), QStringLiteral("web"));

    // An index the list lacks leaves the last entry selected.
    KsXMP tooLarge;
    tooLarge.setInt(kXmpNsSv, "RenderSize", 9);
    // A negative index goes the other way: -4 selects the first entry, where 9 ends at the last.
    tooLarge.setInt(kXmpNsSv, "RenderQuality", -4);
    dlg->applyXmp(tooLarge);
    EXPECT_EQ(dlg->m_size->currentIndex(), dlg->m_size->count() - 1);
    EXPECT_EQ(dlg->m_quality->currentIndex(), 0);
}

TEST_F(KsImageSaveDlgPresetTest, AddSelectAndMarkChangedByHand)
{
    fillForm();
    savePreset(QStringLiteral("Web out"));
    // Saving selects the new preset, which in turn enables the remove button.
    EXPECT_EQ(dlg->m_preset->currentText(), QStringLiteral("Web out"));
    EXPECT_TRUE(dlg->m_removePreset->isEnabled());
    EXPECT_EQ(dlg->m_preset->itemText(0), QStringLiteral(" "));
    // The headings are entries too but cannot be chosen. With no builtin present the two headings
    // follow each other at 1 and 2, and user presets come after them.
    EXPECT_FALSE(dlg->m_preset->isItemEnabled(1));
    EXPECT_EQ(dlg->m_preset->itemText(1), QStringLiteral("----- Builtins -----"));
    EXPECT_EQ(dlg->m_preset->itemText(2), QStringLiteral("----- Custom -----"));

    // The new values differ from those of fillForm(), because a combo box or check box set to the
    // value it already has emits no change signal.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"folder", [&] { dlg->m_folder->setCurrentIndex(0); }},
        {"subfolder", [&] { dlg->m_subfolder->setEditText(QStringLiteral("print")); }},
        {"file name", [&] { dlg->m_fileName->setEditText(QStringLiteral("{FileName}")); }},
        {"project", [&] { dlg->m_project->setText(QStringLiteral("Other")); }},
        {"format", [&] { dlg->m_format->setCurrentIndex(1); }},
        {"size", [&] { dlg->m_size->setCurrentIndex(0); }},
        {"colour space", [&] { dlg->m_colorSpace->setCurrentIndex(0); }},
        {"compression", [&] { dlg->m_compression->setCurrentIndex(0); }},
        {"bit depth", [&] { dlg->m_bitDepth->setCurrentIndex(2); }},
        {"metadata", [&] { dlg->m_metadata->setCurrentIndex(3); }},
        {"unit", [&] { dlg->m_unit->setCurrentIndex(2); }},
        {"embed profile", [&] { dlg->m_embedProfile->setChecked(false); }},
    };
    for (const auto& [what, change] : changes) {
        // The previous change moved the selection to entry 0, so selecting the preset again
        // restores the form and gives the next change a fresh start.
        dlg->m_preset->setCurrentIndex(dlg->m_preset->findText(QStringLiteral("Web out")));
        EXPECT_EQ(dlg->m_preset->currentText(), QStringLiteral("Web out")) << what;
        // The resolution field alone leaves the preset shown.
        dlg->m_resolution->setText(QStringLiteral("123"));
        EXPECT_EQ(dlg->m_preset->currentText(), QStringLiteral("Web out")) << what;
        change();
        // An edit by hand leaves no preset selected: entry 0 takes the starred name as a reminder,
        // and with nothing to remove the button is disabled.
        EXPECT_EQ(dlg->m_preset->currentIndex(), 0) << what;
        EXPECT_EQ(dlg->m_preset->itemText(0), QStringLiteral("*Web out")) << what;
        EXPECT_FALSE(dlg->m_removePreset->isEnabled()) << what;
    }

    // Choosing the preset applies it.
    dlg->m_preset->setCurrentIndex(dlg->m_preset->findText(QStringLiteral("Web out")));
    EXPECT_EQ(dlg->m_fileName->lineEdit()->text(), QStringLiteral("{Project}_{Seq4}"));
    EXPECT_EQ(dlg->m_format->currentIndex(), 6);

    // A run refilling the form marks nothing as changed by hand.
    dlg->loadPresets();
    dlg->m_preset->setCurrentIndex(dlg->m_preset->findText(QStringLiteral("Web out")));
    KsOutputSettings settings;
    settings.path = tmp.path() + QStringLiteral("/IMG_1.CR2");
    // No modal answer is installed here, so the run has to be accepted by itself. It refills the
    // controls, and entry 0 must stay blank rather than read "*Web out".
    EXPECT_TRUE(dlg->runDialog(nullptr, settings, QStringLiteral("render_config_dlg"), 3));
    EXPECT_EQ(dlg->m_preset->itemText(0), QStringLiteral(" "));
}

TEST_F(KsImageSaveDlgPresetTest, RemovingABuiltinIsRefusedAndItComesBack)
{
    KsRefPtr<KsPreset> builtin = KsPreset::create();
    builtin->setName(QStringLiteral("Studio"));
    builtin->setKind(QStringLiteral("RenderDialog"));
    // The file is written straight into the builtin folder. Its contents reach the list in two
    // steps: reload() reads the folder into the database, then loadPresets() refills the combo
    // box.
    KsPresetDatabase::writePresetFile(*builtin, tmp.path() + QStringLiteral("/builtin/Studio.render_preset"));
    KsPresetDatabase::instance().reload();
    dlg->loadPresets();
    // Entry 0 is the blank and entry 1 the builtin heading, so the first builtin stands at 2. The
    // lines below select by that index, hence the ASSERT.
    ASSERT_EQ(dlg->m_preset->itemText(2), QStringLiteral("Studio"));
    dlg->m_preset->setCurrentIndex(2);
    EXPECT_FALSE(dlg->m_removePreset->isEnabled());

    Talk talk;
    KsDialog::setModalAnswer(std::ref(talk));
    // click() does nothing on a disabled button, so it is enabled by force to reach the refusal
    // behind it.
    dlg->m_removePreset->setEnabled(true);
    dlg->m_removePreset->click();
    KsDialog::setModalAnswer(nullptr);
    EXPECT_EQ(talk.shown, QStringList({"<p>Builtin presets cannot be removed.</p>"}));
    // The entry leaves the list although the removal was refused. The preset itself is still in
    // the database, and the next loadPresets() brings it back to position 2.
    EXPECT_EQ(dlg->m_preset->findText(QStringLiteral("Studio")), -1);
    EXPECT_EQ(dlg->m_preset->currentIndex(), 0);
    dlg->loadPresets();
    EXPECT_EQ(dlg->m_preset->findText(QStringLiteral("Studio")), 2);

    // A user preset goes after confirmation.
    savePreset(QStringLiteral("Mine"));
    // A fresh object drops the message recorded above. The handler is installed again because
    // savePreset() cleared it.
    talk = Talk();
    KsDialog::setModalAnswer(std::ref(talk));
    dlg->m_removePreset->click();
    KsDialog::setModalAnswer(nullptr);
    EXPECT_EQ(talk.shown, QStringList({"<p>Remove preset 'Mine'?</p>"}));
    // Refilling the list shows that the preset is gone from the database and not just from the
    // combo box, where a refused builtin would reappear.
    dlg->loadPresets();
    EXPECT_EQ(dlg->m_preset->findText(QStringLiteral("Mine")), -1);
}
