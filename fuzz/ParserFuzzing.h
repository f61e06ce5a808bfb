#pragma once

// The body of every container-parser fuzz entry: the bytes as a stream,
// the parser's detection, then its parse into a fresh record. Only KsEx
// may leave the parser; anything else, a crash or a read outside the
// bytes ends the run.
#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Parser>
int ksFuzzParser(const uint8_t* data, size_t size)
{
    if (size > (64u << 20))
        return 0;
    // A copy of exactly the input's length, so that ASan sees any read past it.
    std::vector<uint8_t> bytes(data, data + size);
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    Parser parser;
    KsMetadata metadata;
    try {
        parser.detect(stream);
        stream.seek(0);
        parser.parse(stream, metadata);
    } catch (const KsEx&) {
    }
    return 0;
}
