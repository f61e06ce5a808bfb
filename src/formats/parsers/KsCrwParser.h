#pragma once

#include "formats/metadata/KsFileParser.h"

#include <cstdint>

// The parser of Canon CRW (CIFF) files: a header, then nested heaps whose
// record tables sit at the heap's end. Every heap and value is checked
// against its parent heap before it is read; nesting is bounded, so loops
// and overlapping heaps end.
class KsCrwParser : public KsFileParser
{
public:
    KsCrwParser() = default;
    ~KsCrwParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;

private:
    struct Record
    {
        uint16_t tag = 0;      // the record's type, location bits cut off
        uint32_t size = 0;
        int64_t position = 0;  // absolute
    };

    void readHeap(KsByteStream& stream, int64_t start, int64_t length, uint16_t parent, int depth,
                  KsMetadata& metadata);
    void readRecord(KsByteStream& stream, const Record& record, uint16_t parent, KsMetadata& metadata);
    void readValues(KsByteStream& stream, const Record& record, KsMetadata& metadata);
    void addPreview(const Record& record, const QString& name, KsMetadata& metadata);

    int m_heaps = 0;
    uint16_t m_focal = 0;
    uint16_t m_focalUnits = 0;
    int m_shotIso = 0;
};
