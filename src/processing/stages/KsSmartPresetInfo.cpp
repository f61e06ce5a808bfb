/*
 * Builds the key for looking up trained presets from an image's metadata. Names go through the key
 * normalisers, while focal length and f-number go through knownOrNaN, so a missing reading and an
 * unusable one look the same to the caller.
 */
#include "processing/stages/KsSmartPresetInfo.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsNameKeys.h"

#include <cmath>
#include <limits>

namespace {

float knownOrNaN(float value)
{
    return std::isfinite(value) && value > 0.0f ? value : std::numeric_limits<float>::quiet_NaN();
}

float itemOrNaN(const KsItem<float>& item)
{
    return item.isSet() ? knownOrNaN(item.value) : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

KsSmartPresetMgr::ImageInfo ksSmartPresetInfo(const KsMetadata* metadata)
{
    KsSmartPresetMgr::ImageInfo info;
    if (!metadata)
        return info;
    const KsMetadata& m = *metadata;
    info.fileFormat = m.output.formatKey;
    const QString make = m.tiff.displayMake(QString());
    const QString model = m.tiff.displayModel(QString());
    info.make = make.isEmpty() ? QString() : normalizeMakeKey(make);
    info.model = model.isEmpty() ? QString() : normalizeModelKey(model);
    const QStringList lenses = m.aux.LensCandidates.valueOr(QStringList());
    info.lens = lenses.isEmpty() || lenses.first().isEmpty() ? QString() : normalizeLensKey(lenses.first());
    info.focalLength = itemOrNaN(m.exif.FocalLength);
    info.aperture = itemOrNaN(m.exif.FNumber);
    // A distance focused at infinity is a known value the stores key on.
    const float distance = m.focusDistance();
    // NaN, zero and negative distances fail this test and leave the initial value in place.
    // Infinity passes, which is why knownOrNaN, which would reject it, is not used here.
    if (distance > 0.0f)
        info.focusDistance = distance;
    if (m.exif.ISOSpeedRatings.isSet() && m.exif.ISOSpeedRatings.value.speed1 > 0)
        info.iso = float(m.exif.ISOSpeedRatings.value.speed1);
    return info;
}
