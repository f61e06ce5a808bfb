/*
 * Turns exposure data from an image's metadata into short display strings. The functions share one
 * number formatter and keep no state.
 */
#include "editor/KsCaptureText.h"

#include "formats/metadata/KsMetadata.h"

#include <cmath>

namespace {

// Pads with spaces on the left up to fieldWidth; a longer number is not cut, so 11.0 stays whole
// at width 3.
QString fixed(double value, int fieldWidth = 0)
{
    return QStringLiteral("%1").arg(value, fieldWidth, 'f', 1);
}

} // namespace

QString ksApertureText(const KsMetadata& metadata)
{
    const auto& fNumber = metadata.exif.FNumber;
    return fNumber.isSet() ? QStringLiteral("f/") + fixed(double(fNumber.value), 3) : QStringLiteral("f/?");
}

QString ksShutterText(const KsMetadata& metadata)
{
    const auto& exposure = metadata.exif.ExposureTime;
    if (!exposure.isSet())
        return QStringLiteral("? sec");
    const double t = double(exposure.value);
    // A time of 0.004 gives 250 + 0.5, cut to 1/250. The limit lies just above 0.25 so that a
    // quarter second with a small rounding error still reads 1/4. Zero and negative times take the
    // plain form below and are never divided by.
    if (t > 0.0 && t < 0.25001)
        return QStringLiteral("1/%1").arg(qint64(1.0 / t + 0.5));
    return fixed(t) + QLatin1Char('s');
}

QString ksExposureCompText(const KsMetadata& metadata)
{
    const double value = double(metadata.exif.ExposureBiasValue.valueOr(0.0f));
    return (value >= 0.0 ? QStringLiteral("+") : QString()) + fixed(value, 2);
}

QString ksIsoText(const KsMetadata& metadata)
{
    const auto& iso = metadata.exif.ISOSpeedRatings;
    return iso.isSet() ? QStringLiteral("ISO%1").arg(iso.value.speed1) : QStringLiteral("ISO?");
}

QString ksFocalLengthText(const KsMetadata& metadata)
{
    const double focal = double(metadata.exif.FocalLength.valueOr(0.0f));
    return focal >= 0.0 ? fixed(focal) + QStringLiteral("mm") : QStringLiteral("?mm");
}

QString ksLensSubtitle(const KsMetadata& metadata)
{
    const double focal = double(metadata.exif.FocalLength.valueOr(0.0f));
    const double fNumber = double(metadata.exif.FNumber.valueOr(0.0f));
    const double distance = double(metadata.focusDistance());
    QString text = focal > 0.0 ? fixed(focal) + QStringLiteral("mm") : QStringLiteral("?mm");
    text += fNumber > 0.0 ? QStringLiteral(" f/") + fixed(fNumber) : QStringLiteral(" f/?");
    // Infinity is tested first because it would also pass the test for a positive distance; NaN is
    // shown as infinity too.
    if (std::isinf(distance) || std::isnan(distance))
        text += QStringLiteral(" inf");
    else if (distance > 0.0)
        text += QLatin1Char(' ') + fixed(distance) + QLatin1Char('m');
    else
        text += QStringLiteral(" ?m");
    return text;
}
