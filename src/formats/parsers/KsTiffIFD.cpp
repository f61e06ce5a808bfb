/*
 * Reads one TIFF or BigTIFF directory into a list of entries and turns those entries into numbers,
 * texts and metadata items. Construction walks the table once and keeps just the entries whose
 * value bytes lie in the stream; the getters then look up a tag and go back to the stream for its
 * value. The stream must therefore outlive the directory, and since it is shared, reads set its
 * position, and numeric ones its byte order, themselves. Baseline tags go through small setters
 * that leave an item alone when its tag is absent.
 */
#include "formats/parsers/KsTiffIFD.h"

#include "core/KsEx.h"
#include "formats/metadata/KsIptcIim.h"
#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsPhotoshopResources.h"
#include "io/KsByteStream.h"

#include <cstring>
#include <limits>

namespace {

// Checked before the count is multiplied by the entry size: a BigTIFF count has 64 bits, and the
// product could otherwise wrap and pass the length check.
const uint64_t kMaxEntries = 4096;

// Text ends at the first NUL, then spaces and newlines are dropped from its end in any mix: "AB",
// space, newline, NUL, "xy" gives "AB". Leading blanks stay. Each byte becomes one Latin-1
// character, so no byte sequence is rejected.
QString cutText(const QByteArray& bytes)
{
    int end = bytes.indexOf('\0');
    QByteArray text = end < 0 ? bytes : bytes.left(end);
    while (!text.isEmpty() && (text.endsWith(' ') || text.endsWith('\n')))
        text.chop(1);
    return QString::fromLatin1(text);
}

template <typename T>
T ksClampedCast(double v)
{
    // A value out of the target's range (or NaN) would make the plain
    // conversion undefined: clamp it.
    if (!(v == v))
        return T(0);
    if (v <= double(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    // The comparison has to include equality. The largest int64_t, 2^63 - 1, rounds up to 2^63 as
    // a double, so a value of exactly 2^63 must be caught here and not reach the cast.
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

} // namespace

int64_t KsTiffContext::checkedPos(uint64_t offset, uint64_t length) const
{
    // Checked first so that the subtraction below cannot go negative and turn into a huge unsigned
    // room.
    if (base < 0 || base > size)
        return -1;
    const uint64_t room = uint64_t(size - base);
    // Compares by subtraction, since offset + length could wrap. With base 100 and size 1000 the
    // room is 900: offset 890 with length 10 gives 990, with length 11 it gives -1.
    if (offset > room || length > room - offset)
        return -1;
    return base + int64_t(offset);
}

// Bytes per value of a field type. 0 stands for an unknown type, and readEntries drops such
// entries, so the other methods can rely on a non-zero size for the entries kept.
int KsTiffIFD::typeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
    }
}

KsTiffIFD::KsTiffIFD(const KsTiffContext& context, int64_t position, const QString& name)
    : m_context(context), m_position(position), m_name(name)
{
    // Positions are absolute, so a directory reached through a chain, a sub-directory list or a
    // pointer tag is recognised as the same one. It is entered before its entries are read, so one
    // that then fails still counts as visited. Without a set neither check applies.
    if (m_context.visited) {
        if (m_context.visited->contains(position))
            throw KsEx(QStringLiteral("Directory %1 repeats an earlier directory").arg(name));
        if (m_context.visited->size() >= MaxDirectories)
            throw KsEx(QStringLiteral("Too many directories at %1").arg(name));
        m_context.visited->insert(position);
    }
    readEntries();
}

void KsTiffIFD::readEntries()
{
    KsByteStream& s = *m_context.stream;
    const uint64_t countBytes = m_context.bigTiff ? 8 : 2;
    const uint64_t entryBytes = m_context.bigTiff ? 20 : 12;
    const uint64_t wordBytes = m_context.bigTiff ? 8 : 4;
    // Signed arithmetic matters here: in a stream shorter than the count field the right side is
    // negative, and every position is refused.
    if (m_position < 0 || m_position > m_context.size - int64_t(countBytes))
        throw KsEx(QStringLiteral("Directory %1 lies outside the file").arg(m_name));
    s.setByteOrder(m_context.byteOrder);
    s.seek(m_position);
    const uint64_t count = m_context.bigTiff ? s.getUInt64() : s.getUInt16();
    if (count > kMaxEntries)
        throw KsEx(QStringLiteral("Directory %1 has %2 entries").arg(m_name).arg(count));
    const uint64_t left = uint64_t(m_context.size - m_position) - countBytes;
    if (count * entryBytes > left)
        throw KsEx(QStringLiteral("Directory %1 is cut short").arg(m_name));
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t at = m_position + int64_t(countBytes + i * entryBytes);
        // Seeks for each entry, because a skipped entry leaves the stream in the middle of its
        // record.
        s.seek(at);
        KsTiffEntry e;
        e.tag = s.getUInt16();
        e.type = s.getUInt16();
        e.count = m_context.bigTiff ? s.getUInt64() : s.getUInt32();
        const int size = typeSize(e.type);
        // Bounding the count by stream size / value size keeps the product below from wrapping.
        // The size test comes first, as it also guards the division.
        if (size == 0 || e.count > uint64_t(m_context.size) / uint64_t(size))
            continue;
        const uint64_t length = e.count * uint64_t(size);
        // The value word is the last field of an entry: at byte 8 of 12 in TIFF, at byte 12 of 20
        // in BigTIFF.
        const int64_t wordAt = at + int64_t(entryBytes - wordBytes);
        e.rawOffset = m_context.bigTiff ? s.getUInt64() : s.getUInt32();
        // A value that fits the word is stored in the word itself. In TIFF two 16-bit values (4
        // bytes) sit in the entry, while three (6 bytes) lie at the offset the word holds; BigTIFF
        // has room for 8 bytes.
        if (length <= wordBytes) {
            e.valuePos = wordAt;
        } else {
            e.valuePos = m_context.checkedPos(e.rawOffset, length);
            if (e.valuePos < 0)
                continue;
        }
        m_entries.append(e);
    }
    const int64_t nextAt = m_position + int64_t(countBytes + count * entryBytes);
    // A table that ends right at the end of the stream may lack the next-directory word. The
    // offset then stays 0, which ends a chain like an explicit 0 does.
    if (nextAt <= m_context.size - int64_t(wordBytes)) {
        s.seek(nextAt);
        m_next = m_context.bigTiff ? s.getUInt64() : s.getUInt32();
    }
}

