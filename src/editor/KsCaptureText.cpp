#include "editor/KsCaptureText.h"

#include "formats/metadata/KsMetadata.h"

#include <cmath>

namespace {

QString oneDecimal(double value, int fieldWidth = 0)
{
    return QStringLiteral("%1").arg(value, fieldWidth, 'f', 1);
}

} // namespace

QString ksApertureText(const KsMetadata& metadata)
{
    if (!metadata.exif.FNumber.isSet())
        return QStringLiteral("f/?");
    return QStringLiteral("f/") + oneDecimal(metadata.exif.FNumber.value, 3);
}

QString ksShutterText(const KsMetadata& metadata)
{
    if (!metadata.exif.ExposureTime.isSet())
        return QStringLiteral("? sec");
    const double t = metadata.exif.ExposureTime.value;
    if (t > 0.0 && t < 0.25001)
        return QStringLiteral("1/%1").arg(static_cast<long long>(1.0 / t + 0.5));
    return oneDecimal(t) + QLatin1Char('s');
}

QString ksExposureCompText(const KsMetadata& metadata)
{
    const double value = metadata.exif.ExposureBiasValue.valueOr(0.0f);
    return QStringLiteral("%1%2").arg(value >= 0.0 ? QStringLiteral("+") : QString(), oneDecimal(value, 2));
}

QString ksIsoText(const KsMetadata& metadata)
{
    if (!metadata.exif.ISOSpeedRatings.isSet())
        return QStringLiteral("ISO?");
    return QStringLiteral("ISO%1").arg(metadata.exif.ISOSpeedRatings.value.speed1);
}

QString ksFocalLengthText(const KsMetadata& metadata)
{
    const double focal = metadata.exif.FocalLength.valueOr(0.0f);
    return focal >= 0.0 ? oneDecimal(focal) + QStringLiteral("mm") : QStringLiteral("?mm");
}

QString ksLensSubtitle(const KsMetadata& metadata)
{
    const double focal = metadata.exif.FocalLength.valueOr(0.0f);
    const double aperture = metadata.exif.FNumber.valueOr(0.0f);
    const double distance = metadata.focusDistance();
    QString text = focal > 0.0 ? oneDecimal(focal) + QStringLiteral("mm") : QStringLiteral("?mm");
    text += aperture > 0.0 ? QStringLiteral(" f/") + oneDecimal(aperture) : QStringLiteral(" f/?");
    if (!std::isfinite(distance))
        text += QStringLiteral(" inf");
    else if (distance > 0.0)
        text += QLatin1Char(' ') + oneDecimal(distance) + QLatin1Char('m');
    else
        text += QStringLiteral(" ?m");
    return text;
}
