#pragma once

#include <QByteArray>

#include <cstdint>

// The camera maker note as kept for rendered files: its bytes, where it
// stood in the original stream and in which byte order. The parsers fill
// it; the metadata record carries it; the writers copy it out. Copies are
// plain value copies.
class KsMakernote
{
public:
    bool hasData() const { return !data.isEmpty(); }
    void clear() { *this = KsMakernote(); }

    // The stored form, little-endian: offset (64 bits), byte order and
    // byte count (32 bits each), the two flags (one byte each), then the
    // bytes. The count written is the number of bytes that follow.
    void serialize(QByteArray& out) const;
    // Reads the stored form back; false (record cleared) when it is cut
    // short or its count disagrees with its length.
    bool deserialize(const QByteArray& in);

    uint64_t offset = 0;
    int byteOrder = 1; // 1 little-endian, else big-endian
    uint32_t byteCount = 0;
    bool isMerged = false;  // taken over from a sidecar by the merge
    bool isStoredCopy = false; // read back from a rendered file's stored copy
    QByteArray data;
};
