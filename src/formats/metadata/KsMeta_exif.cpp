/*
 * Carries the EXIF items between memory and an XMP packet, and turns their codes and APEX values
 * into readable report text. Simple properties pass through one helper call each in readXmp and
 * writeXmp, while ISO speeds and the struct properties have their own pairs of methods, which must
 * stay mirror images of each other. The label functions are static in style: they work from their
 * argument alone and give unknown codes a fallback text. reportRows joins two groups of rows and
 * puts a heading above them if there are any.
 */
#include "formats/metadata/KsMeta_exif.h"

#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

#include <climits>
#include <cmath>

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsExif;

// The name this program has always written, and the standard's spelling,
// which other programs write.
const char* const kDeviceSettings = "DeviceSettingsDescription";
const char* const kDeviceSettingsStandard = "DeviceSettingDescription";

// The 'f' format keeps plain decimal notation, so large or tiny values never switch to an
// exponent.
QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The f-number of an APEX aperture value.
QString apertureText(float apex)
{
    // The f-number is 2 to the power of half the APEX value: 4 gives "4.0", and 5 gives 5.657,
    // shown as "5.7".
    return fixed(double(std::pow(2.0f, 0.5f * apex)), 1);
}

// Turns the four-character form into a dotted one by dropping the leading zero: "0230" becomes
// "2.30". Text of another length or with another first character is returned as it is.
QString versionText(const QString& text)
{
    if (text.size() == 4 && text.at(0) == QLatin1Char('0'))
        return QStringLiteral("%1.%2%3").arg(text.at(1)).arg(text.at(2)).arg(text.at(3));
    return text;
}

// Pairs one complete flash code, as packed by flashCode, with its label.
struct FlashName
{
    unsigned code;
    const char* text;
};

// Each entry stands for a whole combination of bits, not for a single flag: 0x01 is fired, 0x06
// covers the return status, 0x18 the mode, 0x20 the function flag and 0x40 red-eye reduction. So
// 0x59 is 0x40 + 0x18 + 0x01: red-eye, auto, fired. flashText looks for an exact match, and
// combinations without an entry get its fallback.
const FlashName kFlashNames[] = {
    {0x00, "No Flash"},
    {0x01, "Fired"},
    {0x05, "Fired, Return not detected"},
    {0x07, "Fired, Return detected"},
    {0x08, "On, Did not fire"},
    {0x09, "On, Fired"},
    {0x0D, "On, Return not detected"},
    {0x0F, "On, Return detected"},
    {0x10, "Off, Did not fire"},
    {0x14, "Off, Did not fire, Return not detected"},
    {0x18, "Auto, Did not fire"},
    {0x19, "Auto, Fired"},
    {0x1D, "Auto, Fired, Return not detected"},
    {0x1F, "Auto, Fired, Return detected"},
    {0x20, "No flash function"},
    {0x30, "Off, No flash function"},
    {0x41, "Fired, Red-eye reduction"},
    {0x45, "Fired, Red-eye reduction, Return not detected"},
    {0x47, "Fired, Red-eye reduction, Return detected"},
    {0x49, "On, Red-eye reduction"},
    {0x4D, "On, Red-eye reduction, Return not detected"},
    {0x4F, "On, Red-eye reduction, Return detected"},
    {0x50, "Off, Red-eye reduction"},
    {0x58, "Auto, Did not fire, Red-eye reduction"},
    {0x59, "Auto, Fired, Red-eye reduction"},
    {0x5D, "Auto, Fired, Red-eye reduction, Return not detected"},
    {0x5F, "Auto, Fired, Red-eye reduction, Return detected"},
};

} // namespace

KsMeta_exif::KsMeta_exif() : KsMetaBase(QStringLiteral("exif"))
{
    // Registers the items with the base class by address. The last four, from
    // InteroperabilityIndex to Gamma, are registered and reported but take no part in readXmp or
    // writeXmp, so the packet neither supplies nor receives them.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{
             &ApertureValue, &BrightnessValue, &CFAPattern, &ColorSpace, &ComponentsConfiguration,
             &CompressedBitsPerPixel, &Contrast, &CustomRendered, &DateTimeDigitized, &DateTimeOriginal,
             &DeviceSettingsDescription, &DigitalZoomRatio, &ExifVersion, &ExposureBiasValue, &ExposureIndex,
             &ExposureMode, &ExposureProgram, &ExposureTime, &FileSource, &Flash, &FlashEnergy, &FlashpixVersion,
             &FNumber, &FocalLength, &FocalLengthIn35mmFilm, &FocalPlaneResolutionUnit, &FocalPlaneXResolution,
             &FocalPlaneYResolution, &GainControl, &ImageUniqueID, &ISOSpeedRatings, &LightSource,
             &MaxApertureValue, &MeteringMode, &OECF, &PixelXDimension, &PixelYDimension, &RelatedSoundFile,
             &Saturation, &SceneCaptureType, &SceneType, &SensingMethod, &Sharpness, &ShutterSpeedValue,
             &SpatialFrequencyResponse, &SpectralSensitivity, &SubjectArea, &SubjectDistance,
             &SubjectDistanceRange, &SubjectLocation, &UserComment, &WhiteBalance, &InteroperabilityIndex,
             &RelatedImageWidth, &RelatedImageLength, &Gamma})
        addItem(i);
}

