/*
 * Builds a page of combo rows and moves values between them and QSettings. The rows are made once
 * in the constructor; each opening refills the preset names, selects what is stored and locks the
 * editor. Apply writes the rows back, reloads the stage defaults and closes, while Cancel just
 * closes. Presets are stored by name, colour recovery and noise engine as fixed values, and the
 * exposure rows as row indexes, so the order of those labels is part of the stored format.
 */
#include "editor/KsProcessingDefaultsPage.h"

#include "app/KsApplication.h"
#include "app/KsAppModule.h"
#include "app/KsStagePreferences.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsGlobalPresetControl.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetType.h"
#include "processing/stages/KsAutoExposure.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QSettings>

namespace {

// Read when the page opens and written by onPrefsPageDone; under a renamed key the page would show
// the fallback instead of the user's stored choice.
const char* const kRawPresetKey = "preset_defaults/raw_image";
const char* const kExposureModeKey = "preset_defaults/exposure_mode";
const char* const kCompPolicyKey = "preset_defaults/ecomp_policy";
const char* const kColorRecoveryKey = "preset_defaults/color_recovery";
const char* const kRawLumNrKey = "preset_defaults/raw_lum_nr";
const char* const kJpegPresetKey = "preset_defaults/jpeg";
const char* const kTiffPresetKey = "preset_defaults/tiff";
const char* const kPsFilterPresetKey = "preset_defaults/ps_filter";
const char* const kJpegLumNrKey = "preset_defaults/jpeg_lum_nr";
const char* const kNoiseEngineKey = "preset_defaults/noise_engine";
const int kDefaultExposureMode = 1;
const int kDefaultCompPolicy = 0;
// The stored values of the colour recovery and noise engine entries.
const int kColorRecoveryValues[] = {50, 75, 100};
// Indexed by the row of the noise engine combo, so the order must match the labels added in the
// constructor and the rows returned by engineRowFor.
const char* const kNoiseEngineValues[] = {"4", "4T", "3"};

QString presetText(const char* key, const char* fallback)
{
    return QSettings().value(QLatin1String(key), QLatin1String(fallback)).toString();
}

// The stored index, or the default when it is not one of the rows.
int storedIndex(const char* key, int fallback, int count)
{
    // Text that is no number clears ok, and then the fallback wins. With 4 rows, a stored 3 is
    // kept, while 4 or -1 gives the fallback.
    bool ok = false;
    const int index = QSettings().value(QLatin1String(key), fallback).toInt(&ok);
    return ok && index >= 0 && index < count ? index : fallback;
}

// Maps a stored number to Low, Medium or High by limits just above the values that Apply writes:
// 50 gives row 0, 75 row 1 and 100 row 2. A number in between takes the higher row, so 60 shows as
// Medium.
int recoveryRowFor(int stored)
{
    if (stored < 51)
        return 0;
    return stored < 76 ? 1 : 2;
}

// The inverse of kNoiseEngineValues. Unknown or empty text lands on row 1, the same row as the 4T
// used when nothing is stored.
int engineRowFor(const QString& stored)
{
    if (stored == QLatin1String("3"))
        return 2;
    return stored == QLatin1String("4") ? 0 : 1;
}

QStringList modeLabels()
{
    QStringList labels;
    // Row order follows the enum's numbers, and Apply stores the row index, so a mode inserted in
    // the middle would shift the meaning of settings already stored.
    for (int mode = KsAutoExposure::AsShot; mode <= KsAutoExposure::Absolute; ++mode)
        labels << KsAutoExposure::modeLabel(mode);
    return labels;
}

QStringList policyLabels()
{
    QStringList labels;
    for (int policy = KsAutoExposure::KeepCompensation; policy <= KsAutoExposure::ReverseIfNegative; ++policy)
        labels << KsAutoExposure::compPolicyLabel(policy);
    return labels;
}

} // namespace

