/*
 * Exercises the preferences page that edits the "preset_defaults/" settings. Data makes a round
 * trip: a test writes QSettings, showPrefsPage() turns the stored values into row indexes, and
 * Apply or onPrefsPageDone() turns the rows back into settings, while Cancel just closes. Since a
 * row stands for a band or a known name, a value may come back changed, such as 60 returning as
 * 75. Settings have to be written before showPrefsPage(), and preset files have to be on disk and
 * loaded into KsPresetDatabase before the page is built.
 */
#include "editor/KsProcessingDefaultsPage.h"

#include "EditorFixture.h"
#include "params/KsPreset.h"
#include "params/KsPresetType.h"
#include "processing/stages/KsStageDefaults.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsPushButton.h"

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Adds preset files to the editor fixture. A test that uses them still has to call reload() on the
// database before it builds a page.
class DefaultsPage : public EditorFixture
{
protected:
    void addBuiltinPreset(const KsPresetType& kind, const QString& name)
    {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(name);
        preset->setKind(kind.kind());
        // The file is named after the preset and takes its extension from the kind, so a raw and a
        // non-raw preset go to files of their own kind, and a second preset of the same kind and
        // name would land on the same file.
        KsPresetDatabase::writePresetFile(*preset, path(QStringLiteral("builtin/")) + name + QLatin1Char('.')
                                                       + kind.extension());
    }
};

} // namespace

TEST_F(DefaultsPage, PresetSelectionFallsBackToTheDefaultThenTheFirst)
{
    // The flag raw selects which default name is tried once the stored name is not found:
    // "Portrait" for raw, "Neutral" for the others.
    struct Case
    {
        QStringList entries;
        QString stored;
        bool raw;
        int selected;
    };
    const QStringList raw = {QStringLiteral("Landscape"), QStringLiteral("Portrait"), QStringLiteral("Vivid")};
    const QStringList other = {QStringLiteral("Faded"), QStringLiteral("Neutral")};
    // "vivid" finds "Vivid" at index 2 because case is ignored. "Gone" is in no list, so raw falls
    // back to "Portrait" and non-raw to "Neutral", both at index 1. With "Faded" alone there is no
    // default to find either, and the first entry is taken. The last case stores the raw default
    // in a non-raw list, where it is just another unknown name.
    const Case cases[] = {
        {raw, QStringLiteral("vivid"), true, 2},    {raw, QStringLiteral("Gone"), true, 1},
        {raw, QString(), true, 1},                  {other, QStringLiteral("Gone"), false, 1},
        {{QStringLiteral("Faded")}, QStringLiteral("Gone"), false, 0}, {other, QStringLiteral("Neutral"), false, 1},
        {other, QStringLiteral("Portrait"), false, 1},
    };
    for (const Case& c : cases) {
        KsComboControl row;
        for (const QString& entry : c.entries)
            row.addItem(entry);
        // Starting at the first entry means an expected 1 or 2 can come only from the call below.
        row.setCurrentIndex(0);
        KsProcessingDefaultsPage::selectPresetOrDefault(c.stored, &row, c.raw);
        EXPECT_EQ(c.selected, row.currentIndex()) << c.stored.toStdString();
    }
}

