#include "formats/parsers/KsRafParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsJpegParser.h"
#include "io/KsByteStream.h"

#include <memory>

namespace {

const char kSignature[] = "FUJIFILMCCD-RAW ";
const int kDirectoryAt = 84;

bool inside(KsByteStream& s, uint64_t offset, uint64_t length)
{
    const uint64_t size = uint64_t(s.size());
    return offset <= size && length <= size - offset;
}

} // namespace

QList<KsFileFormat> KsRafParser::formats() const
{
    return ksRafParserFormats();
}

QList<KsFileFormat> KsRafParser::detect(KsByteStream& stream)
{
    if (stream.size() < 16 || !stream.matchesAt(0, kSignature))
        return {};
    return ksRafParserFormats();
}

void KsRafParser::parse(KsByteStream& s, KsMetadata& md)
{
    if (s.size() < kDirectoryAt + 16 || !s.matchesAt(0, kSignature))
        throw KsEx(QStringLiteral("Invalid signature in RAF file"));
    s.setByteOrder(0);
    s.seek(kDirectoryAt);
    const uint32_t jpegOffset = s.getUInt32();
    const uint32_t jpegLength = s.getUInt32();
    const uint32_t rawDirOffset = s.getUInt32();
    const uint32_t rawDirLength = s.getUInt32();
    if (jpegLength > 0 && inside(s, jpegOffset, jpegLength)) {
        auto record = std::make_unique<KsMeta_tiff>();
        record->DirectoryName.set(QStringLiteral("FujiPreview"), 1);
        record->Compression.set(KsMeta_tiff::CompressionEnum(6), 1);
        record->JPEGInterchangeFormat.set(jpegOffset, 1);
        record->JPEGInterchangeFormatLength.set(jpegLength, 1);
        md.addIfd(record.release());
        try {
            KsJpegParser::parseAt(s, jpegOffset, md);
        } catch (const KsEx& e) {
            md.addError(QStringLiteral("RAF preview: %1").arg(e.message()));
        }
    }
    if (rawDirLength > 0 && inside(s, rawDirOffset, rawDirLength))
        readRawDirectory(s, rawDirOffset, rawDirLength, md);
}

void KsRafParser::readRawDirectory(KsByteStream& s, uint32_t offset, uint32_t length, KsMetadata& md)
{
    s.setByteOrder(0);
    s.seek(offset);
    const uint32_t count = s.getUInt32();
    uint64_t pos = uint64_t(offset) + 4;
    const uint64_t end = uint64_t(offset) + length;
    for (uint32_t i = 0; i < count && pos + 4 <= end; ++i) {
        s.seek(int64_t(pos));
        const uint16_t tag = s.getUInt16();
        const uint16_t size = s.getUInt16();
        if (pos + 4 + size > end)
            break;
        if (tag == 0x100 && size >= 4) {
            const int height = s.getUInt16();
            const int width = s.getUInt16();
            md.tiff.ImageLength.set(height, 11);
            md.tiff.ImageWidth.set(width, 11);
        }
        pos += 4 + size;
    }
}
