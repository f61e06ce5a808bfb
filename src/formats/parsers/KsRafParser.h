#pragma once

#include "formats/metadata/KsFileParser.h"

// The parser of Fujifilm RAF files: the embedded JPEG with its Exif data
// (directory record "FujiPreview") and the raw directory, whose image
// size is stored at priority 11.
class KsRafParser : public KsFileParser
{
public:
    KsRafParser() = default;
    ~KsRafParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;

private:
    static void readRawDirectory(KsByteStream& stream, uint32_t offset, uint32_t length, KsMetadata& metadata);
};
