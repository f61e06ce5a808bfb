/*
 * Copies the values of EXIF directories into md.exif and md.aux through small setters that leave
 * an item alone when its tag yields no value. The full read takes the exposure, capture and lens
 * tags and ends with the maker note, whose raw bytes are stored before KsMakernoteReader
 * interprets them; the TIFF/EP read stops after exposure and capture. The interoperability
 * directory has an entry point of its own that the full read does not call. The make must already
 * be in md.tiff, because the maker note step looks at it.
 */
#include "formats/parsers/KsExifIFD.h"

#include "core/KsEx.h"
#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsMakernoteReader.h"
#include "formats/parsers/KsTiffIFD.h"

namespace {

const int P = 1;

template <typename Enum>
void setEnum(const KsTiffIFD& ifd, uint16_t tag, KsItem<Enum>& item)
{
    uint32_t v = 0;
    // An absent tag keeps whatever an earlier directory stored in the item.
    if (ifd.getUInt(tag, v))
        item.set(Enum(int32_t(v)), P);
}

void setInt(const KsTiffIFD& ifd, uint16_t tag, KsItem<int>& item)
{
    uint32_t v = 0;
    if (ifd.getUInt(tag, v))
        item.set(int(v), P);
}

void setFloat(const KsTiffIFD& ifd, uint16_t tag, KsItem<float>& item)
{
    float v = 0;
    if (ifd.getFloat(tag, v))
        item.set(v, P);
}

void setText(const KsTiffIFD& ifd, uint16_t tag, KsItem<QString>& item)
{
    QString v;
    if (ifd.getString(tag, v))
        item.set(v, P);
}

void setDate(const KsTiffIFD& ifd, uint16_t tag, KsItem<KsDate>& item)
{
    QString text;
    KsDate date;
    // Text that does not parse as a date leaves the item as it was.
    if (ifd.getString(tag, text) && date.fromExifDateTime(text))
        item.set(date, P);
}

// Unpacks the flash bit field: 0x5F gives fired, return status 3, mode 3, function false and
// red-eye mode true.
KsMeta_exif::FlashInfo flashFrom(uint32_t v)
{
    KsMeta_exif::FlashInfo f;
    f.fired = v & 1;
    f.returnStatus = int((v >> 1) & 3);
    f.mode = int((v >> 3) & 3);
    f.function = (v >> 5) & 1;
    f.redEyeMode = (v >> 6) & 1;
    return f;
}

} // namespace

QString KsExifIFD::encodedText(const QByteArray& bytes)
{
    // The first eight bytes name the character code, so nothing this short holds any text.
    if (bytes.size() <= 8)
        return QString();
    const QByteArray code = bytes.left(8);
    QByteArray body = bytes.mid(8);
    QString text;
    if (code.startsWith("UNICODE")) {
        QString t;
        // Each pair is read high byte first, 00 41 giving "A"; an odd last byte is dropped.
        for (int i = 0; i + 1 < body.size(); i += 2)
            t.append(QChar(ushort((uint8_t(body[i]) << 8) | uint8_t(body[i + 1]))));
        text = t;
    } else {
        text = QString::fromLatin1(body);
    }
    // Cutting at the NUL and trimming turns a field of mere padding into an empty string, which
    // readCapture does not store.
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.trimmed();
}

void KsExifIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    readExposure(ifd, md);
    readCapture(ifd, md);
    readLens(ifd, md);
    readMakernote(ifd, md);
}

void KsExifIFD::readTiffEp(const KsTiffIFD& ifd, KsMetadata& md)
{
    readExposure(ifd, md);
    readCapture(ifd, md);
}

void KsExifIFD::readExposure(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMeta_exif& e = md.exif;
    setFloat(ifd, 33434, e.ExposureTime);
    setFloat(ifd, 33437, e.FNumber);
    setEnum(ifd, 34850, e.ExposureProgram);
    QList<uint32_t> iso;
    // value() gives 0 for a missing index, so a single speed of 200 is stored as 200, 0, 0.
    if (ifd.getUInts(34855, iso, 16) && !iso.isEmpty())
        e.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(int(iso.value(0)), int(iso.value(1)), int(iso.value(2))), P);
    setFloat(ifd, 37377, e.ShutterSpeedValue);
    setFloat(ifd, 37378, e.ApertureValue);
    setFloat(ifd, 37379, e.BrightnessValue);
    setFloat(ifd, 37380, e.ExposureBiasValue);
    setFloat(ifd, 37381, e.MaxApertureValue);
    setFloat(ifd, 37382, e.SubjectDistance);
    setEnum(ifd, 37383, e.MeteringMode);
    setEnum(ifd, 37384, e.LightSource);
    uint32_t flash = 0;
    if (ifd.getUInt(37385, flash))
        e.Flash.set(flashFrom(flash), P);
    setFloat(ifd, 37386, e.FocalLength);
    setFloat(ifd, 41483, e.FlashEnergy);
    setFloat(ifd, 41493, e.ExposureIndex);
    setEnum(ifd, 41986, e.ExposureMode);
    setEnum(ifd, 41987, e.WhiteBalance);
    setFloat(ifd, 41988, e.DigitalZoomRatio);
    setInt(ifd, 41989, e.FocalLengthIn35mmFilm);
    setFloat(ifd, 0xA500, e.Gamma);
}