// The first entry wins when a tag is repeated. The pointer leads into this directory's own list,
// so it must not be kept longer than the directory.
const KsTiffEntry* KsTiffIFD::find(uint16_t tag) const
{
    for (const KsTiffEntry& e : m_entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// Does not check the index: callers compare it with the entry's count first. Every type is widened
// to double, which holds integers exactly up to 2^53.
double KsTiffIFD::valueAt(const KsTiffEntry& e, uint32_t index) const
{
    KsByteStream& s = *m_context.stream;
    s.setByteOrder(m_context.byteOrder);
    s.seek(e.valuePos + int64_t(index) * typeSize(e.type));
    switch (e.type) {
    case 1: case 2: case 7: return s.getUInt8();
    case 6: return s.getInt8();
    case 3: return s.getUInt16();
    case 8: return s.getInt16();
    case 4: case 13: return s.getUInt32();
    case 9: return s.getInt32();
    case 11: return s.getFloat32();
    case 12: return s.getFloat64();
    case 16: return double(s.getUInt64());
    case 17: return double(s.getInt64());
    case 5: {
        const uint32_t n = s.getUInt32();
        const uint32_t d = s.getUInt32();
        // A zero denominator yields 0 instead of an infinity, here and for signed rationals.
        return d == 0 ? 0.0 : double(n) / double(d);
    }
    case 10: {
        const int32_t n = s.getInt32();
        const int32_t d = s.getInt32();
        return d == 0 ? 0.0 : double(n) / double(d);
    }
    default: return s.getUInt64();
    }
}

bool KsTiffIFD::getUInt(uint16_t tag, uint32_t& value, uint32_t index) const
{
    const KsTiffEntry* e = find(tag);
    if (!e || index >= e->count)
        return false;
    // Going through a signed 64-bit value keeps the bits of negative numbers: a stored -1 becomes
    // 0xFFFFFFFF, which setEnum and setInt turn back into -1. A direct clamp to uint32_t would
    // make it 0.
    value = uint32_t(ksClampedCast<int64_t>(valueAt(*e, index)));
    return true;
}

bool KsTiffIFD::getInt(uint16_t tag, int32_t& value, uint32_t index) const
{
    const KsTiffEntry* e = find(tag);
    if (!e || index >= e->count)
        return false;
    value = int32_t(ksClampedCast<int64_t>(valueAt(*e, index)));
    return true;
}

bool KsTiffIFD::getFloat(uint16_t tag, float& value, uint32_t index) const
{
    const KsTiffEntry* e = find(tag);
    if (!e || index >= e->count)
        return false;
    value = ksClampedCast<float>(valueAt(*e, index));
    return true;
}

bool KsTiffIFD::getUInts(uint16_t tag, QList<uint32_t>& values, uint32_t maxCount) const
{
    const KsTiffEntry* e = find(tag);
    // A list longer than the caller's limit is refused whole, not shortened, and the caller's list
    // is then left as it was.
    if (!e || e->count == 0 || e->count > maxCount)
        return false;
    values.clear();
    for (uint32_t i = 0; i < e->count; ++i)
        values.append(uint32_t(ksClampedCast<int64_t>(valueAt(*e, i))));
    return true;
}

bool KsTiffIFD::getFloats(uint16_t tag, QList<float>& values, uint32_t maxCount) const
{
    const KsTiffEntry* e = find(tag);
    if (!e || e->count == 0 || e->count > maxCount)
        return false;
    values.clear();
    for (uint32_t i = 0; i < e->count; ++i)
        values.append(ksClampedCast<float>(valueAt(*e, i)));
    return true;
}

// The bytes come as stored, with no byte swapping for wider types. Empty means either no data or a
// block above the limit; that limit also keeps the length within the int that QByteArray is given.
QByteArray KsTiffIFD::bytesOf(const KsTiffEntry& e) const
{
    const uint64_t length = e.count * uint64_t(typeSize(e.type));
    if (length == 0 || length > MaxValueBytes)
        return QByteArray();
    QByteArray bytes(int(length), '\0');
    m_context.stream->seek(e.valuePos);
    m_context.stream->read(bytes.data(), uint32_t(length));
    return bytes;
}

bool KsTiffIFD::getBytes(uint16_t tag, QByteArray& value) const
{
    const KsTiffEntry* e = find(tag);
    if (!e)
        return false;
    value = bytesOf(*e);
    return !value.isEmpty();
}

bool KsTiffIFD::getString(uint16_t tag, QString& value) const
{
    const KsTiffEntry* e = find(tag);
    // Besides ASCII, byte and undefined types are taken as text. A value that is blank after
    // cutting counts as absent, so setText never replaces an item with an empty string.
    if (!e || (e->type != 2 && e->type != 7 && e->type != 1))
        return false;
    value = cutText(bytesOf(*e));
    return !value.isEmpty();
}

namespace {

template <typename Item, typename Enum>
void setEnum(const KsTiffIFD& ifd, uint16_t tag, Item& item, int priority)
{
    uint32_t v = 0;
    if (ifd.getUInt(tag, v))
        item.set(Enum(int32_t(v)), priority);
}

void setInt(const KsTiffIFD& ifd, uint16_t tag, KsItem<int>& item, int priority)
{
    uint32_t v = 0;
    if (ifd.getUInt(tag, v))
        item.set(int(v), priority);
}

void setUInt(const KsTiffIFD& ifd, uint16_t tag, KsItem<unsigned int>& item, int priority)
{
    uint32_t v = 0;
    if (ifd.getUInt(tag, v))
        item.set(v, priority);
}

void setFloat(const KsTiffIFD& ifd, uint16_t tag, KsItem<float>& item, int priority)
{
    float v = 0;
    if (ifd.getFloat(tag, v))
        item.set(v, priority);
}

void setText(const KsTiffIFD& ifd, uint16_t tag, KsItem<QString>& item, int priority)
{
    QString v;
    if (ifd.getString(tag, v))
        item.set(v, priority);
}

// Through double, so that offsets above 2^24 keep every digit.
template <typename T>
void setList(const KsTiffIFD& ifd, uint16_t tag, KsListItem<T>& item, int priority)
{
    const KsTiffEntry* e = ifd.find(tag);
    if (!e || e->count == 0 || e->count > 65536)
        return;
    QList<T> list;
    for (uint32_t i = 0; i < e->count; ++i)
        list.append(ksClampedCast<T>(ifd.valueAt(*e, i)));
    item.set(list, priority);
}

// Uses its own fixed priority of 1 where it sets items directly, whatever priority the baseline
// tags are stored at.
void readOtherSchemas(const KsTiffIFD& ifd, KsMetadata& md)
{
    QString text;
    if (ifd.getString(270, text))
        ksStoreLangAltText(md.dc.description, text);
    if (ifd.getString(33432, text))
        ksStoreLangAltText(md.dc.rights, text);
    if (ifd.getString(315, text))
        md.dc.creator.set(QList<QString>() << text, 1);
    if (ifd.getString(305, text))
        md.xmpBasic.CreatorTool.set(text, 1);
    KsDate date;
    // The date is set only if the text parses, so a malformed one leaves the item untouched.
    if (ifd.getString(306, text) && date.fromExifDateTime(text))
        md.xmpBasic.ModifyDate.set(date, 1);
    QByteArray bytes;
    if (ifd.getBytes(33723, bytes)) {
        QStringList errors;
        readIptcIim(bytes, KsIimTargets(md.iptcCore, md.dc, md.photoshop, md.xmpBasic, &errors));
        for (const QString& e : errors)
            md.addError(e);
    }
    if (ifd.getBytes(34377, bytes))
        readPhotoshopResources(bytes, md, KsPhotoshopDigest | KsPhotoshopThumbnail);
    // A profile already in the metadata is kept, and so is an XMP packet below: the first one
    // found wins.
    if (ifd.getBytes(34675, bytes) && md.iccProfileData().isEmpty())
        md.setIccProfileData(bytes);
    if (ifd.getBytes(700, bytes) && md.xmpPacket().isEmpty())
        md.setXmpPackets(bytes, QByteArray(), QByteArray());
}

} // namespace

// KsTiffParser calls this twice per directory: once for the directory's own record, without
// metadata, and once for the merged schema, where the priority decides between directories.
// Metadata is passed for IFD0 alone, so later directories do not touch the other schemas.
void KsTiffIFD::readBaselineTags(KsMeta_tiff& tiff, int priority, KsMetadata* metadata) const
{
    setInt(*this, 256, tiff.ImageWidth, priority);
    setInt(*this, 257, tiff.ImageLength, priority);
    setList(*this, 258, tiff.BitsPerSample, priority);
    setEnum<KsItem<KsMeta_tiff::CompressionEnum>, KsMeta_tiff::CompressionEnum>(*this, 259, tiff.Compression, priority);
    setEnum<KsItem<KsMeta_tiff::PhotometricEnum>, KsMeta_tiff::PhotometricEnum>(*this, 262, tiff.PhotometricInterpretation, priority);
    setText(*this, 271, tiff.Make, priority);
    setText(*this, 272, tiff.Model, priority);
    // Strip and preview offsets are stored as the file gives them, counted from the block's base.
    // KsTiffParser shifts them to stream positions afterwards in the directory records.
    setList(*this, 273, tiff.StripOffsets, priority);
    setEnum<KsItem<KsMeta_tiff::OrientationEnum>, KsMeta_tiff::OrientationEnum>(*this, 274, tiff.Orientation, priority);
    setInt(*this, 277, tiff.SamplesPerPixel, priority);
    // Kept unsigned because TIFF uses 2^32 - 1 here for an image held in a single strip, which an
    // int cannot represent.
    setUInt(*this, 278, tiff.RowsPerStrip, priority);
    setList(*this, 279, tiff.StripByteCounts, priority);
    setFloat(*this, 282, tiff.XResolution, priority);
    setFloat(*this, 283, tiff.YResolution, priority);
    setEnum<KsItem<KsMeta_tiff::PlanarConfigEnum>, KsMeta_tiff::PlanarConfigEnum>(*this, 284, tiff.PlanarConfiguration, priority);
    setEnum<KsItem<KsMeta_tiff::ResolutionEnum>, KsMeta_tiff::ResolutionEnum>(*this, 296, tiff.ResolutionUnit, priority);
    setList(*this, 301, tiff.TransferFunction, priority);
    setList(*this, 318, tiff.WhitePoint, priority);
    setList(*this, 319, tiff.PrimaryChromaticities, priority);
    setUInt(*this, 513, tiff.JPEGInterchangeFormat, priority);
    setUInt(*this, 514, tiff.JPEGInterchangeFormatLength, priority);
    setList(*this, 529, tiff.YCbCrCoefficients, priority);
    setList(*this, 530, tiff.YCbCrSubSampling, priority);
    setEnum<KsItem<KsMeta_tiff::YCbCrPosEnum>, KsMeta_tiff::YCbCrPosEnum>(*this, 531, tiff.YCbCrPositioning, priority);
    setList(*this, 532, tiff.ReferenceBlackWhite, priority);
    setList(*this, 33421, tiff.CFARepeatPatternDim, priority);
    setEnum<KsItem<KsMeta_tiff::SubfileEnum>, KsMeta_tiff::SubfileEnum>(*this, 254, tiff.NewSubfileType, priority);
    if (metadata)
        readOtherSchemas(*this, *metadata);
}
