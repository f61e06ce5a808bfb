#pragma once

#include "formats/metadata/KsFileParser.h"

// The parser of Minolta MRW files: the blocks of the MRM header, the
// picture dimensions of "PRD", the white-balance levels of "WBG" and the
// TIFF block of "TTW".
class KsMrwParser : public KsFileParser
{
public:
    KsMrwParser() = default;
    ~KsMrwParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;

private:
    static QList<float> readLevels(KsByteStream& stream, uint64_t data);
    static void storeLevels(const QList<float>& levels, KsMetadata& metadata);
};
