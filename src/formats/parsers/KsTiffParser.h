#pragma once

#include "formats/metadata/KsFileParser.h"

#include <QByteArray>

#include <cstdint>

struct KsTiffContext;
class KsTiffIFD;

// The parser of TIFF containers: plain TIFF, BigTIFF and the TIFF-based
// raw families of the format table. Walks the IFD0 chain, the sub-IFDs,
// the EXIF, interoperability and maker-note directories, each offset and
// count checked against the stream before it is followed.
class KsTiffParser : public KsFileParser
{
public:
    KsTiffParser() = default;
    ~KsTiffParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;

    // Parses a TIFF block that starts at base (the TIFF header of an Exif
    // segment, a RAF or MRW file). Throws KsEx on a bad header.
    static void parseBlock(KsByteStream& stream, int64_t base, KsMetadata& metadata);

    // Removes the thumbnail from a classic TIFF block (the data after the
    // 6-byte header of an Exif segment), in place: IFD0's next-directory
    // offset becomes 0, and IFD1, its out-of-line values and the thumbnail
    // bytes it points to are cleared; when they end the block, the block
    // is cut there. No other offset or length changes, so a maker note
    // stays where it was. A bad header, an IFD0 outside the block or with
    // more than 2000 entries leaves the block as it is. Never throws.
    static void stripThumbnail(QByteArray& tiff);

private:
    static void readChain(const KsTiffContext& context, uint64_t first, KsMetadata& metadata);
    static void readDirectory(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readSubDirectories(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readPointer(const KsTiffIFD& ifd, uint16_t tag, const QString& name, KsMetadata& metadata);
};
