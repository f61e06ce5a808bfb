#include "formats/parsers/KsTiffParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsFormatDetection.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsExifIFD.h"
#include "formats/parsers/KsGpsIFD.h"
#include "formats/parsers/KsTiffIFD.h"
#include "io/KsByteStream.h"

#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

const int kMaxDepth = 6;

QList<KsFileFormat> namedFormats(const QStringList& names)
{
    QList<KsFileFormat> list;
    for (const KsFileFormat& f : ksTiffParserFormats())
        if (names.contains(f.name))
            list.append(f);
    return list;
}

int priorityOf(const KsTiffIFD& ifd)
{
    uint32_t subfile = 0;
    if (ifd.getUInt(254, subfile) && subfile == 0)
        return 3;
    return ifd.name() == QLatin1String("IFD0") ? 2 : 1;
}

// A colour matrix of three columns (one row per camera colour, four rows
// for a four-colour camera); false without one.
bool readMatrix(const KsTiffIFD& ifd, uint16_t tag, KsMatrix& matrix)
{
    QList<float> values;
    if (!ifd.getFloats(tag, values, 12) || values.isEmpty() || values.size() % 3 != 0)
        return false;
    const std::vector<float> flat(values.begin(), values.end());
    matrix = KsMatrix(flat.data(), int(flat.size()) / 3, 3);
    return true;
}

// ColorMatrix1 and 2 with the light sources they are calibrated for.
void readColorMatrix(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMatrix matrix;
    if (!readMatrix(ifd, 50721, matrix))
        return;
    md.setColorMatrix(matrix);
    if (readMatrix(ifd, 50722, matrix))
        md.setColorMatrix2(matrix);
    uint32_t first = 0;
    uint32_t second = 0;
    ifd.getUInt(50778, first);
    ifd.getUInt(50779, second);
    md.setCalibrationIlluminants(int(first & 0xffff), int(second & 0xffff));
}

// DNG AsShotNeutral (the camera's white as fractions of each channel)
// as white-balance levels red, green, green, blue: 1 / n per channel,
// scaled so that the greens are 1. Below the maker note's priority, so
// levels a maker note gives win whichever is read first. A missing,
// non-positive or non-finite value leaves the levels alone.
void readAsShotNeutral(const KsTiffIFD& ifd, KsMetadata& md)
{
    QList<float> n;
    if (!ifd.getFloats(50728, n, 4) || n.size() < 3)
        return;
    for (int i = 0; i < 3; ++i)
        if (!(n[i] > 0.0f) || !std::isfinite(1.0f / n[i]))
            return;
    const float green = n[1];
    md.aux.WBLevels.set(QList<float>() << green / n[0] << 1.0f << 1.0f << green / n[2], 0);
}

void readStoredMakernote(const KsTiffIFD& ifd, KsMetadata& md)
{
    QByteArray bytes;
    KsMakernote note;
    if (ifd.getBytes(39999, bytes) && note.deserialize(bytes)) {
        note.isStoredCopy = true;
        md.setMakernote(note);
    }
}

} // namespace

QList<KsFileFormat> KsTiffParser::formats() const
{
    return ksTiffParserFormats();
}

QList<KsFileFormat> KsTiffParser::detect(KsByteStream& stream)
{
    if (stream.size() < 16)
        return {};
    uint8_t h[32] = {};
    stream.seek(0);
    stream.read(h, uint32_t(qMin<int64_t>(stream.size(), 32)));
    const bool ii = h[0] == 'I' && h[1] == 'I';
    const bool mm = h[0] == 'M' && h[1] == 'M';
    if (!ii && !mm)
        return {};
    const int magic = ii ? h[2] | h[3] << 8 : h[2] << 8 | h[3];
    const KsFileFormat special = detectFileFormat(stream, QString());
    if (!special.name.isEmpty())
        return {special};
    if (magic == 43)
        return namedFormats({"BTF"});
    if (magic == 0x4F52 || magic == 0x5352)
        return namedFormats({"ORF"});
    if (magic == 0x55)
        return namedFormats({"RW2", "RWL", "RAW"});
    if (magic != 42)
        return {};
    return ksTiffParserFormats();
}

void KsTiffParser::parse(KsByteStream& stream, KsMetadata& md)
{
    parseBlock(stream, 0, md);
}