KsMeta_exif::~KsMeta_exif() = default;

// Packet values are technical copies of what the file's directories say:
// they fill gaps (priority 0) except for the dates, and an ISO speed that
// only the packet can carry (above 65535, beyond the 16-bit EXIF tag).
void KsMeta_exif::readXmp(const KsXMP& x, int)
{
    readRational(x, NS, "ApertureValue", ApertureValue, 0);
    readRational(x, NS, "BrightnessValue", BrightnessValue, 0);
    readInt(x, NS, "ColorSpace", ColorSpace, 0);
    readIntArray(x, NS, "ComponentsConfiguration", ComponentsConfiguration, 0);
    readRational(x, NS, "CompressedBitsPerPixel", CompressedBitsPerPixel, 0);
    readInt(x, NS, "Contrast", Contrast, 0);
    readInt(x, NS, "CustomRendered", CustomRendered, 0);
    readDate(x, NS, "DateTimeDigitized", DateTimeDigitized, 1);
    readDate(x, NS, "DateTimeOriginal", DateTimeOriginal, 1);
    readRational(x, NS, "DigitalZoomRatio", DigitalZoomRatio, 0);
    readString(x, NS, "ExifVersion", ExifVersion, 0);
    readRational(x, NS, "ExposureBiasValue", ExposureBiasValue, 0);
    readRational(x, NS, "ExposureIndex", ExposureIndex, 0);
    readInt(x, NS, "ExposureMode", ExposureMode, 0);
    readInt(x, NS, "ExposureProgram", ExposureProgram, 0);
    readRational(x, NS, "ExposureTime", ExposureTime, 0);
    readInt(x, NS, "FileSource", FileSource, 0);
    readRational(x, NS, "FlashEnergy", FlashEnergy, 0);
    readString(x, NS, "FlashpixVersion", FlashpixVersion, 0);
    readRational(x, NS, "FNumber", FNumber, 0);
    readRational(x, NS, "FocalLength", FocalLength, 0);
    readInt(x, NS, "FocalLengthIn35mmFilm", FocalLengthIn35mmFilm, 0);
    readInt(x, NS, "FocalPlaneResolutionUnit", FocalPlaneResolutionUnit, 0);
    readRational(x, NS, "FocalPlaneXResolution", FocalPlaneXResolution, 0);
    readRational(x, NS, "FocalPlaneYResolution", FocalPlaneYResolution, 0);
    readInt(x, NS, "GainControl", GainControl, 0);
    readString(x, NS, "ImageUniqueID", ImageUniqueID, 0);
    // Handled apart because the priority depends on the value that is read.
    readIso(x);
    readInt(x, NS, "LightSource", LightSource, 0);
    readRational(x, NS, "MaxApertureValue", MaxApertureValue, 0);
    readInt(x, NS, "MeteringMode", MeteringMode, 0);
    readInt(x, NS, "PixelXDimension", PixelXDimension, 0);
    readInt(x, NS, "PixelYDimension", PixelYDimension, 0);
    readString(x, NS, "RelatedSoundFile", RelatedSoundFile, 0);
    readInt(x, NS, "Saturation", Saturation, 0);
    readInt(x, NS, "SceneCaptureType", SceneCaptureType, 0);
    readInt(x, NS, "SceneType", SceneType, 0);
    readInt(x, NS, "SensingMethod", SensingMethod, 0);
    readInt(x, NS, "Sharpness", Sharpness, 0);
    readRational(x, NS, "ShutterSpeedValue", ShutterSpeedValue, 0);
    readString(x, NS, "SpectralSensitivity", SpectralSensitivity, 0);
    readIntArray(x, NS, "SubjectArea", SubjectArea, 0);
    readRational(x, NS, "SubjectDistance", SubjectDistance, 0);
    readInt(x, NS, "SubjectDistanceRange", SubjectDistanceRange, 0);
    readIntArray(x, NS, "SubjectLocation", SubjectLocation, 0);
    // Has no priority number: ksStoreXmpLangAlt decides how the packet's text combines with one
    // already held.
    KsLangAlt comment;
    if (x.getLangAlt(NS, "UserComment", comment))
        ksStoreXmpLangAlt(UserComment, comment);
    readInt(x, NS, "WhiteBalance", WhiteBalance, 0);
    readStructs(x);
}

