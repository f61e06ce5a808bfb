/*
 * Moves lens and body values between item objects and an XMP packet, and turns set values into
 * report rows. The constructor hands the address of each item to the base class, readXmp fills the
 * items from the packet with a priority per property, and writeXmp puts them back under the same
 * names. The lens range is a special case: the packet holds it as one string of four fractions,
 * which parseLensInfo and lensInfoXmpText convert to and from a struct. The writing of Lens and of
 * the lens candidates is tied together, so their order in writeXmp matters.
 */
#include "formats/metadata/KsMeta_aux.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsRational.h"
#include "numerics/KsXmpToolkit.h"

#include <cstdio>
#include <limits>

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsAux;

// The zero numerator is tested first, so 0/0 gives 0 and not infinity or NaN. A non-zero number
// over 0 gives infinity, and 28/10 gives 2.8.
float pairValue(unsigned long n, unsigned long d)
{
    if (n == 0)
        return 0.0f;
    if (d == 0)
        return std::numeric_limits<float>::infinity();
    return float(n) / float(d);
}

QString metres(float v)
{
    return QStringLiteral("%1 m").arg(double(v));
}

} // namespace

QString ksLensInfoText(const KsMeta_aux::LensInfoStruct& info)
{
    // Picks the overload that takes four floats, so this is no recursion.
    return ksLensInfoText(info.minFocal, info.maxFocal, info.wideFNumber, info.teleFNumber);
}

KsMeta_aux::KsMeta_aux() : KsMetaBase(QStringLiteral("aux"))
{
    // An item missing from this list stays unknown to the base class, even if the read and write
    // methods below handle it. A new member therefore needs an entry here as well as its read,
    // write and report lines.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{
             &ApproximateFocusDistance, &Firmware, &FlashCompensation, &ImageNumber, &Lens, &LensID, &LensInfo,
             &LensMake, &LensModel, &LensSerialNumber, &OwnerName, &SerialNumber, &WBLevels, &WBDaylight,
             &CameraTemperature, &FocusDistanceUpper, &FocusDistanceLower, &LensCandidates, &LensUserResolved,
             &LensVariant, &LensMCUVersion, &LensFStops, &UserFocusDistanceEstimate, &MultiExposureMode,
             &WhiteLevel})
        addItem(i);
}

KsMeta_aux::~KsMeta_aux() = default;

