#pragma once

#include <QString>

#include <cstdint>

class KsMetadata;
class KsTiffIFD;

// Directory records of the embedded JPEG streams that maker notes point
// at. Each record holds the stream's absolute position and length
// (JPEGInterchangeFormat and its length), compression 6 and the flag of
// its kind; a stream that does not lie wholly inside the file gets no
// record, only a note in the record's errors.
class KsPreviewRecord
{
public:
    enum Kind { Preview, Thumbnail, MakernotePreview };

    static bool add(KsMetadata& metadata, const QString& name, int64_t streamSize, int64_t position,
                    uint64_t length, Kind kind);
    // The stream named by a start and a length tag of the directory; the
    // start counts from the directory's base.
    static bool addFromTags(const KsTiffIFD& ifd, uint16_t startTag, uint16_t lengthTag, const QString& name,
                            Kind kind, KsMetadata& metadata);
    // The stream held as the value of an undefined-bytes tag.
    static bool addFromValue(const KsTiffIFD& ifd, uint16_t tag, const QString& name, Kind kind,
                             KsMetadata& metadata);
};
