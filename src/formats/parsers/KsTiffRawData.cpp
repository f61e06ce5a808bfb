#include "formats/parsers/KsTiffRawData.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"

#include <algorithm>
#include <set>
#include <vector>

namespace
{
// Limits of the walk: real raw files have a handful of directories of a
// few dozen entries; a longer list is damage.
constexpr int kMaxDirectories = 64;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxPieces = 1u << 20;

class TiffBytes
{
public:
    explicit TiffBytes(KsByteStream& stream) : m_stream(stream), m_size(std::max<int64_t>(0, stream.size())) {}

    int64_t size() const { return m_size; }
    bool start()
    {
        uint8_t h[4];
        if (!bytes(0, h, 4))
            return false;
        if (h[0] == 'I' && h[1] == 'I')
            m_little = true;
        else if (h[0] == 'M' && h[1] == 'M')
            m_little = false;
        else
            return false;
        return true;
    }
    bool bytes(int64_t at, uint8_t* out, uint32_t n)
    {
        if (at < 0 || at > m_size || m_size - at < int64_t(n))
            return false;
        m_stream.seek(at);
        return m_stream.readAtMost(out, n) == n;
    }
    // An unsigned value of 2 or 4 bytes at the place; false past the end.
    bool value(int64_t at, int width, uint32_t& out)
    {
        uint8_t b[4] = {};
        if (!bytes(at, b, uint32_t(width)))
            return false;
        out = 0;
        for (int i = 0; i < width; ++i)
            out = out << 8 | b[m_little ? width - 1 - i : i];
        return true;
    }

private:
    KsByteStream& m_stream;
    int64_t m_size;
    bool m_little = true;
};

struct Entry
{
    uint16_t type = 0;
    uint32_t count = 0;
    int64_t place = 0; // where the values stand
};

int widthOf(uint16_t type) { return type == 3 ? 2 : type == 4 || type == 13 ? 4 : 0; }

bool readValues(TiffBytes& in, const Entry& e, std::vector<uint32_t>& values)
{
    const int w = widthOf(e.type);
    if (w == 0 || e.count == 0 || e.count > kMaxPieces || e.place + int64_t(e.count) * w > in.size())
        return false;
    values.resize(e.count);
    for (uint32_t i = 0; i < e.count; ++i)
        if (!in.value(e.place + int64_t(i) * w, w, values[i]))
            return false;
    return true;
}

// One directory's entries by tag; its next-directory offset.
struct Directory
{
    std::vector<std::pair<uint16_t, Entry>> entries;
    uint32_t next = 0;

    const Entry* find(uint16_t tag) const
    {
        for (const auto& e : entries)
            if (e.first == tag)
                return &e.second;
        return nullptr;
    }
    uint32_t first(TiffBytes& in, uint16_t tag, uint32_t fallback) const
    {
        const Entry* e = find(tag);
        uint32_t v = 0;
        return e && widthOf(e->type) && e->count > 0 && in.value(e->place, widthOf(e->type), v) ? v : fallback;
    }
};

bool readDirectory(TiffBytes& in, int64_t at, Directory& dir)
{
    uint32_t count = 0;
    if (!in.value(at, 2, count) || count == 0 || count > kMaxEntries || at + 2 + int64_t(count) * 12 > in.size())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t e = at + 2 + int64_t(i) * 12;
        uint32_t tag = 0, type = 0, n = 0, offset = 0;
        in.value(e, 2, tag);
        in.value(e + 2, 2, type);
        in.value(e + 4, 4, n);
        in.value(e + 8, 4, offset);
        Entry entry;
        entry.type = uint16_t(type);
        entry.count = n;
        const int w = widthOf(entry.type);
        entry.place = w && int64_t(n) * w <= 4 ? e + 8 : int64_t(offset);
        dir.entries.emplace_back(uint16_t(tag), entry);
    }
    in.value(at + 2 + int64_t(count) * 12, 4, dir.next);
    return true;
}

int64_t piecesFor(int64_t length, int64_t step) { return step > 0 ? (length + step - 1) / step : 0; }

// Fills the data of a directory whose strips or tiles begin at the offset.
bool describe(TiffBytes& in, const Directory& dir, int64_t dataOffset, KsTiffRawData& data)
{
    const bool tiled = dir.find(324) != nullptr;
    const Entry* offsets = dir.find(tiled ? 324 : 273);
    const Entry* counts = dir.find(tiled ? 325 : 279);
    if (!offsets || !counts)
        return false;
    std::vector<uint32_t> starts, lengths;
    if (!readValues(in, *offsets, starts))
        return false;
    const int64_t libRawPlace = tiled && starts.size() > 1 ? offsets->place : int64_t(starts[0]);
    if (libRawPlace != dataOffset)
        return false;
    if (!readValues(in, *counts, lengths))
        lengths.clear();
    data = KsTiffRawData();
    data.tiled = tiled;
    data.width = int(dir.first(in, 256, 0));
    data.height = int(dir.first(in, 257, 0));
    data.compression = int(dir.first(in, 259, 1));
    data.bitsPerSample = int(dir.first(in, 258, 1));
    data.samplesPerPixel = int(std::max<uint32_t>(1, dir.first(in, 277, 1)));
    data.pieces = int64_t(std::min(starts.size(), lengths.size()));
    for (size_t i = 0; i < size_t(data.pieces); ++i) {
        data.listedBytes += lengths[i];
        data.end = std::max(data.end, int64_t(starts[i]) + int64_t(lengths[i]));
    }
    if (data.width > 0 && data.height > 0) {
        if (tiled)
            data.expectedPieces =
                piecesFor(data.width, dir.first(in, 322, 0)) * piecesFor(data.height, dir.first(in, 323, 0));
        else
            data.expectedPieces =
                piecesFor(data.height, std::min<int64_t>(dir.first(in, 278, uint32_t(data.height)), data.height));
    }
    return true;
}
} // namespace

bool ksFindTiffRawData(KsByteStream& stream, int64_t dataOffset, KsTiffRawData& data)
{
    try {
        TiffBytes in(stream);
        uint32_t first = 0;
        if (!in.start() || !in.value(4, 4, first))
            return false;
        std::vector<int64_t> pending{int64_t(first)};
        std::set<int64_t> seen;
        while (!pending.empty() && int(seen.size()) < kMaxDirectories) {
            const int64_t at = pending.back();
            pending.pop_back();
            if (at < 8 || !seen.insert(at).second)
                continue;
            Directory dir;
            if (!readDirectory(in, at, dir))
                continue;
            if (describe(in, dir, dataOffset, data))
                return true;
            if (dir.next)
                pending.push_back(dir.next);
            std::vector<uint32_t> subs;
            if (const Entry* e = dir.find(330); e && readValues(in, *e, subs))
                for (uint32_t sub : subs)
                    pending.push_back(sub);
        }
    } catch (const KsEx&) {
    }
    return false;
}