TEST_F(DefaultsPage, ShowsStoredValuesAndStoresThemOnApply)
{
    QSettings settings;
    settings.setValue(QStringLiteral("preset_defaults/color_recovery"), 60);
    settings.setValue(QStringLiteral("preset_defaults/exposure_mode"), 3);
    // Out of range on purpose: the row for this key has no entry 9.
    settings.setValue(QStringLiteral("preset_defaults/ecomp_policy"), 9);
    settings.setValue(QStringLiteral("preset_defaults/raw_lum_nr"), true);
    settings.setValue(QStringLiteral("preset_defaults/noise_engine"), QStringLiteral("3"));

    KsProcessingDefaultsPage page;
    page.showPrefsPage();
    EXPECT_TRUE(page.isVisible());
    // 60 lies in the band 51 to 75, which is row 1.
    EXPECT_EQ(1, page.colorRecoveryRow()->currentIndex()) << "Medium";
    EXPECT_EQ(3, page.exposureModeRow()->currentIndex());
    EXPECT_EQ(0, page.compPolicyRow()->currentIndex()) << "an index out of range shows the default";
    EXPECT_EQ(1, page.rawLumNrRow()->currentIndex());
    EXPECT_EQ(0, page.jpegLumNrRow()->currentIndex());
    EXPECT_EQ(2, page.noiseEngineRow()->currentIndex());
    EXPECT_EQ(4, page.exposureModeRow()->count());
    EXPECT_EQ(QStringLiteral("Smart lighting"), page.exposureModeRow()->comboBox()->itemText(1));
    EXPECT_EQ(QStringLiteral("Reverse if negative"), page.compPolicyRow()->comboBox()->itemText(3));

    // The spy has to exist before the click, as it counts only signals emitted after its
    // construction.
    QSignalSpy closed(&page, &KsProcessingDefaultsPage::closed);
    page.applyButton()->click();
    EXPECT_EQ(1, closed.count());
    EXPECT_FALSE(page.isVisible());
    // The row is stored as the top of its band, so 60 is now 75.
    EXPECT_EQ(75, settings.value(QStringLiteral("preset_defaults/color_recovery")).toInt());
    EXPECT_EQ(3, settings.value(QStringLiteral("preset_defaults/exposure_mode")).toInt());
    // Apply stores what the row shows, so the unusable 9 is replaced by 0.
    EXPECT_EQ(0, settings.value(QStringLiteral("preset_defaults/ecomp_policy")).toInt());
    EXPECT_TRUE(settings.value(QStringLiteral("preset_defaults/raw_lum_nr")).toBool());
    // The fallback of true makes a missing key fail here; false proves that the key was written.
    EXPECT_FALSE(settings.value(QStringLiteral("preset_defaults/jpeg_lum_nr"), true).toBool());
    EXPECT_EQ(QStringLiteral("3"), settings.value(QStringLiteral("preset_defaults/noise_engine")).toString());
    for (const char* key : {"preset_defaults/raw_image", "preset_defaults/jpeg", "preset_defaults/tiff",
                            "preset_defaults/ps_filter"})
        EXPECT_TRUE(settings.contains(QLatin1String(key))) << key;

    // The stages' defaults follow at once: new images start from them.
    const KsStageDefaults defaults = ksStageDefaults();
    EXPECT_EQ(defaults.colorRecovery, 75);
    EXPECT_EQ(defaults.exposureMode, 3);
    EXPECT_EQ(defaults.exposureCompPolicy, 0);
    EXPECT_TRUE(defaults.rawLuminanceNoise);
    EXPECT_FALSE(defaults.jpegLuminanceNoise);
    EXPECT_EQ(defaults.noiseEngine, QStringLiteral("3"));
    // The stage defaults outlive the page, so they are put back; otherwise tests run later in this
    // process would start from 75 and mode 3.
    ksSetStageDefaults(KsStageDefaults());
}

TEST_F(DefaultsPage, NoiseEngineAndRecoveryMapBothWays)
{
    struct Case
    {
        QString stored;
        int row;
        QString written;
    };
    // The first three engines return unchanged. "5" is unknown: it shows as row 1 and is therefore
    // stored as "4T".
    const Case engines[] = {{QStringLiteral("4"), 0, QStringLiteral("4")},
                            {QStringLiteral("4T"), 1, QStringLiteral("4T")},
                            {QStringLiteral("3"), 2, QStringLiteral("3")},
                            {QStringLiteral("5"), 1, QStringLiteral("4T")}};
    for (const Case& c : engines) {
        QSettings().setValue(QStringLiteral("preset_defaults/noise_engine"), c.stored);
        // A new page for each case, so that the row comes from the setting just written and not
        // from the case before.
        KsProcessingDefaultsPage page;
        page.showPrefsPage();
        EXPECT_EQ(c.row, page.noiseEngineRow()->currentIndex()) << c.stored.toStdString();
        page.onPrefsPageDone();
        EXPECT_EQ(c.written, QSettings().value(QStringLiteral("preset_defaults/noise_engine")).toString());
    }
    // The columns are the stored value, the row shown and the value written back. Bands end at 50
    // and 75, inclusive: 50 is still row 0, 51 is already row 1, and 76 starts row 2.
    const int recovery[][3] = {{0, 0, 50}, {50, 0, 50}, {51, 1, 75}, {75, 1, 75}, {76, 2, 100}, {100, 2, 100}};
    for (const auto& c : recovery) {
        QSettings().setValue(QStringLiteral("preset_defaults/color_recovery"), c[0]);
        KsProcessingDefaultsPage page;
        page.showPrefsPage();
        EXPECT_EQ(c[1], page.colorRecoveryRow()->currentIndex()) << c[0];
        page.onPrefsPageDone();
        EXPECT_EQ(c[2], QSettings().value(QStringLiteral("preset_defaults/color_recovery")).toInt());
    }
}