void KsExifIFD::readCapture(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMeta_exif& e = md.exif;
    setText(ifd, 36864, e.ExifVersion);
    setDate(ifd, 36867, e.DateTimeOriginal);
    setDate(ifd, 36868, e.DateTimeDigitized);
    QByteArray bytes;
    if (ifd.getBytes(37510, bytes)) {
        const QString text = encodedText(bytes);
        if (!text.isEmpty())
            ksStoreLangAltText(e.UserComment, text);
    }
    setText(ifd, 40960, e.FlashpixVersion);
    setEnum(ifd, 40961, e.ColorSpace);
    setInt(ifd, 40962, e.PixelXDimension);
    setInt(ifd, 40963, e.PixelYDimension);
    setFloat(ifd, 41486, e.FocalPlaneXResolution);
    setFloat(ifd, 41487, e.FocalPlaneYResolution);
    setEnum(ifd, 41488, e.FocalPlaneResolutionUnit);
    setEnum(ifd, 41495, e.SensingMethod);
    setInt(ifd, 41728, e.FileSource);
    setInt(ifd, 41729, e.SceneType);
    setEnum(ifd, 41985, e.CustomRendered);
    setEnum(ifd, 41990, e.SceneCaptureType);
    setEnum(ifd, 41991, e.GainControl);
    setEnum(ifd, 41992, e.Contrast);
    setEnum(ifd, 41993, e.Saturation);
    setEnum(ifd, 41994, e.Sharpness);
    setEnum(ifd, 41996, e.SubjectDistanceRange);
    setText(ifd, 42016, e.ImageUniqueID);
}

void KsExifIFD::readLens(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMeta_aux& a = md.aux;
    setText(ifd, 42032, a.OwnerName);
    setText(ifd, 42033, a.SerialNumber);
    QList<float> spec;
    // The four values only make sense together, and the indexing below relies on all of them being
    // there.
    if (ifd.getFloats(42034, spec, 4) && spec.size() == 4) {
        KsMeta_aux::LensInfoStruct info;
        info.minFocal = spec[0];
        info.maxFocal = spec[1];
        info.wideFNumber = spec[2];
        info.teleFNumber = spec[3];
        a.LensInfo.set(info, P);
    }
    setText(ifd, 42035, a.LensMake);
    setText(ifd, 42036, a.LensModel);
    setText(ifd, 42037, a.LensSerialNumber);
}

void KsExifIFD::readInteroperability(const KsTiffIFD& ifd, KsMetadata& md)
{
    setText(ifd, 1, md.exif.InteroperabilityIndex);
    setInt(ifd, 0x1001, md.exif.RelatedImageWidth);
    setInt(ifd, 0x1002, md.exif.RelatedImageLength);
}

void KsExifIFD::readMakernote(const KsTiffIFD& ifd, KsMetadata& md)
{
    const KsTiffEntry* entry = ifd.find(37500);
    if (!entry)
        return;
    // With no make set the name is empty and the segment is marked as well.
    const QString make = md.tiff.Make.valueOr(QString());
    if (!make.startsWith(QLatin1String("Phase One"))) {
        // This is a copy, so the flag reaches md only through setExifSegment.
        KsJpegSegment segment = md.exifSegment();
        segment.holdsMakernote = true;
        md.setExifSegment(segment);
    }
    KsMakernote note;
    note.offset = uint64_t(entry->valuePos);
    note.byteOrder = ifd.context().byteOrder;
    note.data = ifd.bytesOf(*entry);
    // The count follows the bytes actually obtained, so it agrees with data whatever the entry
    // states.
    note.byteCount = uint32_t(note.data.size());
    // The first maker note with data is kept; a later one is still interpreted below.
    if (!md.makernote().hasData())
        md.setMakernote(note);
    // A broken maker note becomes an error entry, so the EXIF values read before it survive and
    // the caller's parsing goes on.
    try {
        KsMakernoteReader::read(ifd.context(), *entry, md);
    } catch (const KsEx& e) {
        md.addError(QStringLiteral("Maker note: %1").arg(e.message()));
    }
}
