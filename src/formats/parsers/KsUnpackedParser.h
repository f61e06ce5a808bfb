#pragma once

#include "formats/metadata/KsFileParser.h"

// The parser of the unpacked raw files that phone cameras with Qualcomm
// processors write: bare 10-bit sensor data without a header, known by
// the file's size alone. LibRaw's table of such sizes identifies them (its
// models for this layout end in "QCOM"); the record gets the camera's
// make and model and the raw size at priority 1.
class KsUnpackedParser : public KsFileParser
{
public:
    KsUnpackedParser() = default;
    ~KsUnpackedParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;
};