void KsMeta_exif::readIso(const KsXMP& x)
{
    QList<int> v;
    // An empty array counts as absent, which also makes the access to element 0 below valid.
    if (!x.getIntArray(NS, "ISOSpeedRatings", v) || v.isEmpty())
        return;
    // Missing second and third speeds become 0, which writeIso and isoText treat as not given. A
    // packet array of (400) is stored as (400, 0, 0), and elements after the third are ignored.
    const ISOInfo iso(v.at(0), v.size() > 1 ? v.at(1) : 0, v.size() > 2 ? v.at(2) : 0);
    // Only the first speed decides: 102400 is stored at priority 2, while 400 or exactly 65535 is
    // stored at 0.
    ISOSpeedRatings.set(iso, iso.speed1 > 65535 ? 2 : 0);
}

// Takes the property name as a parameter so that both spellings are read by the same code into the
// same item. The results of the field reads are not tested, so the record is stored even when some
// fields are absent.
void KsMeta_exif::readDeviceSettings(const KsXMP& x, const char* name)
{
    DeviceSettings d;
    x.getIntField(NS, name, "Columns", d.columns);
    x.getIntField(NS, name, "Rows", d.rows);
    x.getStringArrayField(NS, name, "Settings", d.settings);
    DeviceSettingsDescription.set(d, 0);
}

// A struct that exists is taken whole, whatever fields it had.
void KsMeta_exif::readStructs(const KsXMP& x)
{
    if (x.hasProperty(NS, "CFAPattern")) {
        CFAPatternInfo p;
        int n = 0;
        // The packet gives an int but the record holds 16 bits, so the cast keeps the low 16 bits:
        // 2 stays 2, and 65538 would also become 2.
        if (x.getIntField(NS, "CFAPattern", "Rows", n))
            p.rows = uint16_t(n);
        n = 0;
        if (x.getIntField(NS, "CFAPattern", "Columns", n))
            p.columns = uint16_t(n);
        QList<int> colors;
        x.getIntArrayField(NS, "CFAPattern", "Values", colors);
        // Colour codes are stored as they come, and cfaColorText is what names a code outside 0 to
        // 6 as invalid.
        for (int c : colors)
            p.values.append(CFAColorEnum(c));
        CFAPattern.set(p, 0);
    }
    // This program's own spelling wins when both are present, and the standard one is consulted
    // only if the first is absent.
    if (x.hasProperty(NS, kDeviceSettings))
        readDeviceSettings(x, kDeviceSettings);
    else if (x.hasProperty(NS, kDeviceSettingsStandard))
        readDeviceSettings(x, kDeviceSettingsStandard);
    // Both properties have the same layout, so one loop body reads them. Despite its name, pair
    // points to a single item, and comparing its address selects the property name.
    for (auto* pair : {&OECF, &SpatialFrequencyResponse}) {
        const char* name = pair == &OECF ? "OECF" : "SpatialFrequencyResponse";
        if (!x.hasProperty(NS, name))
            continue;
        OECFInfo o;
        x.getIntField(NS, name, "Columns", o.columns);
        x.getStringArrayField(NS, name, "Names", o.names);
        x.getIntField(NS, name, "Rows", o.rows);
        x.getRationalArrayField(NS, name, "Values", o.values);
        pair->set(o, 0);
    }
    // In the packet the flash is a struct of separate fields. The single number used for labels is
    // built from them later by flashCode.
    if (x.hasProperty(NS, "Flash")) {
        FlashInfo f;
        x.getBoolField(NS, "Flash", "Fired", f.fired);
        x.getIntField(NS, "Flash", "Return", f.returnStatus);
        x.getIntField(NS, "Flash", "Mode", f.mode);
        x.getBoolField(NS, "Flash", "Function", f.function);
        x.getBoolField(NS, "Flash", "RedEyeMode", f.redEyeMode);
        Flash.set(f, 0);
    }
}

