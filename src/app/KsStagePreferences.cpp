/*
 * Fills the stage defaults record from the settings store, then installs an observer that writes
 * later editing changes back. The crop, tone_raster and guide values travel both ways, so their
 * keys must be spelled alike in both functions. The preset_defaults values are only read here; the
 * observer does not write them.
 */
#include "app/KsStagePreferences.h"

#include "processing/stages/KsStageDefaults.h"

#include <QSettings>

namespace {

// What the stages' editing changed goes back to the settings store.
void storeEditingState(const KsStageDefaults& before, const KsStageDefaults& after)
{
    QSettings store;
    // Writes just the values that differ: a crop mode going from 0 to 2 touches editor/crop_mode
    // alone. A key never changed stays absent from the store, so the next load still takes its
    // fallback from KsStageDefaults.
    auto keep = [&](const char* key, auto old, auto now) {
        if (old != now)
            store.setValue(QLatin1String(key), now);
    };
    keep("editor/crop_mode", before.cropMode, after.cropMode);
    keep("editor/crop_mode_width", before.cropModeWidth, after.cropModeWidth);
    keep("editor/crop_mode_height", before.cropModeHeight, after.cropModeHeight);
    keep("tone_raster/show_clipping", before.showClipping, after.showClipping);
    keep("tone_raster/auto_highlights", before.autoHighlights, after.autoHighlights);
    keep("tone_raster/illum_alt_state", before.preserveBrightness, after.preserveBrightness);
    keep("editor/show_vig_guides", before.showVignettingGuides, after.showVignettingGuides);
    keep("editor/show_grid", before.showGrid, after.showGrid);
}

} // namespace

void ksLoadStageDefaults()
{
    const QSettings store;
    // A default-constructed record supplies the fallbacks, so the default values are kept in
    // KsStageDefaults and not repeated here.
    const KsStageDefaults fallback;
    KsStageDefaults d;
    d.noiseEngine = store.value(QStringLiteral("preset_defaults/noise_engine"), fallback.noiseEngine).toString();
    d.rawLuminanceNoise =
        store.value(QStringLiteral("preset_defaults/raw_lum_nr"), fallback.rawLuminanceNoise).toBool();
    d.jpegLuminanceNoise =
        store.value(QStringLiteral("preset_defaults/jpeg_lum_nr"), fallback.jpegLuminanceNoise).toBool();
    d.exposureMode = store.value(QStringLiteral("preset_defaults/exposure_mode"), fallback.exposureMode).toInt();
    d.exposureCompPolicy =
        store.value(QStringLiteral("preset_defaults/ecomp_policy"), fallback.exposureCompPolicy).toInt();
    d.colorRecovery = store.value(QStringLiteral("preset_defaults/color_recovery"), fallback.colorRecovery).toInt();
    d.cropMode = store.value(QStringLiteral("editor/crop_mode"), fallback.cropMode).toInt();
    d.cropModeWidth = store.value(QStringLiteral("editor/crop_mode_width"), fallback.cropModeWidth).toInt();
    d.cropModeHeight = store.value(QStringLiteral("editor/crop_mode_height"), fallback.cropModeHeight).toInt();
    d.showClipping = store.value(QStringLiteral("tone_raster/show_clipping"), fallback.showClipping).toBool();
    d.autoHighlights = store.value(QStringLiteral("tone_raster/auto_highlights"), fallback.autoHighlights).toBool();
    d.preserveBrightness =
        store.value(QStringLiteral("tone_raster/illum_alt_state"), fallback.preserveBrightness).toBool();
    d.showVignettingGuides =
        store.value(QStringLiteral("editor/show_vig_guides"), fallback.showVignettingGuides).toBool();
    d.showGrid = store.value(QStringLiteral("editor/show_grid"), fallback.showGrid).toBool();
    ksSetStageDefaults(d);
    // Installed after the record is set, so that the first load cannot itself reach
    // storeEditingState and write the loaded values back as changes.
    ksSetStageDefaultsObserver(storeEditingState);
}
