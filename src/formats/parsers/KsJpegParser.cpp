/*
 * Walks a JPEG marker by marker up to the first scan or the end marker, and sorts the APP segments
 * by marker code and leading identifier. Values complete in one segment go into the record at
 * once, while ICC, XMP and stored maker note pieces gather in a State that lives for one parse.
 * finish joins those after the walk, so it must run last, and an exception that ends the walk
 * skips it. A KsEx from a single APP segment is only noted as an error; a broken marker or length
 * ends the parse.
 */
#include "formats/parsers/KsJpegParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsPhotoshopResources.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsByteStream.h"

#include <QMap>

#include <algorithm>

namespace {

// The lengths are spelled out because the identifiers contain NULs, where a plain C string would
// end; startsWith then compares the NULs as well.
const QByteArray kExif("Exif\0\0", 6);
const QByteArray kXmp("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray kXmpExtension("http://ns.adobe.com/xmp/extension/\0", 35);
const QByteArray kIcc("ICC_PROFILE\0", 12);
const QByteArray kPhotoshop("Photoshop 3.0\0", 14);
const QByteArray kMakernote("ORIGINAL_MAKERNOTE\0", 19);
const QByteArray kJfif("JFIF\0", 5);
// A stored maker note larger than this is not taken.
constexpr uint32_t kMaxStoredMakernote = 64u << 20;

struct State
{
    // Keyed by sequence number, so the chunks join in order however the file stores them; a
    // repeated number replaces the earlier chunk.
    QMap<int, QByteArray> iccChunks;
    QByteArray xmp;
    QByteArray extendedGuid;
    // Keyed by each part's offset in the whole packet.
    QMap<uint32_t, QByteArray> extendedParts;
    uint32_t extendedLength = 0;
    // The stored maker note, put together from its chunks by their offsets.
    QByteArray storedMakernote;
    // The sum of the chunk lengths copied so far, which finish compares with the declared total.
    uint32_t storedMakernoteReceived = 0;
    bool frameSeen = false;
};

// The caller must ensure that at + 3 lies inside b. Going through uint8_t keeps bytes from 0x80 up
// from being sign-extended.
uint32_t be32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
        | uint32_t(uint8_t(b[at + 3]));
}

void readJfif(const QByteArray& d, KsMetadata& md)
{
    // Identifier 5, version 2, unit 1, densities 4 and thumbnail size 2 make 14 bytes.
    if (d.size() < 14)
        return;
    const int unit = uint8_t(d[7]);
    const int x = uint8_t(d[8]) << 8 | uint8_t(d[9]);
    const int y = uint8_t(d[10]) << 8 | uint8_t(d[11]);
    // Unit 0 means that the densities give only a pixel aspect ratio, not a resolution.
    if (unit == 0 || x == 0 || y == 0)
        return;
    // JFIF counts inch as 1 and centimetre as 2, TIFF as 2 and 3, hence the added one.
    md.tiff.ResolutionUnit.set(KsMeta_tiff::ResolutionEnum(unit + 1), 2);
    md.tiff.XResolution.set(float(x), 2);
    md.tiff.YResolution.set(float(y), 2);
}

void readExtendedXmp(const QByteArray& d, State& st)
{
    const int head = kXmpExtension.size();
    // The 40 bytes are a GUID of 32, the full length and this part's offset, 4 each.
    if (d.size() < head + 40)
        return;
    const QByteArray guid = d.mid(head, 32);
    // The first part seen fixes the GUID; parts with another one belong to a different packet and
    // are ignored.
    if (st.extendedGuid.isEmpty())
        st.extendedGuid = guid;
    if (guid != st.extendedGuid)
        return;
    st.extendedLength = be32(d, head + 32);
    st.extendedParts.insert(be32(d, head + 36), d.mid(head + 40));
}

QByteArray joinExtended(const State& st)
{
    QByteArray whole;
    for (auto it = st.extendedParts.begin(); it != st.extendedParts.end(); ++it) {
        // The map runs in offset order, so each key must equal the bytes joined so far: after a
        // first part of 1000 bytes the next has to start at 1000.
        if (it.key() != uint32_t(whole.size()))
            return QByteArray(); // a part missing or overlapping
        whole += it.value();
    }
    return whole.size() == int(st.extendedLength) ? whole : QByteArray();
}

// One "ORIGINAL_MAKERNOTE" chunk: total size and chunk offset (big-endian),
// the digest of the whole (not checked), then the chunk bytes.
void readStoredMakernoteChunk(const QByteArray& d, State& st)
{
    const int head = kMakernote.size() + 24;
    if (d.size() <= head)
        return;
    const uint32_t total = be32(d, kMakernote.size());
    const uint32_t offset = be32(d, kMakernote.size() + 4);
    const uint32_t length = uint32_t(d.size() - head);
    // The order matters: total is capped before anything is allocated, and offset is known not to
    // exceed total before the subtraction, which therefore can't wrap. With total 100 and offset
    // 90, at most 10 bytes fit.
    if (total > kMaxStoredMakernote || offset > total || length > total - offset)
        return;
    // The first accepted chunk sizes the buffer; later ones must declare the same total.
    if (st.storedMakernote.isEmpty())
        st.storedMakernote = QByteArray(int(total), '\0');
    if (uint32_t(st.storedMakernote.size()) != total)
        return;
    std::copy(d.constBegin() + head, d.constEnd(), st.storedMakernote.begin() + int(offset));
    st.storedMakernoteReceived += length;
}

void readApp(int marker, int64_t dataPos, const QByteArray& d, KsByteStream& s, KsMetadata& md, State& st)
{
    if (marker == 0xE0 && d.startsWith(kJfif)) {
        readJfif(d, md);
    } else if (marker == 0xE1 && d.startsWith(kExif)) {
        KsJpegSegment seg;
        seg.marker = int16_t(marker);
        seg.offset = uint32_t(dataPos);
        seg.data = d;
        // Only the first Exif segment is kept as raw bytes, but the TIFF block of every one is
        // parsed.
        if (!md.exifSegment().hasData())
            md.setExifSegment(seg);
        // The block is read from the stream rather than from d, starting after the 6 identifier
        // bytes.
        KsTiffParser::parseBlock(s, dataPos + kExif.size(), md);
    } else if (marker == 0xE1 && d.startsWith(kXmp)) {
        if (st.xmp.isEmpty())
            st.xmp = d.mid(kXmp.size());
    } else if (marker == 0xE1 && d.startsWith(kXmpExtension)) {
        readExtendedXmp(d, st);
    } else if (marker == 0xE1 && d.startsWith(kMakernote)) {
        readStoredMakernoteChunk(d, st);
    } else if (marker == 0xE2 && d.startsWith(kIcc) && d.size() > kIcc.size() + 2) {
        // Two bytes follow the identifier, the sequence number and the chunk count; the count is
        // not used.
        st.iccChunks.insert(uint8_t(d[kIcc.size()]), d.mid(kIcc.size() + 2));
    } else if (marker == 0xED && d.startsWith(kPhotoshop)) {
        readPhotoshopResources(d.mid(kPhotoshop.size()), md, KsPhotoshopIptc | KsPhotoshopDigest);
    }
}

void readFrame(KsByteStream& s, int64_t dataPos, int length, KsMetadata& md, State& st)
{
    // The first usable frame header wins. Five bytes cover the precision, height and width.
    if (st.frameSeen || length < 5)
        return;
    st.frameSeen = true;
    s.setByteOrder(0);
    // Skips the precision byte; height is stored before width.
    s.seek(dataPos + 1);
    const int height = s.getUInt16();
    const int width = s.getUInt16();
    md.tiff.ImageLength.set(height, 10);
    md.tiff.ImageWidth.set(width, 10);
}

void finish(KsMetadata& md, const State& st)
{
    // A profile already in the record is kept.
    if (!st.iccChunks.isEmpty() && md.iccProfileData().isEmpty()) {
        QByteArray icc;
        for (const QByteArray& chunk : st.iccChunks)
            icc += chunk;
        md.setIccProfileData(icc);
    }
    // An incomplete extended packet joins to nothing, and the main packet is still passed on.
    if (!st.xmp.isEmpty() || !st.extendedParts.isEmpty())
        md.setXmpPackets(st.xmp, joinExtended(st), st.extendedGuid);
    KsMakernote note;
    const bool whole = st.storedMakernoteReceived == uint32_t(st.storedMakernote.size());
    if (!st.storedMakernote.isEmpty() && whole && note.deserialize(st.storedMakernote)) {
        note.isStoredCopy = true;
        md.setMakernote(note);
    }
}

bool isFrameMarker(int m)
{
    // C4, C8 and CC lie in the range but stand for Huffman tables, a reserved code and arithmetic
    // coding conditions.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

} // namespace

QList<KsFileFormat> KsJpegParser::formats() const
{
    return ksJpegParserFormats();
}

QList<KsFileFormat> KsJpegParser::detect(KsByteStream& stream)
{
    if (stream.size() < 4)
        return {};
    uint8_t h[3];
    stream.seek(0);
    stream.read(h, 3);
    if (h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF)
        return {};
    return ksJpegParserFormats();
}

void KsJpegParser::parse(KsByteStream& stream, KsMetadata& md)
{
    parseAt(stream, 0, md);
}

void KsJpegParser::parseAt(KsByteStream& s, int64_t base, KsMetadata& md)
{
    const int64_t size = s.size();
    s.setByteOrder(0);
    s.seek(base);
    if (size - base < 4 || s.getUInt16() != 0xFFD8)
        throw KsEx(QStringLiteral("Invalid JPEG header"));
    State st;
    int64_t pos = base + 2;
    while (pos + 4 <= size) {
        // Set again on every pass, since a segment's reader may have changed the stream's byte
        // order.
        s.setByteOrder(0);
        s.seek(pos);
        if (s.getUInt8() != 0xFF)
            throw KsEx(QStringLiteral("Invalid JPEG marker at %1").arg(pos));
        int marker = s.getUInt8();
        while (marker == 0xFF && s.tell() < size) // fill bytes
            marker = s.getUInt8();
        // Entropy-coded data follows a scan header, and it can't be walked by segment lengths.
        if (marker == 0xD9 || marker == 0xDA)
            break;
        // These markers stand alone, with no length field, so the next one follows directly.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos = s.tell();
            continue;
        }
        if (s.tell() + 2 > size)
            break;
        const int length = s.getUInt16();
        const int64_t dataPos = s.tell();
        // The length counts its own two bytes: 2 is an empty segment, and 16 leaves 14 bytes of
        // data.
        if (length < 2 || dataPos + length - 2 > size)
            throw KsEx(QStringLiteral("Invalid JPEG marker length"));
        if (isFrameMarker(marker)) {
            readFrame(s, dataPos, length - 2, md, st);
        } else if (marker >= 0xE0 && marker <= 0xEF && length > 2) {
            QByteArray d(length - 2, '\0');
            s.seek(dataPos);
            s.read(d.data(), uint32_t(d.size()));
            try {
                readApp(marker, dataPos, d, s, md, st);
            } catch (const KsEx& e) {
                md.addError(QStringLiteral("APP%1 segment: %2").arg(marker - 0xE0).arg(e.message()));
            }
        }
        // Computed from dataPos, not the stream position, which the segment readers move.
        pos = dataPos + length - 2;
    }
    finish(md, st);
}
