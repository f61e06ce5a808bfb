/*
 * Defines the two whole-image preset kinds and translates the saved-settings names anew on each
 * call, so they follow the translators installed at that moment.
 */
#include "params/KsPresetType.h"

const KsPresetType ksRawPresetKind(QStringLiteral("RawImage"), QStringLiteral("raw"), QStringLiteral("raw_preset"));
const KsPresetType ksNonRawPresetKind(QStringLiteral("NonRawImage"), QStringLiteral("cooked"),
                                      QStringLiteral("cooked_preset"));

QString ksLastSavedSettingsName()
{
    return QCoreApplication::translate("KsPresetManager", "Last saved settings");
}

QString ksLastSavedWithCropName()
{
    return QCoreApplication::translate("KsPresetManager", "Last saved with crop");
}
