/*
 * Copies chosen groups of settings from one XMP packet to another, where the two may use different
 * namespaces. copySettingsGroups deals with the orientation first, then walks the stage table. For
 * a stage that owns a chosen group and applies to the kind of image, it copies the on/off flag
 * and, if the stage is on, calls the copy function that groupCopyOf finds by class name.
 */
#include "image/KsImage.h"

#include "processing/stages/KsPackedRaster.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/stages/KsBWRaster.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "processing/stages/KsColorToneRaster.h"
#include "processing/stages/KsCropRaster.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/KsRGGBConverter.h"

#include <QByteArray>

namespace {

using GroupCopy = void (*)(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                           const char* destinationNs, KsXMP& destination);

// The group copy of a stage class; null for a class without settings of
// its own (the Photoshop filter's).
GroupCopy groupCopyOf(const QString& className)
{
    // The functions share one signature, so the caller needs no knowledge of the classes. A stage
    // whose class has no entry here is skipped whole, its on/off flag included.
    static const struct
    {
        const char* className;
        GroupCopy copy;
    } copies[] = {{"KsPackedRaster", &KsPackedRaster::copySettings},
                  {"KsRGGBConverter", &KsRGGBConverter::copySettings},
                  {"KsColorCorrectionRaster", &KsColorCorrectionRaster::copySettingsGroups},
                  {"KsNoiseRaster", &KsNoiseRaster::copySettingsGroups},
                  {"KsBWRaster", &KsBWRaster::copySettings},
                  {"KsColorToneRaster", &KsColorToneRaster::copyToneColorGroups},
                  {"KsCropRaster", &KsCropRaster::copySettingsGroups}};
    for (const auto& entry : copies) {
        if (className == QLatin1String(entry.className))
            return entry.copy;
    }
    return nullptr;
}

// Each value is written only when the source yields it; otherwise the destination keeps its own.
// The second one is read and written in the TIFF namespace, whatever namespaces are passed in.
void copyOrientation(const char* sourceNs, const KsXMP& source, const char* destinationNs, KsXMP& destination)
{
    int value = 0;
    if (source.getInt(sourceNs, "OriginalOrientation", value))
        destination.setInt(destinationNs, "OriginalOrientation", value);
    if (source.getInt(kXmpNsTiff, "Orientation", value))
        destination.setInt(kXmpNsTiff, "Orientation", value);
}

} // namespace

void KsImage::copySettingsGroups(const char* sourceNs, const KsXMP& source, KsSettingsGroups groups,
                                 const char* destinationNs, KsXMP& destination, bool raw)
{
    const KsSettingsGroups mask = groups.orAll();
    if (mask.has(KsSettingsGroup::Orientation))
        copyOrientation(sourceNs, source, destinationNs, destination);
    // The stage table holds the stages in copy order; the Photoshop
    // filter's row owns no group and is never copied.
    for (const KsStageInfo& stage : stageTable()) {
        const GroupCopy copy = groupCopyOf(stage.className);
        // The raw argument picks which flag of the row counts: for a raw image, a stage with raw
        // false is skipped even when its groups are in the mask.
        if (!copy || stage.groups.isEmpty() || !mask.intersects(stage.groups) || !(raw ? stage.raw : stage.nonRaw))
            continue;
        const QByteArray key = stage.stageName.toLatin1();
        // Starts as false, so a flag that getBool does not fill in is written to the destination
        // as off.
        bool on = false;
        source.getBool(sourceNs, key.constData(), on);
        destination.setBool(destinationNs, key.constData(), on);
        // A stage that is off passes on its flag alone; its other settings in the destination are
        // not touched in this pass.
        if (!on)
            continue;
        copy(sourceNs, source, stage.instance, mask, destinationNs, destination);
        QString profile;
        // The test is on the stage name, not the class, so another row of the same class would not
        // copy the profile. It goes along whichever of the stage's groups was chosen.
        if (stage.stageName == QLatin1String("ColorCorrection")
            && source.getString(sourceNs, "IllumProfile", profile))
            destination.setString(destinationNs, "IllumProfile", profile);
    }
}