void KsTiffParser::parseBlock(KsByteStream& stream, int64_t base, KsMetadata& md)
{
    KsTiffContext c;
    c.stream = &stream;
    c.base = base;
    c.size = stream.size();
    if (base < 0 || c.size - base < 8)
        throw KsEx(QStringLiteral("Invalid TIFF header"));
    stream.seek(base);
    uint8_t h[2];
    stream.read(h, 2);
    if (h[0] == 'I' && h[1] == 'I')
        c.byteOrder = 1;
    else if (h[0] == 'M' && h[1] == 'M')
        c.byteOrder = 0;
    else
        throw KsEx(QStringLiteral("Invalid TIFF header"));
    stream.setByteOrder(c.byteOrder);
    const uint16_t magic = stream.getUInt16();
    uint64_t first = 0;
    if (magic == 43) {
        if (c.size - base < 16 || stream.getUInt16() != 8)
            throw KsEx(QStringLiteral("Invalid BigTIFF header"));
        stream.getUInt16();
        c.bigTiff = true;
        first = stream.getUInt64();
    } else if (magic == 42 || magic == 0x4F52 || magic == 0x5352 || magic == 0x55) {
        first = stream.getUInt32();
    } else {
        throw KsEx(QStringLiteral("Invalid TIFF header"));
    }
    QSet<int64_t> visited;
    c.visited = &visited;
    readChain(c, first, md);
}

void KsTiffParser::readChain(const KsTiffContext& c, uint64_t offset, KsMetadata& md)
{
    for (int index = 0; offset != 0; ++index) {
        const int64_t pos = c.checkedPos(offset, 2);
        if (pos < 0) {
            md.addError(QStringLiteral("IFD%1 offset %2 lies outside the file").arg(index).arg(offset));
            return;
        }
        try {
            const KsTiffIFD ifd(c, pos, QStringLiteral("IFD%1").arg(index));
            readDirectory(ifd, md);
            offset = ifd.nextOffset();
        } catch (const KsEx& e) {
            md.addError(e.message());
            return;
        }
    }
}

void KsTiffParser::readDirectory(const KsTiffIFD& ifd, KsMetadata& md)
{
    auto record = std::make_unique<KsMeta_tiff>();
    record->DirectoryName.set(ifd.name(), 1);
    ifd.readBaselineTags(*record, 1, nullptr);
    // Directory records hold stream positions, whatever block they came
    // from (an Exif segment, a RAF's preview, an MRW's TIFF block), so the
    // preview loaders and raw readers need no base.
    const int64_t base = ifd.context().base;
    if (base != 0 && (base > INT32_MAX || !record->shiftOffsets(int(base)))) {
        record->JPEGInterchangeFormat.setState(KsItemBase::Cleared);
        record->StripOffsets.setState(KsItemBase::Cleared);
    }
    md.addIfd(record.release());
    const bool first = ifd.name() == QLatin1String("IFD0");
    ifd.readBaselineTags(md.tiff, priorityOf(ifd), first ? &md : nullptr);
    if (first)
        KsExifIFD::readTiffEp(ifd, md); // an EXIF directory read next outranks these
    readColorMatrix(ifd, md);
    readAsShotNeutral(ifd, md);
    readStoredMakernote(ifd, md);
    readPointer(ifd, 34665, QStringLiteral("EXIF"), md);
    readPointer(ifd, 40965, QStringLiteral("Interoperability"), md);
    // After the EXIF directory: a GPS time without a date takes the
    // capture date.
    readPointer(ifd, 34853, QStringLiteral("GPS"), md);
    readSubDirectories(ifd, md);
}

void KsTiffParser::readSubDirectories(const KsTiffIFD& ifd, KsMetadata& md)
{
    QList<uint32_t> offsets;
    if (ifd.context().depth >= kMaxDepth || !ifd.getUInts(330, offsets, 64))
        return;
    KsTiffContext c = ifd.context();
    c.depth += 1;
    for (int i = 0; i < offsets.size(); ++i) {
        const int64_t pos = c.checkedPos(offsets[i], 2);
        if (pos < 0)
            continue;
        try {
            readDirectory(KsTiffIFD(c, pos, QStringLiteral("%1.%2").arg(ifd.name()).arg(i)), md);
        } catch (const KsEx& e) {
            md.addError(e.message());
        }
    }
}

void KsTiffParser::readPointer(const KsTiffIFD& ifd, uint16_t tag, const QString& name, KsMetadata& md)
{
    uint32_t offset = 0;
    if (!ifd.getUInt(tag, offset) || ifd.context().depth >= kMaxDepth)
        return;
    KsTiffContext c = ifd.context();
    c.depth += 1;
    const int64_t pos = c.checkedPos(offset, 2);
    if (pos < 0) {
        md.addError(QStringLiteral("%1 directory offset %2 lies outside the file").arg(name).arg(offset));
        return;
    }
    try {
        const KsTiffIFD sub(c, pos, name);
        if (tag == 34665) {
            KsExifIFD::read(sub, md);
            readPointer(sub, 40965, QStringLiteral("Interoperability"), md);
        } else if (tag == 34853) {
            KsGpsIFD::read(sub, md);
        } else {
            KsExifIFD::readInteroperability(sub, md);
        }
    } catch (const KsEx& e) {
        md.addError(e.message());
    }
}