TEST_F(DefaultsPage, CancelWritesNothing)
{
    // 7 is out of range for the four exposure modes. The row shows index 1 in its place, which
    // makes the stored and the shown value differ before anything is edited.
    QSettings().setValue(QStringLiteral("preset_defaults/exposure_mode"), 7);
    KsProcessingDefaultsPage page;
    page.showPrefsPage();
    EXPECT_EQ(1, page.exposureModeRow()->currentIndex());
    // Gives the page an edit to discard.
    page.exposureModeRow()->setCurrentIndex(2);
    QSignalSpy closed(&page, &KsProcessingDefaultsPage::closed);
    page.cancelButton()->click();
    EXPECT_EQ(1, closed.count());
    QSettings settings;
    // A single key in the whole store shows that neither opening the page nor Cancel has written
    // the other rows, and the value 7 shows that the shown default was not saved over it.
    EXPECT_EQ(QStringList{QStringLiteral("preset_defaults/exposure_mode")}, settings.allKeys());
    EXPECT_EQ(7, settings.value(QStringLiteral("preset_defaults/exposure_mode")).toInt());
}

TEST_F(DefaultsPage, PresetRowsListTheInstalledPresets)
{
    for (const char* name : {"Landscape", "Portrait", "Vivid"})
        addBuiltinPreset(ksRawPresetKind, QLatin1String(name));
    for (const char* name : {"Faded", "Neutral"})
        addBuiltinPreset(ksNonRawPresetKind, QLatin1String(name));
    // The files were written straight to disk, so the database has to read them again before the
    // page fills its rows from it.
    KsPresetDatabase::instance().reload();
    QSettings settings;
    // Stored in another case than the preset's name: the row finds "Vivid", and saving writes the
    // preset's own spelling.
    settings.setValue(QStringLiteral("preset_defaults/raw_image"), QStringLiteral("VIVID"));
    settings.setValue(QStringLiteral("preset_defaults/tiff"), QStringLiteral("Removed long ago"));
    settings.setValue(QStringLiteral("preset_defaults/ps_filter"), QStringLiteral("faded"));

    KsProcessingDefaultsPage page;
    page.showPrefsPage();
    EXPECT_EQ(QStringLiteral("Vivid"), page.rawPresetRow()->comboBox()->currentText());
    EXPECT_EQ(QStringLiteral("Neutral"), page.jpegPresetRow()->comboBox()->currentText()) << "nothing stored";
    EXPECT_EQ(QStringLiteral("Neutral"), page.tiffPresetRow()->comboBox()->currentText()) << "a preset gone";
    EXPECT_EQ(QStringLiteral("Faded"), page.psFilterPresetRow()->comboBox()->currentText());
    // findText() gives -1 for a text that is not in the list.
    EXPECT_LT(page.rawPresetRow()->comboBox()->findText(QStringLiteral("Faded")), 0) << "raw presets only";

    page.onPrefsPageDone();
    // The settings object was created before the page saved; QSettings objects on the same store
    // in one process see each other's changes at once.
    EXPECT_EQ(QStringLiteral("Vivid"), settings.value(QStringLiteral("preset_defaults/raw_image")).toString());
    EXPECT_EQ(QStringLiteral("Neutral"), settings.value(QStringLiteral("preset_defaults/tiff")).toString());
}
