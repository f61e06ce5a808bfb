/*
 * Copies chosen settings groups from one packet and namespace to another without an image.
 * Orientation is handled first, then the stage table is walked in order, and each row's copy
 * function moves the settings of a stage that is switched on.
 */
#include "image/document/KsImage.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/stages/KsStageTable.h"

#include <QByteArray>

namespace {

// The original orientation moves between the two given namespaces, while the tiff one keeps its
// fixed namespace. A value the source lacks leaves the destination's untouched.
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
        const KsStageRow* row = ksStageRowOf(stage.className, stage.instance);
        const KsStageRow::GroupCopy copy = row ? row->groupCopy : nullptr;
        // A stage needs a copy function, a group in common with the mask and support for the image
        // kind: one with raw true and nonRaw false is skipped when raw is false.
        if (!copy || stage.groups.isEmpty() || !mask.intersects(stage.groups) || !(raw ? stage.raw : stage.nonRaw))
            continue;
        const QByteArray key = stage.stageName.toLatin1();
        bool on = false;
        source.getBool(sourceNs, key.constData(), on);
        // The switch is written even when off, so the destination records the stage as off rather
        // than keeping an older "on"; its other settings are then not copied.
        destination.setBool(destinationNs, key.constData(), on);
        if (!on)
            continue;
        copy(sourceNs, source, stage.instance, mask, destinationNs, destination);
        QString profile;
        if (stage.stageName == QLatin1String("ColorCorrection")
            && source.getString(sourceNs, "IllumProfile", profile))
            destination.setString(destinationNs, "IllumProfile", profile);
    }
}