void KsMeta_exif::writeXmp(KsXMP& x)
{
    writeRational(x, NS, "ApertureValue", ApertureValue);
    writeRational(x, NS, "BrightnessValue", BrightnessValue);
    writeInt(x, NS, "ColorSpace", ColorSpace);
    writeIntArray(x, NS, "ComponentsConfiguration", ComponentsConfiguration);
    writeRational(x, NS, "CompressedBitsPerPixel", CompressedBitsPerPixel);
    writeInt(x, NS, "Contrast", Contrast);
    writeInt(x, NS, "CustomRendered", CustomRendered);
    writeDate(x, NS, "DateTimeDigitized", DateTimeDigitized);
    writeDate(x, NS, "DateTimeOriginal", DateTimeOriginal);
    writeRational(x, NS, "DigitalZoomRatio", DigitalZoomRatio);
    writeString(x, NS, "ExifVersion", ExifVersion);
    writeRational(x, NS, "ExposureBiasValue", ExposureBiasValue);
    writeRational(x, NS, "ExposureIndex", ExposureIndex);
    writeInt(x, NS, "ExposureMode", ExposureMode);
    writeInt(x, NS, "ExposureProgram", ExposureProgram);
    writeRational(x, NS, "ExposureTime", ExposureTime);
    writeInt(x, NS, "FileSource", FileSource);
    writeRational(x, NS, "FlashEnergy", FlashEnergy);
    writeString(x, NS, "FlashpixVersion", FlashpixVersion);
    writeRational(x, NS, "FNumber", FNumber);
    writeRational(x, NS, "FocalLength", FocalLength);
    writeInt(x, NS, "FocalLengthIn35mmFilm", FocalLengthIn35mmFilm);
    writeInt(x, NS, "FocalPlaneResolutionUnit", FocalPlaneResolutionUnit);
    writeRational(x, NS, "FocalPlaneXResolution", FocalPlaneXResolution);
    writeRational(x, NS, "FocalPlaneYResolution", FocalPlaneYResolution);
    writeInt(x, NS, "GainControl", GainControl);
    writeString(x, NS, "ImageUniqueID", ImageUniqueID);
    // Stands in for a plain writeIntArray because the three speeds live in one record, and zeros
    // at its end are not written.
    writeIso(x);
    writeInt(x, NS, "LightSource", LightSource);
    writeRational(x, NS, "MaxApertureValue", MaxApertureValue);
    writeInt(x, NS, "MeteringMode", MeteringMode);
    writeInt(x, NS, "PixelXDimension", PixelXDimension);
    writeInt(x, NS, "PixelYDimension", PixelYDimension);
    writeString(x, NS, "RelatedSoundFile", RelatedSoundFile);
    writeInt(x, NS, "Saturation", Saturation);
    writeInt(x, NS, "SceneCaptureType", SceneCaptureType);
    writeInt(x, NS, "SceneType", SceneType);
    writeInt(x, NS, "SensingMethod", SensingMethod);
    writeInt(x, NS, "Sharpness", Sharpness);
    writeRational(x, NS, "ShutterSpeedValue", ShutterSpeedValue);
    writeString(x, NS, "SpectralSensitivity", SpectralSensitivity);
    writeIntArray(x, NS, "SubjectArea", SubjectArea);
    writeRational(x, NS, "SubjectDistance", SubjectDistance);
    writeInt(x, NS, "SubjectDistanceRange", SubjectDistanceRange);
    writeIntArray(x, NS, "SubjectLocation", SubjectLocation);
    writeLangAlt(x, NS, "UserComment", UserComment);
    writeInt(x, NS, "WhiteBalance", WhiteBalance);
    // Writes the struct properties that the one-line helpers above do not cover, as the
    // counterpart of readStructs.
    writeStructs(x);
}

// (100, 0, 0) one element, (100, 200, 0) two, (100, 0, 400) three.
void KsMeta_exif::writeIso(KsXMP& x) const
{
    // Without a value the property is removed, so a speed already in the packet does not outlive
    // the item.
    if (!ISOSpeedRatings.isSet()) {
        x.deleteProperty(NS, "ISOSpeedRatings");
        return;
    }
    const ISOInfo& iso = ISOSpeedRatings.value;
    QList<int> v{iso.speed1};
    // The second speed is written even when it is 0 if a third one follows. Position is all that
    // tells the speeds apart, and without the zero readIso would take the third for the second.
    if (iso.speed2 != 0 || iso.speed3 != 0)
        v.append(iso.speed2);
    if (iso.speed3 != 0)
        v.append(iso.speed3);
    x.setIntArray(NS, "ISOSpeedRatings", KsXMP::Seq, v);
}

