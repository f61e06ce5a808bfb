#include "app/KsStagePreferences.h"

#include "processing/stages/KsStageDefaults.h"

#include <QSettings>

void ksLoadStageDefaults()
{
    const QSettings store;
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
    ksSetStageDefaults(d);
}
