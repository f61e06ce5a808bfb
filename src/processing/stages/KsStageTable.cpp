/*
 * Holds the constant table of an image's stages and answers lookups in it by class and instance,
 * by stage name, or by class and trait. Other code can also walk the rows through ksStageRows and
 * ksStageRowCount, so a row added here is seen by both routes. The lookups scan linearly and hand
 * out pointers into static storage, which stay valid for the whole run and need no lock because
 * the table is constant.
 */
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
// Gives a row a plain function address to store in registerClass. Rows of the same class share one
// instantiation, so both KsNoiseRaster rows hold the same function.
template <class T>
void registerClass()
{
    ksRegisterRaster<T>();
}

using G = KsSettingsGroup;

// Marks a title for the translation tools but leaves the literal untranslated, since a constexpr
// table cannot hold text chosen at run time. Whoever shows the title has to translate it in this
// same context.
#define KS_EDITOR_TITLE(text) QT_TRANSLATE_NOOP("KsEditBrowser", text)

// Moving a row changes the stack order, while the last number of inEditor only places it in the
// editor's list: ToneAndContrast is the tenth row yet has position 4. Rows may share a class and
// are then told apart by instance, so a class and instance pair must stay unique, as must a stage
// name, or a lookup would stop at the earlier row. Editor keys are separate from stage names:
// PlainCA uses NonRawCA and ToneAndContrast uses ToneCurve.
constexpr KsStageRow kRows[] = {
    ksStageRow("PackedRaster", "KsPackedRaster", 0)
        .appliesToImages(KsStageRow::OtherImages)
        .asSource()
        .withSettings(G::InputProfile, &KsPackedRaster::copySettings)
        .registeredBy(&registerClass<KsPackedRaster>)
        .inEditor("PackedRaster", KS_EDITOR_TITLE("Set color profile for %1"),
                  KS_EDITOR_TITLE("Set ICC profile for JPEG/TIFF"), "editor/assign_icc_profile.htm", 0)
        .withBeforeAfter(),
    ksStageRow("RGGBConverter", "KsRGGBConverter", 0)
        .appliesToImages(KsStageRow::RawImages)
        .asSource()
        .withSettings(G::Demosaic, &KsRGGBConverter::copySettings)
        .registeredBy(&registerClass<KsRGGBConverter>)
        .inEditor("RGGBConverter", KS_EDITOR_TITLE("Demosaic %1 file"), KS_EDITOR_TITLE("Demosaic raw file"),
                  "editor/demosaicing.htm", 1)
        .withBeforeAfter()
        .needingMosaic(),
    ksStageRow("PSFilterRaster", "KsPSFilterRaster", 0)
        .appliesToImages(KsStageRow::OtherImages)
        .asSource()
        .inEditor("PSFilterRaster", KS_EDITOR_TITLE("Photoshop filter options"),
                  KS_EDITOR_TITLE("Photoshop filter options"), "", 2)
        .withBeforeAfter(),
    ksStageRow("RawCA", "KsRGGBConverter", 1)
        .appliesToImages(KsStageRow::RawImages)
        .withSettings(G::ChromaticAberration, &KsRGGBConverter::copySettings)
        .registeredBy(&registerClass<KsRGGBConverter>)
        .inEditor("RawCA", KS_EDITOR_TITLE("Chromatic aberration"), KS_EDITOR_TITLE("Raw chromatic aberration"),
                  "editor/chromatic_aberration.htm", 9)
        .asFilter()
        .withBeforeAfter()
        .needingMosaic(),
    ksStageRow("ColorCorrection", "KsColorCorrectionRaster", 0)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::ColorCorrection | G::ColorRecovery, &KsColorCorrectionRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsColorCorrectionRaster>)
        .inEditor("ColorCorrection", KS_EDITOR_TITLE("Color correction"), "", "editor/color_correction.htm", 3)
        .asFilter()
        .withBeforeAfter()
        .onByDefaultForRaw(),
    ksStageRow("PlainCA", "KsColorCorrectionRaster", 1)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::ChromaticAberration, &KsColorCorrectionRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsColorCorrectionRaster>)
        .inEditor("NonRawCA", KS_EDITOR_TITLE("Chromatic aberration"),
                  KS_EDITOR_TITLE("Non-raw chromatic aberration"), "editor/chromatic_aberration.htm", 10)
        .asFilter()
        .withBeforeAfter(),
    ksStageRow("NoiseReduction", "KsNoiseRaster", 0)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::LuminanceNoise | G::ChromaNoise, &KsNoiseRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsNoiseRaster>)
        .inEditor("NoiseReduction", KS_EDITOR_TITLE("Hushwell"), "", "editor/noise_reduction.htm", 7)
        .asFilter()
        .withBeforeAfter()
        .onByDefaultForRaw(),
    ksStageRow("Sharpening", "KsNoiseRaster", 1)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::Sharpening, &KsNoiseRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsNoiseRaster>)
        .inEditor("Sharpening", KS_EDITOR_TITLE("Sharpening"), "", "editor/sharpening.htm", 8)
        .asFilter()
        .withBeforeAfter()
        .onByDefaultForRaw(),
    ksStageRow("BlackAndWhite", "KsBWRaster", 0)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::BWFilter | G::BWToning, &KsBWRaster::copySettings)
        .registeredBy(&registerClass<KsBWRaster>)
        .inEditor("BlackAndWhite", KS_EDITOR_TITLE("Black and white"), "", "editor/black_and_white.htm", 6)
        .asFilter()
        .withBeforeAfter(),
    ksStageRow("ToneAndContrast", "KsColorToneRaster", 0)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::Exposure | G::Illumination | G::ToneCurve | G::LocalContrast,
                      &KsColorToneRaster::copyToneColorGroups)
        .registeredBy(&registerClass<KsColorToneRaster>)
        .inEditor("ToneCurve", KS_EDITOR_TITLE("Exposure and detail"), "", "editor/exposure_and_tone.htm", 4)
        .asFilter()
        .withBeforeAfter()
        .asHistogramSource()
        .onByDefaultForRaw(),
    ksStageRow("ColorEnhancement", "KsColorToneRaster", 1)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::ColorEnhancement, &KsColorToneRaster::copyToneColorGroups)
        .registeredBy(&registerClass<KsColorToneRaster>)
        .inEditor("ColorEnhancement", KS_EDITOR_TITLE("Color enhancement"), "", "editor/color_enhancement.htm", 5)
        .asFilter()
        .withBeforeAfter()
        .asHistogramSource(),
    ksStageRow("Vignetting", "KsCropRaster", 0)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::Vignetting, &KsCropRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsCropRaster>)
        .inEditor("Vignetting", KS_EDITOR_TITLE("Vignetting"), "", "editor/vignetting.htm", 11)
        .asFilter()
        .withBeforeAfter()
        .zoomingToFitOnEdit(),
    ksStageRow("DistortionAndGeometry", "KsCropRaster", 1)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::LensDistortion | G::Perspective | G::Rotation, &KsCropRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsCropRaster>)
        .inEditor("LensCorrection", KS_EDITOR_TITLE("Distortion and geometry"), "", "editor/distortion.htm", 12)
        .asFilter()
        .withBeforeAfter()
        .zoomingToFitOnEdit(),
    ksStageRow("Crop", "KsCropRaster", 2)
        .appliesToImages(KsStageRow::AllImages)
        .withSettings(G::Crop, &KsCropRaster::copySettingsGroups)
        .registeredBy(&registerClass<KsCropRaster>)
        .inEditor("Crop", KS_EDITOR_TITLE("Cropping"), "", "editor/cropping.htm", 13)
        .asFilter()
        .zoomingToFitOnEdit()
        .hiddenInFilterPlugInSessions(),
};