void KsMeta_exif::writeStructs(KsXMP& x) const
{
    // Each struct is deleted before its fields are set. That clears fields left over from an
    // earlier value, and for an unset item the deletion is all that happens.
    x.deleteProperty(NS, "CFAPattern");
    if (CFAPattern.isSet()) {
        const CFAPatternInfo& p = CFAPattern.value;
        x.setIntField(NS, "CFAPattern", "Rows", p.rows);
        x.setIntField(NS, "CFAPattern", "Columns", p.columns);
        QList<int> colors;
        for (CFAColorEnum c : p.values)
            colors.append(int(c));
        x.setIntArrayField(NS, "CFAPattern", "Values", KsXMP::Seq, colors);
    }
    // Written under this program's own spelling, which readStructs looks for first.
    x.deleteProperty(NS, kDeviceSettings);
    if (DeviceSettingsDescription.isSet()) {
        const DeviceSettings& d = DeviceSettingsDescription.value;
        x.setIntField(NS, kDeviceSettings, "Columns", d.columns);
        x.setIntField(NS, kDeviceSettings, "Rows", d.rows);
        x.setStringArrayField(NS, kDeviceSettings, "Settings", KsXMP::Seq, d.settings);
    }
    // The same address comparison as in readStructs picks the name, so the two items can't be
    // swapped between reading and writing.
    for (const auto* pair : {&OECF, &SpatialFrequencyResponse}) {
        const char* name = pair == &OECF ? "OECF" : "SpatialFrequencyResponse";
        x.deleteProperty(NS, name);
        if (!pair->isSet())
            continue;
        const OECFInfo& o = pair->value;
        x.setIntField(NS, name, "Columns", o.columns);
        x.setStringArrayField(NS, name, "Names", KsXMP::Seq, o.names);
        x.setIntField(NS, name, "Rows", o.rows);
        x.setRationalArrayField(NS, name, "Values", KsXMP::Seq, o.values);
    }
    // The fields mirror those read in readStructs, so a flash record survives being written and
    // read again field by field.
    x.deleteProperty(NS, "Flash");
    if (Flash.isSet()) {
        const FlashInfo& f = Flash.value;
        x.setBoolField(NS, "Flash", "Fired", f.fired);
        x.setIntField(NS, "Flash", "Return", f.returnStatus);
        x.setIntField(NS, "Flash", "Mode", f.mode);
        x.setBoolField(NS, "Flash", "Function", f.function);
        x.setBoolField(NS, "Flash", "RedEyeMode", f.redEyeMode);
    }
}

// ---- Labels ----

