#pragma once

#include "formats/metadata/KsFileParser.h"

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

private:
    static void readChain(const KsTiffContext& context, uint64_t first, KsMetadata& metadata);
    static void readDirectory(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readSubDirectories(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readPointer(const KsTiffIFD& ifd, uint16_t tag, const QString& name, KsMetadata& metadata);
};
