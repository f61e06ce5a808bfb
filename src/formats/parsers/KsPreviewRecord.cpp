/*
 * Builds directory records for JPEG streams stored inside a file. addFromTags() and addFromValue()
 * work out the absolute position and length from a directory and pass them to add(), which checks
 * the range and creates the record. True means a record was added; false covers both an absent
 * stream, which leaves no error, and a bad range, which does.
 */
#include "formats/parsers/KsPreviewRecord.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

#include <memory>

bool KsPreviewRecord::add(KsMetadata& md, const QString& name, int64_t streamSize, int64_t position,
                          uint64_t length, Kind kind)
{
    if (length == 0)
        return false;
    // Positions and lengths are kept as 32-bit items.
    if (position < 0 || position > streamSize || length > uint64_t(streamSize - position)
        || uint64_t(position) > UINT32_MAX || length > UINT32_MAX) {
        // The position is compared before the subtraction, so the remainder cannot be negative. In
        // a file of 1000 bytes, position 900 allows up to 100 bytes.
        md.addError(QStringLiteral("%1 at %2 (%3 bytes) lies outside the file").arg(name).arg(position).arg(length));
        return false;
    }
    auto record = std::make_unique<KsMeta_tiff>();
    record->DirectoryName.set(name, 1);
    record->Compression.set(KsMeta_tiff::CompressionEnum(6), 1);
    record->JPEGInterchangeFormat.set(unsigned(position), 1);
    record->JPEGInterchangeFormatLength.set(unsigned(length), 1);
    // Kind Preview sets neither flag.
    if (kind == Thumbnail)
        record->IsThumbnail.set(true, 1);
    else if (kind == MakernotePreview)
        record->IsMakernotePreview.set(true, 1);
    md.addIfd(record.release());
    return true;
}

bool KsPreviewRecord::addFromTags(const KsTiffIFD& ifd, uint16_t startTag, uint16_t lengthTag, const QString& name,
                                  Kind kind, KsMetadata& md)
{
    uint32_t start = 0, length = 0;
    if (!ifd.getUInt(startTag, start) || !ifd.getUInt(lengthTag, length) || length == 0)
        return false;
    const KsTiffContext& c = ifd.context();
    const int64_t position = c.checkedPos(start, length);
    if (position < 0) {
        md.addError(QStringLiteral("%1 at offset %2 (%3 bytes) lies outside the file").arg(name).arg(start).arg(length));
        return false;
    }
    return add(md, name, c.size, position, length, kind);
}

bool KsPreviewRecord::addFromValue(const KsTiffIFD& ifd, uint16_t tag, const QString& name, Kind kind,
                                   KsMetadata& md)
{
    const KsTiffEntry* e = ifd.find(tag);
    // Values that fit in the entry are too short to be a JPEG stream.
    if (!e || (e->type != 7 && e->type != 1) || e->count <= 4)
        return false;
    // valuePos goes in unchanged, without the base that addFromTags applies. The count serves as
    // the length because types 1 and 7 have one-byte elements.
    return add(md, name, ifd.context().size, e->valuePos, e->count, kind);
}