// The preset rows get an empty entry list here and are filled by showPrefsPage, so the page shows
// no stored values before that has run.
KsProcessingDefaultsPage::KsProcessingDefaultsPage(QWidget* parent)
    : KsVPaneGroup(parent)
{
    auto* pane = new KsVPane;
    pane->setObjectName(QStringLiteral("prefs_pane"));
    pane->boxLayout()->setContentsMargins(ksScaled(4), ksScaled(4), ksScaled(4), ksScaled(4));
    pane->boxLayout()->setSpacing(ksScaled(4));
    const QStringList offOn = {tr("Off"), tr("On")};

    addTitle(pane, tr("Defaults for RAW files"));
    m_rawPreset = addRow(pane, tr("Default settings"), {}, 8);
    m_exposureMode = addRow(pane, tr("Exposure"), modeLabels(), 0);
    m_compPolicy = addRow(pane, tr("Exp. comp."), policyLabels(), 0);
    m_colorRecovery = addRow(pane, tr("Color highlight recov."), {tr("Low"), tr("Medium"), tr("High")}, 0);
    m_rawLumNr = addRow(pane, tr("Lum. noise reduction"), offOn, 8);
    addTitle(pane, tr("Defaults for other images"));
    m_jpegPreset = addRow(pane, tr("Unprocessed JPEG"), {}, 0);
    m_tiffPreset = addRow(pane, tr("Unprocessed TIFF"), {}, 0);
    m_psFilterPreset = addRow(pane, tr("Photoshop filter plug-in"), {}, 8);
    m_jpegLumNr = addRow(pane, tr("Lum. noise reduction"), offOn, 8);
    addTitle(pane, tr("Other defaults"));
    m_noiseEngine =
        addRow(pane, tr("Noise engine"), {tr("Hushwell 4"), tr("Hushwell 4 Turbo"), tr("Hushwell 3")}, 8);

    m_help = new KsPushButton(tr("Help"));
    m_cancel = new KsPushButton(tr("Cancel"));
    m_apply = new KsPushButton(tr("Apply"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    pane->addLayout(buttons);
    pane->addStretch();
    addWidget(pane);

    setFocusPolicy(Qt::ClickFocus);
    connect(m_help, &QPushButton::clicked, this, &KsProcessingDefaultsPage::showPrefsHelp);
    connect(m_cancel, &QPushButton::clicked, this, &KsProcessingDefaultsPage::onPrefsPageCancelled);
    connect(m_apply, &QPushButton::clicked, this, &KsProcessingDefaultsPage::onPrefsPageDone);
}

KsProcessingDefaultsPage::~KsProcessingDefaultsPage() = default;

void KsProcessingDefaultsPage::addTitle(QWidget* pane, const QString& title)
{
    auto* section = new KsSectionTitle(title);
    section->setFixedHeight(ksScaled(32));
    static_cast<KsVPane*>(pane)->addWidget(section);
    static_cast<KsVPane*>(pane)->addSpacing(ksScaled(8));
}

// The pane must really be a KsVPane, since the casts here and in addTitle are unchecked. A gap of
// 0 adds no spacing below the row.
KsComboControl* KsProcessingDefaultsPage::addRow(QWidget* pane, const QString& label, const QStringList& entries,
                                                 int gap)
{
    auto* row = new KsComboControl(label, QString());
    // The page's own "Apply" and "Cancel" stand for the row menu's reset.
    row->setMenuButtonVisible(false);
    row->comboBox()->setFixedWidth(ksScaled(125));
    row->comboBox()->setMaxVisibleItems(25);
    for (const QString& entry : entries)
        row->addItem(entry);
    static_cast<KsVPane*>(pane)->addWidget(row);
    if (gap > 0)
        static_cast<KsVPane*>(pane)->addSpacing(ksScaled(gap));
    return row;
}

void KsProcessingDefaultsPage::fillPresetRows()
{
    // Managers that only list names, made for this fill.
    KsPresetManager raw(ksRawPresetKind);
    KsPresetManager nonRaw(ksNonRawPresetKind);
    KsGlobalPresetControl::fillPresetCombo(m_rawPreset->comboBox(), &raw, false);
    for (KsComboControl* row : {m_jpegPreset, m_tiffPreset, m_psFilterPreset})
        KsGlobalPresetControl::fillPresetCombo(row->comboBox(), &nonRaw, false);
}

void KsProcessingDefaultsPage::selectPresetOrDefault(const QString& name, KsComboControl* row, bool raw)
{
    KsComboBox* combo = row->comboBox();
    // An empty name skips the search and goes straight to the default preset.
    int index = name.isEmpty() ? -1 : combo->findText(name, false);
    if (index < 0)
        index = combo->findText(raw ? QStringLiteral("Portrait") : QStringLiteral("Neutral"), false);
    row->setCurrentIndex(index < 0 ? 0 : index);
}

void KsProcessingDefaultsPage::loadStageDefaults()
{
    QSettings settings;
    m_exposureMode->setCurrentIndex(storedIndex(kExposureModeKey, kDefaultExposureMode, m_exposureMode->count()));
    m_compPolicy->setCurrentIndex(storedIndex(kCompPolicyKey, kDefaultCompPolicy, m_compPolicy->count()));
    // A missing entry counts as 100 and selects High; text that is no number converts to 0 and
    // selects Low.
    m_colorRecovery->setCurrentIndex(recoveryRowFor(settings.value(QLatin1String(kColorRecoveryKey), 100).toInt()));
    m_rawLumNr->setCurrentIndex(settings.value(QLatin1String(kRawLumNrKey), false).toBool() ? 1 : 0);
    m_jpegLumNr->setCurrentIndex(settings.value(QLatin1String(kJpegLumNrKey), false).toBool() ? 1 : 0);
    m_noiseEngine->setCurrentIndex(
        engineRowFor(settings.value(QLatin1String(kNoiseEngineKey), QStringLiteral("4T")).toString()));
}

// Filling has to come before selecting, because a preset is found by searching the combo's
// entries; a stored preset that has since been removed then falls back to the default. The lock
// taken at the end is released in close().
void KsProcessingDefaultsPage::showPrefsPage()
{
    fillPresetRows();
    selectPresetOrDefault(presetText(kRawPresetKey, "Portrait"), m_rawPreset, true);
    selectPresetOrDefault(presetText(kJpegPresetKey, "Neutral"), m_jpegPreset, false);
    selectPresetOrDefault(presetText(kTiffPresetKey, "Neutral"), m_tiffPreset, false);
    selectPresetOrDefault(presetText(kPsFilterPresetKey, "Neutral"), m_psFilterPreset, false);
    // Nothing is written here: "Cancel" must leave the store as it was.
    loadStageDefaults();
    show();
    lockEditor(true);
}

// Writes the rows whether changed or not, so a default shown in place of a missing preset becomes
// the stored choice. The stage defaults are reloaded only after the last write, so that they can
// pick up the new values.
void KsProcessingDefaultsPage::onPrefsPageDone()
{
    QSettings settings;
    settings.setValue(QLatin1String(kRawPresetKey), m_rawPreset->comboBox()->currentText());
    settings.setValue(QLatin1String(kExposureModeKey), m_exposureMode->currentIndex());
    settings.setValue(QLatin1String(kCompPolicyKey), m_compPolicy->currentIndex());
    // A combo without a selection reports -1; the clamp turns that into row 0 and keeps the array
    // access in range.
    settings.setValue(QLatin1String(kColorRecoveryKey), kColorRecoveryValues[qBound(0, m_colorRecovery->currentIndex(), 2)]);
    settings.setValue(QLatin1String(kRawLumNrKey), m_rawLumNr->currentIndex() != 0);
    settings.setValue(QLatin1String(kJpegPresetKey), m_jpegPreset->comboBox()->currentText());
    settings.setValue(QLatin1String(kTiffPresetKey), m_tiffPreset->comboBox()->currentText());
    settings.setValue(QLatin1String(kPsFilterPresetKey), m_psFilterPreset->comboBox()->currentText());
    settings.setValue(QLatin1String(kJpegLumNrKey), m_jpegLumNr->currentIndex() != 0);
    settings.setValue(QLatin1String(kNoiseEngineKey),
                      QLatin1String(kNoiseEngineValues[qBound(0, m_noiseEngine->currentIndex(), 2)]));
    // Images opened from now on start from the new defaults.
    ksLoadStageDefaults();
    close();
}

// Nothing has to be undone: edits live only in the combos, and the next showPrefsPage sets them
// from the store again.
void KsProcessingDefaultsPage::onPrefsPageCancelled()
{
    close();
}

void KsProcessingDefaultsPage::showPrefsHelp()
{
    KsHelpBrowser::showPage(QStringLiteral("editor/settings_defaults.htm"));
}

// The shared end of Apply and Cancel. The editor is unlocked before closed() is emitted, so a
// directly connected receiver already finds it unlocked.
void KsProcessingDefaultsPage::close()
{
    lockEditor(false);
    hide();
    emit closed();
}

// The editor module locks its surroundings while the page is open; it is
// reached by name, so the page needs nothing of the module's class.
void KsProcessingDefaultsPage::lockEditor(bool locked)
{
    KsApplication* app = KsApplication::instance();
    KsAppModule* module = app ? app->findModule(QStringLiteral("EditorModuleID")) : nullptr;
    // The method is looked up first because invoking a missing one makes Qt print a warning. The
    // direct connection runs setLocked before this call returns. Without an application or module
    // nothing happens.
    if (module && module->metaObject()->indexOfMethod("setLocked(bool)") >= 0)
        QMetaObject::invokeMethod(module, "setLocked", Qt::DirectConnection, Q_ARG(bool, locked));
}