#undef KS_EDITOR_TITLE

} // namespace

const KsStageRow* ksStageRows() { return kRows; }

// Derived from the array itself, so it follows when rows are added; the present table gives 14,
// with indexes 0 to 13.
int ksStageRowCount() { return int(sizeof kRows / sizeof kRows[0]); }

// Finds the row for one parameter set of a raster class: KsCropRaster with instance 1 gives
// DistortionAndGeometry, with instance 3 nothing, so callers have to allow for null. The class
// name must match exactly, including case.
const KsStageRow* ksStageRowOf(const QString& className, int32_t instance)
{
    for (const KsStageRow& row : kRows)
        if (row.instance == instance && className == QLatin1String(row.className))
            return &row;
    return nullptr;
}

// Expects the stage name, not the editor key: ToneAndContrast is found, ToneCurve is not.
const KsStageRow* ksStageRowNamed(const char* stageName)
{
    // qstrcmp accepts a null pointer, and since the rows hold non-null names, a null argument
    // matches no row.
    for (const KsStageRow& row : kRows)
        if (qstrcmp(row.stageName, stageName) == 0)
            return &row;
    return nullptr;
}

// Answers for the class as a whole, whichever instance carries the trait. KsCropRaster has
// beforeAfter because of its Vignetting row, although its Crop row leaves it off; to ask about a
// single stage, read the row from ksStageRowOf.
bool ksStageClassHas(const QString& className, bool KsStageRow::*trait)
{
    // The trait is a pointer to member, so one loop serves any bool field of KsStageRow.
    for (const KsStageRow& row : kRows)
        if (row.*trait && className == QLatin1String(row.className))
            return true;
    return false;
}