// Thumbnail removal from the TIFF block of an Exif segment that is copied
// into a rendered JPEG. Every read is checked against the block; nothing
// is moved, so offsets into the block (the maker note's among them) stay
// valid.

namespace {

constexpr uint32_t kMaxEntries = 2000;
constexpr uint16_t kThumbnailOffsetTag = 513;
constexpr uint16_t kThumbnailLengthTag = 514;
// A gap this small between cleared pieces at the end of the block can only
// be alignment padding.
constexpr uint64_t kPaddingGap = 3;

struct Block
{
    QByteArray& bytes;
    bool little;

    uint64_t size() const { return uint64_t(bytes.size()); }
    uint32_t u16(uint64_t at) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
        return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(uint64_t at) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
        return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
};

using Range = std::pair<uint64_t, uint64_t>; // [first, second)

uint64_t typeSize(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The directory at `at`, its out-of-line values and the thumbnail it
// points to, each clipped to the block.
std::vector<Range> thumbnailRanges(const Block& b, uint64_t at)
{
    std::vector<Range> ranges;
    if (at + 2 > b.size())
        return ranges;
    const uint64_t count = std::min<uint64_t>(b.u16(at), kMaxEntries);
    ranges.emplace_back(at, std::min(b.size(), at + 2 + 12 * count + 4));
    uint64_t thumbOffset = 0;
    uint64_t thumbLength = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = at + 2 + 12 * i;
        if (entry + 12 > b.size())
            break;
        const uint32_t tag = b.u16(entry);
        const uint32_t type = b.u16(entry + 2);
        const uint64_t bytes = typeSize(type) * b.u32(entry + 4);
        const uint64_t value = type == 3 ? b.u16(entry + 8) : b.u32(entry + 8);
        if (bytes > 4 && b.u32(entry + 8) < b.size())
            ranges.emplace_back(b.u32(entry + 8), std::min(b.size(), b.u32(entry + 8) + bytes));
        if (tag == kThumbnailOffsetTag)
            thumbOffset = value;
        else if (tag == kThumbnailLengthTag)
            thumbLength = value;
    }
    if (thumbOffset > 0 && thumbLength > 0 && thumbOffset < b.size())
        ranges.emplace_back(thumbOffset, std::min(b.size(), thumbOffset + thumbLength));
    return ranges;
}

// Where the block can end: the start of the cleared run that reaches its
// end, allowing padding gaps between the pieces.
uint64_t cutPosition(std::vector<Range> ranges, uint64_t size)
{
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.second > b.second; });
    uint64_t cut = size;
    for (const Range& r : ranges) {
        if (r.second + kPaddingGap < cut)
            break;
        cut = std::min(cut, r.first);
    }
    return cut;
}

} // namespace

void KsTiffParser::stripThumbnail(QByteArray& tiff)
{
    if (tiff.size() < 8)
        return;
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return;
    Block b{tiff, little};
    if (b.u16(2) != 42)
        return;
    const uint64_t ifd0 = b.u32(4);
    if (ifd0 < 8 || ifd0 + 2 > b.size())
        return;
    const uint64_t count = b.u16(ifd0);
    const uint64_t nextPos = ifd0 + 2 + 12 * count;
    if (count > kMaxEntries || nextPos + 4 > b.size())
        return;
    const uint64_t ifd1 = b.u32(nextPos);
    std::fill_n(tiff.data() + nextPos, 4, '\0');
    if (ifd1 == 0)
        return;
    // The header and IFD0's own table are kept whatever IFD1 claims.
    const uint64_t keep = nextPos + 4;
    std::vector<Range> cleared;
    for (const Range& r : thumbnailRanges(b, ifd1)) {
        const bool touchesIfd0 = r.first < keep && r.second > ifd0;
        if (r.first >= 8 && r.second > r.first && !touchesIfd0)
            cleared.push_back(r);
    }
    for (const Range& r : cleared)
        std::fill(tiff.begin() + int(r.first), tiff.begin() + int(r.second), '\0');
    const uint64_t cut = cutPosition(cleared, b.size());
    if (cut >= keep && cut < b.size())
        tiff.truncate(int(cut));
}
