/*
 * Tells whether a CRW's root directory ends exactly where the stream does, by following the last
 * four bytes to the directory and adding up its length. A missing signature or a KsEx gives false,
 * a directory out of reach true.
 */
#include "formats/parsers/KsCrwHeapCheck.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"

#include <cstdint>
#include <cstring>

namespace
{
uint32_t littleOrBig(const uint8_t* b, int width, bool little)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | b[little ? width - 1 - i : i];
    return v;
}

bool readAt(KsByteStream& stream, int64_t at, uint8_t* out, uint32_t n)
{
    if (at < 0 || at + n > stream.size())
        return false;
    stream.seek(at);
    return stream.readAtMost(out, n) == n;
}
} // namespace

bool ksCrwLacksItsEnd(KsByteStream& stream)
{
    try {
        const int64_t size = stream.size();
        uint8_t head[14];
        if (!readAt(stream, 0, head, 14) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0)
            return false;
        const bool little = head[0] == 'I' && head[1] == 'I';
        if (!little && !(head[0] == 'M' && head[1] == 'M'))
            return false;
        const int64_t start = littleOrBig(head + 2, 4, little);
        uint8_t b[4];
        if (start < 14 || !readAt(stream, size - 4, b, 4))
            return true;
        const int64_t table = start + littleOrBig(b, 4, little);
        uint8_t count[2];
        if (!readAt(stream, table, count, 2))
            return true;
        // A two-byte count, ten bytes an entry and four closing bytes: a directory at 1000 with 3
        // entries needs a stream of 1036 bytes.
        return table + 2 + 10 * int64_t(littleOrBig(count, 2, little)) + 4 != size;
    } catch (const KsEx&) {
        return false;
    }
}
