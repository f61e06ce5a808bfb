/*
 * Walks the nested heaps of a CRW file and stores their values in the metadata. parse checks the
 * header and hands the rest of the file to readHeap, which calls itself for nested heaps and
 * passes other records to readRecord; that one takes texts and previews and leaves the numeric
 * records to readValues. Focal length and the shot information's ISO speed wait in members until
 * the whole tree is read, since later records can affect them. A bad header throws, while a heap
 * whose table does not fit adds an error and is left out.
 */
#include "formats/parsers/KsCrwParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsCanonIFD.h"
#include "io/KsByteStream.h"

#include <QDateTime>

#include <cmath>
#include <memory>

namespace {

const int kMaxDepth = 8;
const int kMaxHeaps = 256;
const uint16_t kImageProps = 0x300a;

QString textAt(KsByteStream& s, int64_t position, uint32_t size)
{
    QByteArray bytes(int(qMin<uint32_t>(size, 4096)), '\0');
    s.seek(position);
    s.read(bytes.data(), uint32_t(bytes.size()));
    // Without a NUL all the bytes read, at most 4096, are the text.
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul)).trimmed();
}

KsMeta_tiff::OrientationEnum orientationOf(int32_t rotation)
{
    // The second remainder brings negative angles into 0 to 359: -90 becomes 270 and so
    // orientation 8. Angles that are no quarter turn count as upright.
    switch (((rotation % 360) + 360) % 360) {
    case 90: return KsMeta_tiff::OrientationEnum(6);
    case 180: return KsMeta_tiff::OrientationEnum(3);
    case 270: return KsMeta_tiff::OrientationEnum(8);
    default: return KsMeta_tiff::OrientationEnum(1);
    }
}

} // namespace

QList<KsFileFormat> KsCrwParser::formats() const
{
    return ksCrwParserFormats();
}

QList<KsFileFormat> KsCrwParser::detect(KsByteStream& stream)
{
    if (stream.size() < 26 || !stream.matchesAt(6, "HEAPCCDR", 8))
        return {};
    // parse takes whatever is not "II" as big-endian, so "MM" has to be confirmed here.
    if (!stream.matchesAt(0, "II", 2) && !stream.matchesAt(0, "MM", 2))
        return {};
    return ksCrwParserFormats();
}

void KsCrwParser::parse(KsByteStream& s, KsMetadata& md)
{
    if (detect(s).isEmpty())
        throw KsEx(QStringLiteral("Invalid CRW header"));
    s.setByteOrder(s.matchesAt(0, "II", 2) ? 1 : 0);
    s.seek(2);
    const uint32_t headerLength = s.getUInt32();
    // The header must cover its own 14 bytes and leave six for the root heap, the least that
    // readHeap works on: a two-byte count and the four-byte table offset.
    if (headerLength < 14 || int64_t(headerLength) > s.size() - 6)
        throw KsEx(QStringLiteral("Invalid CRW header"));
    // The members outlive a call, so a parser used for a second file must not carry over the first
    // one's values.
    m_heaps = 0;
    m_focal = 0;
    m_focalUnits = 0;
    m_shotIso = 0;
    readHeap(s, headerLength, s.size() - headerLength, 0, 0, md);
    // The camera settings' ISO speed, where they name one, outranks the
    // speed the shot information implies.
    if (m_shotIso > 0 && !md.exif.ISOSpeedRatings.isSet())
        md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(m_shotIso, 0, 0), 0);
    // The focal length counts in units that the camera settings, read
    // after it, name; without them in millimetres.
    if (m_focal > 0)
        md.exif.FocalLength.set(float(m_focal) / float(m_focalUnits > 0 ? m_focalUnits : 1), 1);
}