QString KsMeta_exif::cfaColorText(CFAColorEnum v)
{
    // The fallback keeps the number in the text, so a report still shows what the file held. Most
    // label functions below follow this pattern.
    switch (v) {
    case 0: return tr("Red");
    case 1: return tr("Green");
    case 2: return tr("Blue");
    case 3: return tr("Cyan");
    case 4: return tr("Magenta");
    case 5: return tr("Yellow");
    case 6: return tr("White");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::colorSpaceText(ColorSpaceEnum v)
{
    switch (v) {
    case 1: return QStringLiteral("sRGB");
    case 2: return QStringLiteral("AdobeRGB");
    case 0xFFFF: return tr("Uncalibrated");
    // An unknown colour space is shown as its bare number and not called invalid, unlike most of
    // the other labels.
    default: return QString::number(int(v));
    }
}

QString KsMeta_exif::contrastText(ContrastEnum v)
{
    switch (v) {
    case 0: return tr("Normal");
    case 1: return tr("Low");
    case 2: return tr("High");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::customRenderedText(CustomRenderedEnum v)
{
    switch (v) {
    case 0: return tr("Normal");
    case 1: return tr("Custom");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

// Takes a plain int because the mode is one field of FlashInfo and not the whole flash code.
QString KsMeta_exif::flashModeText(int v)
{
    switch (v) {
    case 0: return tr("Unknown");
    case 1: return tr("On");
    case 2: return tr("Off");
    case 3: return tr("Auto");
    default: return tr("Invalid (%1)").arg(v);
    }
}

// The value 1 has no label, so it comes out as "Invalid (1)".
QString KsMeta_exif::flashReturnText(int v)
{
    switch (v) {
    case 0: return tr("None");
    case 2: return tr("Not detected");
    case 3: return tr("Detected");
    default: return tr("Invalid (%1)").arg(v);
    }
}

// Packs the flash fields into one number with the bit layout that kFlashNames uses.
unsigned KsMeta_exif::flashCode(const FlashInfo& f)
{
    // The return status ends up in bits 1 and 2 and the mode in bits 3 and 4, which holds for
    // values from 0 to 3. Mode 3 with return status 3 gives (12 | 3) << 1 = 0x1E, and the fired
    // bit makes it 0x1F, "Auto, Fired, Return detected". A mode of 4 would land on 0x20, the bit
    // of the function flag.
    uint16_t code = uint16_t(((uint16_t(f.mode) << 2) | uint16_t(f.returnStatus)) << 1);
    if (f.redEyeMode)
        code |= 0x40;
    if (f.function)
        code |= 0x20;
    if (f.fired)
        code |= 1;
    return code;
}

QString KsMeta_exif::flashText(const FlashInfo& f)
{
    const unsigned code = flashCode(f);
    // The highest code in the table is 0x5F, which is 95, so larger codes skip the search. Smaller
    // codes without an entry also reach the fallback: return status 1 alone packs to 2 and gives
    // "Unknown (2)".
    if (code < 96) {
        for (const FlashName& n : kFlashNames) {
            if (n.code == code)
                return QLatin1String(n.text);
        }
    }
    return QStringLiteral("Unknown (%1)").arg(code);
}

QString KsMeta_exif::exposureModeText(ExposureModeEnum v)
{
    switch (v) {
    case 0: return tr("Automatic");
    case 1: return tr("Manual");
    case 2: return tr("Auto-bracket");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::exposureProgramText(ExposureProgramEnum v)
{
    switch (v) {
    case 0: return tr("Undefined");
    case 1: return tr("Manual");
    case 2: return tr("Normal");
    case 3: return tr("Aperture priority");
    case 4: return tr("Shutter priority");
    case 5: return tr("Creative");
    case 6: return tr("Action");
    case 7: return tr("Portrait");
    case 8: return tr("Landscape");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::gainControlText(GainControlEnum v)
{
    switch (v) {
    case 0: return tr("None");
    case 1: return tr("Low gain up");
    case 2: return tr("High gain up");
    case 3: return tr("Low gain down");
    case 4: return tr("High gain down");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

// The third speed is tested first, because it calls for all three numbers even when the second is
// 0: (100, 0, 400) gives "100 (0 400)", (100, 200, 0) gives "100 (200)", and (100, 0, 0) gives
// "100".
QString KsMeta_exif::isoText(const ISOInfo& iso)
{
    if (iso.speed3 != 0)
        return QStringLiteral("%1 (%2 %3)").arg(iso.speed1).arg(iso.speed2).arg(iso.speed3);
    if (iso.speed2 != 0)
        return QStringLiteral("%1 (%2)").arg(iso.speed1).arg(iso.speed2);
    return QString::number(iso.speed1);
}

QString KsMeta_exif::lightSourceText(LightSourceEnum v)
{
    // The codes are not contiguous: 5 to 8 and 25 to 254 have no label here and take the invalid
    // text, while 255 is a valid code of its own.
    switch (v) {
    case 0: return tr("Unknown");
    case 1: return tr("Daylight");
    case 2: return tr("Fluorescent");
    case 3: return tr("Tungsten");
    case 4: return tr("Flash");
    case 9: return tr("Fine weather");
    case 10: return tr("Cloudy");
    case 11: return tr("Shade");
    case 12: return tr("Daylight fluor");
    case 13: return tr("Day white fluor");
    case 14: return tr("Cool white fluor");
    case 15: return tr("White fluor");
    case 16: return tr("Warm white fluor");
    case 17: return tr("Standard A");
    case 18: return tr("Standard B");
    case 19: return tr("Standard C");
    case 20: return tr("D55");
    case 21: return tr("D65");
    case 22: return tr("D75");
    case 23: return tr("D50");
    case 24: return tr("Studio tungsten");
    case 255: return tr("Other");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::meteringModeText(MeteringModeEnum v)
{
    // As with light sources, 255 is a named code, and the values between 6 and 255 are reported as
    // invalid.
    switch (v) {
    case 0: return tr("Unknown");
    case 1: return tr("Average");
    case 2: return tr("Center weighted");
    case 3: return tr("Spot");
    case 4: return tr("Multi-spot");
    case 5: return tr("Multi-segment");
    case 6: return tr("Partial");
    case 255: return tr("Other");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

// The text is meant to follow a number, as in resolutionText, which leaves the unit out for code 1
// and so does not print "None" there.
QString KsMeta_exif::resolutionUnitText(ResolutionUnit v)
{
    switch (v) {
    case 1: return tr("None");
    case 2: return tr("px/in");
    case 3: return tr("px/cm");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::saturationText(SaturationEnum v)
{
    switch (v) {
    case 0: return tr("Normal");
    case 1: return tr("Low");
    case 2: return tr("High");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::sceneCaptureText(SceneCaptureEnum v)
{
    switch (v) {
    case 0: return tr("Standard");
    case 1: return tr("Landscape");
    case 2: return tr("Portrait");
    case 3: return tr("NightScene");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::sensingMethodText(SensingMethodEnum v)
{
    // The codes start at 1 and skip 6, so 0 and 6 both give the invalid text.
    switch (v) {
    case 1: return tr("Undefined");
    case 2: return tr("Single chip area");
    case 3: return tr("Dual chip area");
    case 4: return tr("Three-chip area");
    case 5: return tr("Color seq. area");
    case 7: return tr("Trilinear");
    case 8: return tr("Color seq. linear");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::sharpnessText(SharpnessEnum v)
{
    switch (v) {
    case 0: return tr("Normal");
    case 1: return tr("Soft");
    case 2: return tr("Hard");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::subjectDistanceText(SubjectDistanceEnum v)
{
    switch (v) {
    case 0: return tr("Unknown");
    case 1: return tr("Macro");
    case 2: return tr("Close view");
    case 3: return tr("Distant view");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

QString KsMeta_exif::whiteBalanceText(WhiteBalanceEnum v)
{
    switch (v) {
    case 0: return tr("Auto");
    case 1: return tr("Manual");
    default: return tr("Invalid (%1)").arg(int(v));
    }
}

// Computes 2 to the power of av / 2 and rounds it to one decimal, so an APEX value of 3 gives
// 2.828 and then 2.8. A result of 0 means that no usable f-number could be derived.
float KsMeta_exif::fNumberFromApex(double av)
{
    // NaN needs the isfinite test, since both range comparisons are false for it. The accepted
    // range corresponds to f-numbers from 0.5 to 1048576.
    if (!std::isfinite(av) || av < -2.0 || av > 40.0)
        return 0.0f;
    return float(std::round(std::pow(2.0, av / 2.0) * 10.0) / 10.0);
}

// Computes 2 to the power of -tv in seconds, then rounds it the way exposure times are usually
// written: as 1/n for short times and to tenths for longer ones. It returns 0 when the input is
// not finite or is beyond 30 in either direction.
float KsMeta_exif::exposureTimeFromApex(double tv)
{
    if (!std::isfinite(tv) || std::fabs(tv) > 30.0)
        return 0.0f;
    const double t = std::pow(2.0, -tv);
    // Short times get a whole denominator: a tv of 6.9 gives about 1/119.4 and is returned as
    // 1/119. The limit lies just above a quarter so that 0.25 itself stays 1/4, since rounding to
    // tenths would make it 0.3. Longer times take the other path, where a tv of 0.5 gives 0.707
    // and then 0.7.
    if (t < 0.25001)
        return float(1.0 / std::round(1.0 / t));
    return float(std::round(t * 10.0) / 10.0);
}

QString KsMeta_exif::exposureTimeText(float t)
{
    // Zero and negative times are kept out of the division and fall through to the decimal form,
    // so 0 is shown as "0.0 sec". The upper limit matches the one in exposureTimeFromApex.
    if (t > 0.0f && t < 0.25001f) {
        // A denominator beyond the int range (a corrupt, tiny time) is capped.
        const float d = 1.0f / t + 0.5f;
        // The 0.5 added above turns the truncating cast into rounding: 0.008 gives 125.5 and then
        // "1/125 sec". The limit is the largest float below 2 to the power of 31, so a value that
        // passes the test fits an int. Casting a larger one would be undefined.
        return QStringLiteral("1/%1 sec").arg(d < 2147483520.0f ? int(d) : INT_MAX);
    }
    return QStringLiteral("%1 sec").arg(fixed(double(t), 1));
}

// ---- Report ----

QString KsMeta_exif::resolutionText(const KsItem<float>& resolution) const
{
    QString text = fixed(double(resolution.value), 0);
    // The unit comes from a separate item that both axes share. It is left out when it is unset or
    // 1, the code for no unit. A resolution of 3543.3 with unit 3 reads "3543 px/cm".
    if (FocalPlaneResolutionUnit.isSet() && FocalPlaneResolutionUnit.value != 1)
        text += QLatin1Char(' ') + resolutionUnitText(FocalPlaneResolutionUnit.value);
    return text;
}

void KsMeta_exif::appendCaptureRows(QString& rows) const
{
    // Struct items are only marked as present, and their contents are not spelled out in the
    // report.
    const QString structText = QStringLiteral("[...]");
    // The value is an argument, so it is formatted before isSet is tested. Each formatter used
    // below must therefore cope with whatever an unset item holds.
    auto row = [&rows](const char* label, const KsItemBase& item, const auto& value) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), value);
    };
    // The item holds an APEX value, so it is converted to an f-number here, whereas the F number
    // row below shows its item directly.
    row("Aperture", ApertureValue, apertureText(ApertureValue.value));
    row("Brightness", BrightnessValue, BrightnessValue.value);
    row("Sensor pattern", CFAPattern, structText);
    row("Color space", ColorSpace, colorSpaceText(ColorSpace.value));
    row("Component config", ComponentsConfiguration, ComponentsConfiguration.value);
    row("Compressed bits/pixel", CompressedBitsPerPixel, CompressedBitsPerPixel.value);
    row("Contrast", Contrast, contrastText(Contrast.value));
    row("Custom rendered", CustomRendered, customRenderedText(CustomRendered.value));
    row("Date/time digitized ", DateTimeDigitized, DateTimeDigitized.value);
    row("Date/time original ", DateTimeOriginal, DateTimeOriginal.value);
    row("Device settings", DeviceSettingsDescription, structText);
    row("Digital zoom", DigitalZoomRatio, DigitalZoomRatio.value);
    row("EXIF version", ExifVersion, versionText(ExifVersion.value));
    row("Exposure compensation", ExposureBiasValue, ExposureBiasValue.value);
    row("Exposure index", ExposureIndex, ExposureIndex.value);
    row("Exposure mode", ExposureMode, exposureModeText(ExposureMode.value));
    row("Exposure program", ExposureProgram, exposureProgramText(ExposureProgram.value));
    row("Exposure time", ExposureTime, exposureTimeText(ExposureTime.value));
    row("File source", FileSource, FileSource.value);
    row("Flash info", Flash, flashText(Flash.value));
    row("Flash energy", FlashEnergy, FlashEnergy.value);
    row("Flashpix version", FlashpixVersion, FlashpixVersion.value);
    row("F number", FNumber, FNumber.value);
    row("Focal length", FocalLength, QStringLiteral("%1mm").arg(fixed(double(FocalLength.value), 0)));
    row("Focal length (35mm)", FocalLengthIn35mmFilm, QStringLiteral("%1mm").arg(FocalLengthIn35mmFilm.value));
    // The item itself is passed, not its value, because resolutionText is a member that also looks
    // up the shared unit.
    row("Sensor X resolution", FocalPlaneXResolution, resolutionText(FocalPlaneXResolution));
    row("Sensor Y resolution", FocalPlaneYResolution, resolutionText(FocalPlaneYResolution));
}

void KsMeta_exif::appendImageRows(QString& rows) const
{
    const QString structText = QStringLiteral("[...]");
    auto row = [&rows](const char* label, const KsItemBase& item, const auto& value) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), value);
    };
    auto px = [](int v) { return QStringLiteral("%1 px").arg(v); };
    const float shutter = ShutterSpeedValue.value;
    // The shutter speed is an APEX value, so 7 becomes 2 to the power of -7 and is shown as "1/128
    // sec". The bound keeps the power within float range, which ends just below 2 to the power of
    // 128. Larger values and NaN fail the test and give 0.
    const float shutterTime = std::fabs(shutter) < 100.0f ? std::pow(2.0f, -shutter) : 0.0f;
    // A distance of 0 is reported as unknown. Other distances get up to six significant digits, so
    // 2.5 reads "2.5 m" without padding zeros.
    const QString distance = SubjectDistance.value == 0.0f
        ? QStringLiteral("Unknown")
        : QStringLiteral("%1 m").arg(QString::number(double(SubjectDistance.value), 'g', 6));
    row("Gamma", Gamma, Gamma.value);
    row("GainControl", GainControl, gainControlText(GainControl.value));
    row("Image ID", ImageUniqueID, ImageUniqueID.value);
    row("ISO", ISOSpeedRatings, isoText(ISOSpeedRatings.value));
    row("Light source", LightSource, lightSourceText(LightSource.value));
    // Held as an APEX value like ApertureValue, so it takes the same conversion to an f-number.
    row("Max aperture", MaxApertureValue, apertureText(MaxApertureValue.value));
    row("Metering mode", MeteringMode, meteringModeText(MeteringMode.value));
    row("OECF", OECF, structText);
    row("Image width", PixelXDimension, px(PixelXDimension.value));
    row("Image height", PixelYDimension, px(PixelYDimension.value));
    row("Sound file", RelatedSoundFile, RelatedSoundFile.value);
    row("Saturation", Saturation, saturationText(Saturation.value));
    row("Scene capture", SceneCaptureType, sceneCaptureText(SceneCaptureType.value));
    row("Scene type", SceneType, SceneType.value);
    row("Sensing method", SensingMethod, sensingMethodText(SensingMethod.value));
    row("Sharpness", Sharpness, sharpnessText(Sharpness.value));
    // Receives the time worked out above, since exposureTimeText expects seconds and not an APEX
    // value.
    row("Shutter speed", ShutterSpeedValue, exposureTimeText(shutterTime));
    row("Freq. response", SpatialFrequencyResponse, structText);
    row("Spectral sensitivity", SpectralSensitivity, SpectralSensitivity.value);
    row("Subject area", SubjectArea, SubjectArea.value);
    row("Subject distance", SubjectDistance, distance);
    row("Subject range", SubjectDistanceRange, subjectDistanceText(SubjectDistanceRange.value));
    row("Subject location", SubjectLocation, SubjectLocation.value);
    row("User comment", UserComment, UserComment.value);
    row("White balance", WhiteBalance, whiteBalanceText(WhiteBalance.value));
    row("Interoperability", InteroperabilityIndex, InteroperabilityIndex.value);
    row("Related image width", RelatedImageWidth, px(RelatedImageWidth.value));
    row("Related image height", RelatedImageLength, px(RelatedImageLength.value));
}

QString KsMeta_exif::reportRows() const
{
    QString rows;
    // The order of these two calls fixes the order of the rows in the report. Both append to the
    // same string, so the test for an empty report covers the two groups together.
    appendCaptureRows(rows);
    appendImageRows(rows);
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("EXIF")) + rows;
}