bool KsMeta_aux::parseLensInfo(const QString& text, LensInfoStruct& info)
{
    unsigned long v[8] = {};
    const QByteArray latin = text.toLatin1();
    // A blank in the format matches any run of white space, even none, and text after the eighth
    // number is ignored. "24/1 70/1 28/10 28/10" yields 24, 70, 2.8 and 2.8.
    if (std::sscanf(latin.constData(), "%lu/%lu %lu/%lu %lu/%lu %lu/%lu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &v[7]) != 8)
        return false;
    info.minFocal = pairValue(v[0], v[1]);
    info.maxFocal = pairValue(v[2], v[3]);
    info.wideFNumber = pairValue(v[4], v[5]);
    info.teleFNumber = pairValue(v[6], v[7]);
    return true;
}

// The inverse of parseLensInfo: each float becomes a fraction through KsRational, in the order the
// parser expects. The fractions come from the floats and need not be the ones once read.
QString KsMeta_aux::lensInfoXmpText(const LensInfoStruct& info)
{
    QString text;
    for (float f : {info.minFocal, info.maxFocal, info.wideFNumber, info.teleFNumber}) {
        const KsRational r(f);
        // The empty text marks the first fraction, which gets no leading blank. The arguments are
        // filled into the new piece before it is appended, so the earlier fractions are not
        // scanned for place markers.
        text += QString::fromLatin1(text.isEmpty() ? "%1/%2" : " %1/%2").arg(r.num()).arg(r.den());
    }
    return text;
}

void KsMeta_aux::readLensInfo(const KsXMP& x)
{
    QString text;
    LensInfoStruct info;
    // Both steps must succeed before the item is touched, so a missing or malformed property
    // leaves an earlier LensInfo in place.
    if (x.getString(NS, "LensInfo", text) && parseLensInfo(text, info))
        LensInfo.set(info, 0);
}

// The lens candidates and the user's choice outrank a parser's values;
// every other property is technical and read at priority 0.
void KsMeta_aux::readXmp(const KsXMP& x, int)
{
    readFloat(x, NS, "ApproximateFocusDistance", ApproximateFocusDistance, 0);
    readString(x, NS, "Firmware", Firmware, 0);
    readFloat(x, NS, "FlashCompensation", FlashCompensation, 0);
    readString(x, NS, "ImageNumber", ImageNumber, 0);
    readString(x, NS, "Lens", Lens, 0);
    readStringArray(x, NS, "LensCandidates", LensCandidates, 2);
    readBool(x, NS, "LensUserResolved", LensUserResolved, 2);
    readString(x, NS, "LensID", LensID, 0);
    readLensInfo(x);
    readString(x, NS, "OwnerName", OwnerName, 0);
    readString(x, NS, "SerialNumber", SerialNumber, 0);
    readString(x, NS, "LensMake", LensMake, 0);
    readString(x, NS, "LensModel", LensModel, 0);
    readString(x, NS, "LensSerialNumber", LensSerialNumber, 0);
    readFloat(x, NS, "CameraTemperature", CameraTemperature, 0);
    readFloat(x, NS, "FocusDistanceLower", FocusDistanceLower, 0);
    readFloat(x, NS, "FocusDistanceUpper", FocusDistanceUpper, 0);
    readFloat(x, NS, "UserFocusDistanceEstimate", UserFocusDistanceEstimate, 0);
    readInt(x, NS, "MultiExposureMode", MultiExposureMode, 0);
}

void KsMeta_aux::writeLensCandidates(KsXMP& x) const
{
    writeStringArray(x, NS, "LensCandidates", LensCandidates);
    // With no lens name set, the first candidate goes into the packet as Lens, while the Lens item
    // itself stays unset. An empty candidate list is excluded because first() needs an element.
    if (LensCandidates.isSet() && !Lens.isSet() && !LensCandidates.value.isEmpty())
        x.setString(NS, "Lens", LensCandidates.value.first());
}

void KsMeta_aux::writeLensInfo(KsXMP& x) const
{
    // An unset item removes the property, so a lens range from an earlier state of the packet does
    // not survive.
    if (LensInfo.isSet())
        x.setString(NS, "LensInfo", lensInfoXmpText(LensInfo.value));
    else
        x.deleteProperty(NS, "LensInfo");
}

void KsMeta_aux::writeXmp(KsXMP& x)
{
    writeFloat(x, NS, "ApproximateFocusDistance", ApproximateFocusDistance);
    writeString(x, NS, "Firmware", Firmware);
    writeFloat(x, NS, "FlashCompensation", FlashCompensation);
    writeString(x, NS, "ImageNumber", ImageNumber);
    writeString(x, NS, "Lens", Lens);
    // Must follow the writing of Lens, since it may set that same property from the candidates.
    writeLensCandidates(x);
    writeBool(x, NS, "LensUserResolved", LensUserResolved);
    writeString(x, NS, "LensID", LensID);
    writeLensInfo(x);
    writeString(x, NS, "OwnerName", OwnerName);
    writeString(x, NS, "SerialNumber", SerialNumber);
    writeString(x, NS, "LensMake", LensMake);
    writeString(x, NS, "LensModel", LensModel);
    writeString(x, NS, "LensSerialNumber", LensSerialNumber);
    writeFloat(x, NS, "CameraTemperature", CameraTemperature);
    writeFloat(x, NS, "FocusDistanceLower", FocusDistanceLower);
    writeFloat(x, NS, "FocusDistanceUpper", FocusDistanceUpper);
    writeFloat(x, NS, "UserFocusDistanceEstimate", UserFocusDistanceEstimate);
    writeInt(x, NS, "MultiExposureMode", MultiExposureMode);
}

// Rows appear in the order of the calls below, and an unset item adds nothing. LensUserResolved
// travels through the packet but has no row.
QString KsMeta_aux::reportRows() const
{
    QString rows;
    auto text = [&rows](const char* label, const KsItem<QString>& item) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), item.value);
    };
    auto distance = [&rows](const char* label, const KsItem<float>& item) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), metres(item.value));
    };
    distance("Approx. focus dist.", ApproximateFocusDistance);
    distance("User focus dist. est.", UserFocusDistanceEstimate);
    distance("Focus distance near", FocusDistanceLower);
    distance("Focus distance far", FocusDistanceUpper);
    text("Firmware", Firmware);
    if (FlashCompensation.isSet()) rows += ksReportRow(QStringLiteral("Flash comp."), FlashCompensation.value);
    text("Image number", ImageNumber);
    if (MultiExposureMode.isSet())
        rows += ksReportRow(QStringLiteral("Multiple exposure"), ksMultiExposureModeName(MultiExposureMode.value));
    if (LensCandidates.isSet()) {
        // One row per candidate, numbered from 1 although the list index starts at 0.
        for (int i = 0; i < LensCandidates.value.size(); ++i)
            rows += ksReportRow(QStringLiteral("Lens candidate %1").arg(i + 1), LensCandidates.value.at(i));
    }
    text("Lens description", Lens);
    text("Lens ID code", LensID);
    text("Lens make", LensMake);
    text("Lens model", LensModel);
    text("Lens serial num.", LensSerialNumber);
    if (LensInfo.isSet()) rows += ksReportRow(QStringLiteral("Lens info"), ksLensInfoText(LensInfo.value));
    if (LensVariant.isSet()) rows += ksReportRow(QStringLiteral("Lens variant"), LensVariant.value);
    if (LensFStops.isSet()) rows += ksReportRow(QStringLiteral("Lens f-stops"), LensFStops.value);
    if (LensMCUVersion.isSet()) rows += ksReportRow(QStringLiteral("Lens MCU version"), LensMCUVersion.value);
    text("Owner", OwnerName);
    text("Serial number", SerialNumber);
    if (WBLevels.isSet()) rows += ksReportRow(QStringLiteral("WB levels"), WBLevels.value);
    if (WBDaylight.isSet()) rows += ksReportRow(QStringLiteral("WB daylight"), WBDaylight.value);
    if (WhiteLevel.isSet()) rows += ksReportRow(QStringLiteral("White level"), WhiteLevel.value);
    if (CameraTemperature.isSet())
        rows += ksReportRow(QStringLiteral("Camera temp"), QStringLiteral("%1C").arg(double(CameraTemperature.value)));
    // The heading is added last, once it is known that there is a row to stand under it.
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("EXIF aux")) + rows;
}