void KsCrwParser::readHeap(KsByteStream& s, int64_t start, int64_t length, uint16_t parent, int depth,
                           KsMetadata& md)
{
    // The depth limit alone would let heaps that share bytes branch out enormously, so m_heaps
    // also counts heaps over the whole file and the 257th is refused.
    if (depth > kMaxDepth || ++m_heaps > kMaxHeaps) {
        md.addError(QStringLiteral("CRW heaps nest too deep"));
        return;
    }
    if (length < 6)
        return;
    s.seek(start + length - 4);
    const uint32_t tableOffset = s.getUInt32();
    // The count itself needs two bytes; the length of at least 6 keeps the subtraction from
    // wrapping.
    if (tableOffset > uint64_t(length) - 2) {
        md.addError(QStringLiteral("CRW heap at %1: record table outside the heap").arg(start));
        return;
    }
    s.seek(start + tableOffset);
    const uint32_t count = s.getUInt16();
    // In a heap of 100 bytes with its table at 64, 34 bytes follow the count: 3 entries fit, 4 do
    // not.
    if (uint64_t(count) * 10 > uint64_t(length) - tableOffset - 2) {
        md.addError(QStringLiteral("CRW heap at %1: record table cut short").arg(start));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t entryAt = start + tableOffset + 2 + int64_t(i) * 10;
        // Nested heaps and records move the stream position, so each entry is sought afresh.
        s.seek(entryAt);
        const uint16_t type = s.getUInt16();
        Record r;
        // The top two bits tell where the value lies: type 0x5029 is tag 0x1029 with its value in
        // the eight bytes after the type.
        r.tag = type & 0x3FFF;
        if ((type & 0xC000) == 0x4000) {
            // The value lies in the entry itself.
            r.size = 8;
            r.position = entryAt + 2;
        } else {
            r.size = s.getUInt32();
            const uint32_t offset = s.getUInt32();
            // The offset is tested first so that the subtraction cannot wrap. A record outside its
            // heap costs only itself, and the loop goes on.
            if (offset > uint64_t(length) || r.size > uint64_t(length) - offset)
                continue;
            r.position = start + offset;
        }
        // These bits mark nested heaps: 0x300a gives 0x3000 and is descended into, 0x2007 gives
        // 0x2000 and is a plain record.
        const int kind = r.tag & 0x3800;
        if (kind == 0x2800 || kind == 0x3000)
            readHeap(s, r.position, r.size, r.tag, depth + 1, md);
        else
            readRecord(s, r, parent, md);
    }
}

void KsCrwParser::readRecord(KsByteStream& s, const Record& r, uint16_t parent, KsMetadata& md)
{
    QString text;
    switch (r.tag) {
    case 0x080a: { // make and model, two NUL-ended texts
        QByteArray bytes(int(qMin<uint32_t>(r.size, 4096)), '\0');
        s.seek(r.position);
        s.read(bytes.data(), uint32_t(bytes.size()));
        const int nul = bytes.indexOf('\0');
        const QString make = QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul)).trimmed();
        // An empty make drops the model as well.
        if (make.isEmpty())
            break;
        md.tiff.Make.set(make, 1);
        if (nul >= 0) {
            const QByteArray rest = bytes.mid(nul + 1);
            const int end = rest.indexOf('\0');
            const QString model = QString::fromLatin1(end < 0 ? rest : rest.left(end)).trimmed();
            if (!model.isEmpty())
                md.tiff.Model.set(model, 1);
        }
        break;
    }
    case 0x0805:
        text = textAt(s, r.position, r.size);
        // The same tag under another heap is not taken for the user comment.
        if (parent == kImageProps && !text.isEmpty())
            ksStoreLangAltText(md.exif.UserComment, text);
        break;
    case 0x080b:
        text = textAt(s, r.position, r.size);
        if (!text.isEmpty())
            md.aux.Firmware.set(text, 1);
        break;
    case 0x0810:
        text = textAt(s, r.position, r.size);
        if (!text.isEmpty())
            md.aux.OwnerName.set(text, 1);
        break;
    case 0x2007:
        addPreview(r, QStringLiteral("CrwPreview"), md);
        break;
    case 0x2008:
        addPreview(r, QStringLiteral("CrwThumbnail"), md);
        break;
    default:
        readValues(s, r, md);
    }
}

