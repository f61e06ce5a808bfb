#pragma once

#include <QByteArray>

#include <cstdint>

// The camera maker note as kept for rendered files: its bytes, where it
// stood in the original stream and in which byte order. The parsers fill
// it; the metadata record carries it; the writers copy it out.
class KsMakernote
{
public:
    bool hasData() const { return !data.isEmpty(); }

    uint64_t offset = 0;
    int byteOrder = 1; // 1 little-endian, else big-endian
    uint32_t byteCount = 0;
    bool fromSidecar = false; // taken over from a sidecar by the merge
    QByteArray data;
};
