#include "processing/stages/KsStageTable.h"

#include "processing/stages/KsBWRaster.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "processing/stages/KsColorToneRaster.h"
#include "processing/stages/KsCropRaster.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/KsPackedRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "raster/KsRasterRegistration.h"

#include <QCoreApplication>

namespace
{
template <class T>
void registerClass()
{
    ksRegisterRaster<T>();
}

using G = KsSettingsGroup;

#define KS_EDITOR_TITLE(text) QT_TRANSLATE_NOOP("KsEditBrowser", text)

const KsStageRow kRows[] = {
    {"PackedRaster", "KsPackedRaster", 0, false, true, true, G::InputProfile, &KsPackedRaster::copySettings,
     &registerClass<KsPackedRaster>, "PackedRaster", KS_EDITOR_TITLE("Set color profile for %1"),
     KS_EDITOR_TITLE("Set ICC profile for JPEG/TIFF"), false, "editor/assign_icc_profile.htm", 0, true, false, false,
     false, false, false},
    {"RGGBConverter", "KsRGGBConverter", 0, true, false, true, G::Demosaic, &KsRGGBConverter::copySettings,
     &registerClass<KsRGGBConverter>, "RGGBConverter", KS_EDITOR_TITLE("Demosaic %1 file"),
     KS_EDITOR_TITLE("Demosaic raw file"), false, "editor/demosaicing.htm", 1, true, false, false, false, false, true},
    {"PSFilterRaster", "KsPSFilterRaster", 0, false, true, true, KsSettingsGroups(), nullptr, nullptr,
     "PSFilterRaster", KS_EDITOR_TITLE("Photoshop filter options"), KS_EDITOR_TITLE("Photoshop filter options"),
     false, "", 2, true, false, false, false, false, false},
    {"RawCA", "KsRGGBConverter", 1, true, false, false, G::ChromaticAberration, &KsRGGBConverter::copySettings,
     &registerClass<KsRGGBConverter>, "RawCA", KS_EDITOR_TITLE("Chromatic aberration"),
     KS_EDITOR_TITLE("Raw chromatic aberration"), true, "editor/chromatic_aberration.htm", 9, true, false, false,
     false, false, true},
    {"ColorCorrection", "KsColorCorrectionRaster", 0, true, true, false, G::ColorCorrection | G::ColorRecovery,
     &KsColorCorrectionRaster::copySettingsGroups, &registerClass<KsColorCorrectionRaster>, "ColorCorrection",
     KS_EDITOR_TITLE("Color correction"), "", true, "editor/color_correction.htm", 3, true, false, false, false, true,
     false},
    {"PlainCA", "KsColorCorrectionRaster", 1, true, true, false, G::ChromaticAberration,
     &KsColorCorrectionRaster::copySettingsGroups, &registerClass<KsColorCorrectionRaster>, "NonRawCA",
     KS_EDITOR_TITLE("Chromatic aberration"), KS_EDITOR_TITLE("Non-raw chromatic aberration"), true,
     "editor/chromatic_aberration.htm", 10, true, false, false, false, false, false},
    {"NoiseReduction", "KsNoiseRaster", 0, true, true, false, G::LuminanceNoise | G::ChromaNoise,
     &KsNoiseRaster::copySettingsGroups, &registerClass<KsNoiseRaster>, "NoiseReduction", KS_EDITOR_TITLE("Hushwell"),
     "", true, "editor/noise_reduction.htm", 7, true, false, false, false, true, false},
    {"Sharpening", "KsNoiseRaster", 1, true, true, false, G::Sharpening, &KsNoiseRaster::copySettingsGroups,
     &registerClass<KsNoiseRaster>, "Sharpening", KS_EDITOR_TITLE("Sharpening"), "", true, "editor/sharpening.htm", 8,
     true, false, false, false, true, false},
    {"BlackAndWhite", "KsBWRaster", 0, true, true, false, G::BWFilter | G::BWToning, &KsBWRaster::copySettings,
     &registerClass<KsBWRaster>, "BlackAndWhite", KS_EDITOR_TITLE("Black and white"), "", true,
     "editor/black_and_white.htm", 6, true, false, false, false, false, false},
    {"ToneAndContrast", "KsColorToneRaster", 0, true, true, false,
     G::Exposure | G::Illumination | G::ToneCurve | G::LocalContrast, &KsColorToneRaster::copyToneColorGroups,
     &registerClass<KsColorToneRaster>, "ToneCurve", KS_EDITOR_TITLE("Exposure and detail"), "", true,
     "editor/exposure_and_tone.htm", 4, true, false, true, false, true, false},
    {"ColorEnhancement", "KsColorToneRaster", 1, true, true, false, G::ColorEnhancement,
     &KsColorToneRaster::copyToneColorGroups, &registerClass<KsColorToneRaster>, "ColorEnhancement",
     KS_EDITOR_TITLE("Color enhancement"), "", true, "editor/color_enhancement.htm", 5, true, false, true, false,
     false, false},
    {"Vignetting", "KsCropRaster", 0, true, true, false, G::Vignetting, &KsCropRaster::copySettingsGroups,
     &registerClass<KsCropRaster>, "Vignetting", KS_EDITOR_TITLE("Vignetting"), "", true, "editor/vignetting.htm", 11,
     true, true, false, false, false, false},
    {"DistortionAndGeometry", "KsCropRaster", 1, true, true, false, G::LensDistortion | G::Perspective | G::Rotation,
     &KsCropRaster::copySettingsGroups, &registerClass<KsCropRaster>, "LensCorrection",
     KS_EDITOR_TITLE("Distortion and geometry"), "", true, "editor/distortion.htm", 12, true, true, false, false,
     false, false},
    {"Crop", "KsCropRaster", 2, true, true, false, G::Crop, &KsCropRaster::copySettingsGroups,
     &registerClass<KsCropRaster>, "Crop", KS_EDITOR_TITLE("Cropping"), "", true, "editor/cropping.htm", 13, false,
     true,
     false, true, false, false},
};

#undef KS_EDITOR_TITLE

} // namespace

const KsStageRow* ksStageRows() { return kRows; }

int ksStageRowCount() { return int(sizeof kRows / sizeof kRows[0]); }

const KsStageRow* ksStageRowOf(const QString& className, int32_t instance)
{
    for (const KsStageRow& row : kRows)
        if (row.instance == instance && className == QLatin1String(row.className))
            return &row;
    return nullptr;
}

const KsStageRow* ksStageRowNamed(const char* stageName)
{
    for (const KsStageRow& row : kRows)
        if (qstrcmp(row.stageName, stageName) == 0)
            return &row;
    return nullptr;
}

bool ksStageClassHas(const QString& className, bool KsStageRow::*trait)
{
    for (const KsStageRow& row : kRows)
        if (row.*trait && className == QLatin1String(row.className))
            return true;
    return false;
}
