#pragma once

// The body of the fuzz entries for tagged records read from a stream: the
// bytes as a little-endian memory stream of exactly their length, handed
// to the reader. Only KsEx may leave it.
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// True when the reader took the bytes without throwing.
template <typename Read>
bool ksFuzzReadStream(const uint8_t* data, size_t size, Read read)
{
    if (size > std::numeric_limits<uint32_t>::max() / 2)
        return false;
    std::vector<uint8_t> bytes(data, data + size);
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.setByteOrder(1);
    try {
        read(stream);
    } catch (const KsEx&) {
        return false;
    }
    return true;
}
