#include "formats/parsers/KsTiffParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsFormatDetection.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsExifIFD.h"
#include "formats/parsers/KsGpsIFD.h"
#include "formats/parsers/KsTiffIFD.h"
#include "io/KsByteStream.h"

#include <QSet>

#include <climits>

#include <memory>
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

void readColorMatrix(const KsTiffIFD& ifd, KsMetadata& md)
{
    QList<float> values;
    if (!ifd.getFloats(50721, values, 12) || values.size() % 3 != 0)
        return;
    const std::vector<float> flat(values.begin(), values.end());
    md.setColorMatrix(KsMatrix(flat.data(), int(flat.size()) / 3, 3));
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