void KsCrwParser::readValues(KsByteStream& s, const Record& r, KsMetadata& md)
{
    s.seek(r.position);
    if (r.tag == 0x180e && r.size >= 4) { // capture time, seconds since 1970 in local time
        // The seconds already count local time; reading them as UTC keeps the clock time from
        // being shifted by this computer's time zone.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(s.getUInt32(), Qt::UTC);
        KsDate date;
        date.setDate(t.date().year(), t.date().month(), t.date().day());
        date.setTime(t.time().hour(), t.time().minute(), float(t.time().second()));
        md.exif.DateTimeOriginal.set(date, 1);
    } else if (r.tag == 0x1810 && r.size >= 16) { // width, height, pixel aspect, rotation
        const uint32_t width = s.getUInt32();
        const uint32_t height = s.getUInt32();
        // Read only to step over the pixel aspect and reach the rotation.
        s.getFloat32();
        const int32_t rotation = int32_t(s.getUInt32());
        if (width > 0 && width < 1000000 && height > 0 && height < 1000000) {
            md.tiff.ImageWidth.set(int(width), 1);
            md.tiff.ImageLength.set(int(height), 1);
        }
        // Set even when the dimensions above were refused.
        md.tiff.Orientation.set(orientationOf(rotation), 1);
    } else if (r.tag == 0x1818 && r.size >= 12) { // exposure compensation, Tv, Av (APEX)
        const float bias = s.getFloat32();
        const float tv = s.getFloat32();
        const float av = s.getFloat32();
        // One value that is infinite or not a number discards all three.
        if (std::isfinite(bias) && std::isfinite(tv) && std::isfinite(av)) {
            md.exif.ExposureBiasValue.set(bias, 1);
            md.exif.ShutterSpeedValue.set(tv, 1);
            md.exif.ApertureValue.set(av, 1);
            if (const float f = KsMeta_exif::fNumberFromApex(av))
                md.exif.FNumber.set(f, 1);
            if (const float t = KsMeta_exif::exposureTimeFromApex(tv))
                md.exif.ExposureTime.set(t, 1);
        }
    } else if (r.tag == 0x1029 && r.size >= 4) { // focal type, focal length (mm)
        s.getUInt16();
        // Held back for parse, which divides by the units: 1600 at 32 units per millimetre becomes
        // 50 mm.
        m_focal = s.getUInt16();
    } else if (r.tag == 0x102a && r.size >= 6) { // shot information, the maker note's record 0x0004
        QVector<uint16_t> values;
        for (uint32_t i = 0; i < qMin<uint32_t>(r.size / 2, 512); ++i)
            values.append(s.getUInt16());
        m_shotIso = KsCanonIFD::readShotInfo(values, md);
    } else if (r.tag == 0x102d && r.size >= 46) { // camera settings, the maker note's record 0x0001
        QVector<uint16_t> values;
        s.seek(r.position);
        for (uint32_t i = 0; i < qMin<uint32_t>(r.size / 2, 512); ++i)
            values.append(s.getUInt16());
        KsCanonIFD::readCameraSettings(values, md);
        // Index 25 needs 52 bytes, while records from 46 bytes are accepted; a shorter one leaves
        // the units at 0, and parse then divides by 1.
        if (values.size() > 25) // the focal length's units per mm at byte 50
            m_focalUnits = values[25];
    }
}

void KsCrwParser::addPreview(const Record& r, const QString& name, KsMetadata& md)
{
    if (r.size == 0)
        return;
    // The preview is stored as a directory record with an absolute position, the form in which
    // ksEmbeddedJpegs looks for streams.
    auto record = std::make_unique<KsMeta_tiff>();
    record->DirectoryName.set(name, 1);
    record->Compression.set(KsMeta_tiff::CompressionEnum(6), 1);
    record->JPEGInterchangeFormat.set(unsigned(r.position), 1);
    record->JPEGInterchangeFormatLength.set(r.size, 1);
    // The flag makes the stream count as a thumbnail whatever its pixel size.
    if (name == QLatin1String("CrwThumbnail"))
        record->IsThumbnail.set(true, 1);
    md.addIfd(record.release());
}
