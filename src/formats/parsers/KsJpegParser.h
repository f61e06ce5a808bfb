#pragma once

#include "formats/metadata/KsFileParser.h"

#include <cstdint>

// The parser of JPEG files: the APPn segments (JFIF density, Exif with its
// TIFF block, XMP with extended XMP, ICC chunks, Photoshop resources, the
// stored original maker note) and the frame size of the first frame
// header, walked marker by marker with every length checked.
class KsJpegParser : public KsFileParser
{
public:
    KsJpegParser() = default;
    ~KsJpegParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;

    // Parses a JPEG that starts at base inside a larger stream (a RAF's
    // embedded JPEG).
    static void parseAt(KsByteStream& stream, int64_t base, KsMetadata& metadata);
};
