/*
 * Walks the directories of a classic TIFF structure to find the one whose strips or tiles begin at
 * a given data offset, and describes it for ksCheckTiffRawData. TiffBytes does the bounded reads
 * in the file's byte order, readDirectory turns a table into entries, and describe tests a
 * directory and fills the result. Directories that do not match give their image data to a list of
 * foreign ranges instead. Failed reads travel up as false, and both entry points turn a KsEx into
 * a plain "not found", so callers need no handler for damaged input.
 */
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
// 1,048,576 values; readValues tests it before it allocates, so a forged count cannot claim more
// than 4 MiB for one list.
constexpr uint32_t kMaxPieces = 1u << 20;
// The pieces whose places are kept (and whose JPEG frames are read).
constexpr size_t kMaxListedPieces = 4096;
// The bytes of JPEG markers searched for a piece's frame header.
constexpr int64_t kMaxFrameSearch = 65536;

// Bounded access to the stream. start() has to succeed before value() is used, as it sets the byte
// order; bytes() returns the bytes in file order and does not depend on it.
class TiffBytes
{
public:
    // A negative stream size becomes 0, which makes each non-empty read fail.
    explicit TiffBytes(KsByteStream& stream) : m_stream(stream), m_size(std::max<int64_t>(0, stream.size())) {}

    int64_t size() const { return m_size; }
    // Looks at the byte-order letters alone. The number behind them is not compared here, so
    // containers with another number than 42 are walked as well.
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
        // Subtracting from the size, rather than adding n to the place, cannot overflow for a
        // large offset.
        if (at < 0 || at > m_size || m_size - at < int64_t(n))
            return false;
        m_stream.seek(at);
        return m_stream.readAtMost(out, n) == n;
    }
    // An unsigned value of 2 or 4 bytes at the place; false past the end.
    bool value(int64_t at, int width, uint32_t& out)
    {
        uint8_t b[4] = {};
        // On failure out keeps its old value, and callers rely on that for their defaults.
        if (!bytes(at, b, uint32_t(width)))
            return false;
        out = 0;
        // Takes the most significant byte first. The little-endian bytes 2A 00 are read from index
        // 1 down to 0 and give 42, as 00 2A does in big-endian order.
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

// Gives 2 for SHORT, 4 for LONG and IFD, and 0 for the rest; callers use 0 as the test for "not an
// unsigned integer".
int widthOf(uint16_t type) { return type == 3 ? 2 : type == 4 || type == 13 ? 4 : 0; }

// Up to n numbers of a SHORT, LONG or RATIONAL entry; false when it has
// fewer or another type, or a rational has a zero denominator.
bool readNumbers(TiffBytes& in, const Entry& e, int n, double* out)
{
    if (int64_t(e.count) < n)
        return false;
    for (int i = 0; i < n; ++i) {
        // The denominator stays 1 for integer types, so one division serves them and rationals. A
        // failure midway leaves the earlier numbers in out.
        uint32_t a = 0, b = 1;
        if (e.type == 5) {
            if (!in.value(e.place + 8 * i, 4, a) || !in.value(e.place + 8 * i + 4, 4, b) || b == 0)
                return false;
        } else if (widthOf(e.type) == 0 || !in.value(e.place + int64_t(i) * widthOf(e.type), widthOf(e.type), a)) {
            return false;
        }
        out[i] = double(a) / double(b);
    }
    return true;
}

bool readValues(TiffBytes& in, const Entry& e, std::vector<uint32_t>& values)
{
    // The bounds are computed in 64 bits and tested before the resize. A false after it leaves a
    // partly filled list, which callers must not use.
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
    int64_t start = 0;
    int64_t end = 0; // past the next-directory offset

    const Entry* find(uint16_t tag) const
    {
        // A linear search, so the entries need not be sorted; of duplicate tags the first one
        // counts.
        for (const auto& e : entries)
            if (e.first == tag)
                return &e.second;
        return nullptr;
    }
    uint32_t first(TiffBytes& in, uint16_t tag, uint32_t fallback) const
    {
        const Entry* e = find(tag);
        uint32_t v = 0;
        // Takes the first value of a longer list, such as one depth per sample, and the fallback
        // when the tag is missing, empty, of another type or unreadable.
        return e && widthOf(e->type) && e->count > 0 && in.value(e->place, widthOf(e->type), v) ? v : fallback;
    }
};

bool readDirectory(TiffBytes& in, int64_t at, Directory& dir)
{
    uint32_t count = 0;
    // The whole table must lie inside the file, which is why the results of the entry reads below
    // are not tested.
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
        // Values of up to 4 bytes stand in the entry itself: two SHORTs are read at e + 8, three
        // take 6 bytes and are found through the offset. Types of width 0, rationals among them,
        // go by the offset.
        entry.place = w && int64_t(n) * w <= 4 ? e + 8 : int64_t(offset);
        dir.entries.emplace_back(uint16_t(tag), entry);
    }
    // When the file ends right behind the entries, this read fails and next stays 0, which ends
    // the chain.
    in.value(at + 2 + int64_t(count) * 12, 4, dir.next);
    dir.start = at;
    // Ten entries at offset 8 end at 8 + 2 + 120 + 4 = 134.
    dir.end = at + 2 + int64_t(count) * 12 + 4;
    return true;
}

// Rounds up: 3000 rows in steps of 256 need 12 pieces. A step of 0 gives 0 instead of a division
// by zero.
int64_t piecesFor(int64_t length, int64_t step) { return step > 0 ? (length + step - 1) / step : 0; }

// The JPEG frame that a piece's bytes begin with: the start marker, then
// the marker segments up to the first frame header (SOF0 to SOF3).
void readJpegFrame(TiffBytes& in, KsTiffRawData::Piece& piece)
{
    uint8_t b[10];
    if (!in.bytes(piece.offset, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return;
    piece.jpegStart = true;
    int64_t at = piece.offset + 2;
    while (at - piece.offset < kMaxFrameSearch && in.bytes(at, b, 4) && b[0] == 0xFF) {
        // Marker and length are taken out first, because b is reused for the frame header.
        const int marker = b[1];
        const int length = b[2] << 8 | b[3];
        if (marker >= 0xC0 && marker <= 0xC3) {
            // Behind the length stand the precision, two bytes each for rows and columns, and the
            // component count: 256 rows, 128 columns and 2 components make 65,536 samples.
            if (in.bytes(at + 4, b, 6)) {
                piece.framePrecision = b[0];
                piece.frameSamples = int64_t(b[1] << 8 | b[2]) * (b[3] << 8 | b[4]) * b[5];
            }
            return;
        }
        // The length includes its own two bytes, so less than 2 is malformed.
        if (length < 2)
            return;
        // The added 2 is for the marker, which the length leaves out: a length of 32 moves on by
        // 34 bytes.
        at += 2 + length;
    }
}

void readCrop(TiffBytes& in, const Directory& dir, KsTiffRawData& data)
{
    if (const Entry* e = dir.find(50829))
        data.hasActiveArea = readNumbers(in, *e, 4, data.activeArea);
    const Entry* origin = dir.find(50719);
    const Entry* size = dir.find(50720);
    if (size && readNumbers(in, *size, 2, data.cropSize)) {
        data.hasCrop = true;
        // readNumbers may have stored x before failing on y, so both are reset.
        if (!origin || !readNumbers(in, *origin, 2, data.cropOrigin))
            data.cropOrigin[0] = data.cropOrigin[1] = 0;
    }
}

// Where LibRaw reads a directory's data: a tiled one with several tiles
// from the place of its tile-offset list, any other from its first piece.
// LibRaw keeps that place in 32 bits.
bool startsAt(const Entry& offsets, const std::vector<uint32_t>& starts, bool tiled, int64_t dataOffset)
{
    // starts is not empty here, as readValues refuses a count of 0.
    const int64_t place = tiled && starts.size() > 1 ? offsets.place : int64_t(starts[0]);
    return uint32_t(place) == uint32_t(dataOffset);
}

// Fills the data of a directory whose strips or tiles begin at the offset.
bool describe(TiffBytes& in, const Directory& dir, int64_t dataOffset, KsTiffRawData& data)
{
    const bool tiled = dir.find(324) != nullptr;
    const Entry* offsets = dir.find(tiled ? 324 : 273);
    const Entry* counts = dir.find(tiled ? 325 : 279);
    if (!offsets || !counts)
        return false;
    std::vector<uint32_t> starts, lengths;
    // The match comes before data is touched, so a directory that is turned down leaves the
    // caller's data unchanged.
    if (!readValues(in, *offsets, starts) || !startsAt(*offsets, starts, tiled, dataOffset))
        return false;
    // Unreadable byte counts do not reject the directory; it is described with no pieces.
    if (!readValues(in, *counts, lengths))
        lengths.clear();
    data = KsTiffRawData();
    data.tiled = tiled;
    data.width = int(dir.first(in, 256, 0));
    data.height = int(dir.first(in, 257, 0));
    data.compression = int(dir.first(in, 259, 1));
    data.bitsPerSample = int(dir.first(in, 258, 1));
    data.samplesPerPixel = int(std::max<uint32_t>(1, dir.first(in, 277, 1)));
    data.photometric = int(dir.first(in, 262, 0));
    data.subfileType = dir.first(in, 254, 0);
    data.pieces = int64_t(std::min(starts.size(), lengths.size()));
    for (size_t i = 0; i < size_t(data.pieces); ++i) {
        data.listedBytes += lengths[i];
        data.end = std::max(data.end, int64_t(starts[i]) + int64_t(lengths[i]));
        // The totals above cover every piece; the cap limits the stored list and the frame reads.
        if (i < kMaxListedPieces) {
            KsTiffRawData::Piece piece;
            piece.offset = starts[i];
            piece.bytes = lengths[i];
            if (data.compression == 7)
                readJpegFrame(in, piece);
            data.pieceList.push_back(piece);
        }
    }
    if (tiled) {
        data.tileWidth = int(std::min<uint32_t>(dir.first(in, 322, 0), INT32_MAX));
        data.tileLength = int(std::min<uint32_t>(dir.first(in, 323, 0), INT32_MAX));
    } else {
        // A missing tag means one strip of the full height. The clamp matters for 4294967295, a
        // value for "all rows in one strip": it becomes 2147483647, and the minimum with the
        // height below then gives one expected strip.
        data.rowsPerStrip = int(std::min<uint32_t>(dir.first(in, 278, uint32_t(std::max(data.height, 0))), INT32_MAX));
    }
    if (data.width > 0 && data.height > 0) {
        // An image of 6000 x 4000 in tiles of 256 x 256 needs 24 x 16 = 384 tiles.
        if (tiled)
            data.expectedPieces = piecesFor(data.width, data.tileWidth) * piecesFor(data.height, data.tileLength);
        else
            data.expectedPieces = piecesFor(data.height, std::min<int64_t>(data.rowsPerStrip, data.height));
    }
    readCrop(in, dir, data);
    return true;
}
} // namespace

namespace
{
bool isJpeg(TiffBytes& in, int64_t start, int64_t bytes)
{
    uint8_t head[2], tail[2];
    // Four bytes are the least that hold both markers without overlap. The end marker must be the
    // very last thing, so a piece with padding behind it does not count as JPEG.
    return bytes >= 4 && in.bytes(start, head, 2) && in.bytes(start + bytes - 2, tail, 2) && head[0] == 0xFF
           && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

// The image data that a directory lists, where it agrees with itself:
// strips or tiles, and a JPEG thumbnail. Data that does not agree (a
// damaged preview, say) is left out: it must not count against the raw.
void addImageData(TiffBytes& in, const Directory& dir, std::vector<KsTiffRawData::Foreign>& out)
{
    const std::pair<uint16_t, uint16_t> lists[] = {{273, 279}, {324, 325}, {513, 514}};
    const uint32_t compression = dir.first(in, 259, 1);
    for (const auto& list : lists) {
        const Entry* offsets = dir.find(list.first);
        const Entry* counts = dir.find(list.second);
        std::vector<uint32_t> starts, lengths;
        if (!offsets || !counts || !readValues(in, *offsets, starts) || !readValues(in, *counts, lengths))
            continue;
        const size_t n = std::min(starts.size(), lengths.size());
        // The 513/514 pair is taken as JPEG whatever compression the directory names.
        const bool jpeg = list.first == 513 || compression == 6 || compression == 7;
        if (!jpeg) {
            if (compression != 1 || list.first == 324)
                continue;
            int64_t listed = 0;
            for (size_t i = 0; i < n; ++i)
                listed += lengths[i];
            const int64_t bits = int64_t(dir.first(in, 258, 1)) * std::max<uint32_t>(1, dir.first(in, 277, 1));
            // The strips must add up exactly: 160 x 120 pixels of three 8-bit samples take 480
            // bytes a row and 57,600 in all.
            if (listed != (int64_t(dir.first(in, 256, 0)) * bits + 7) / 8 * dir.first(in, 257, 0))
                continue;
        }
        // out is shared by the whole walk, so the cap holds for all directories together.
        for (size_t i = 0; i < n && out.size() < kMaxListedPieces; ++i) {
            const int64_t end = int64_t(starts[i]) + lengths[i];
            if (lengths[i] == 0 || end > in.size() || (jpeg && !isJpeg(in, starts[i], lengths[i])))
                continue;
            out.push_back({int64_t(starts[i]), end, dir.start});
        }
    }
}
} // namespace

// Returns true when a directory matches. data may be used only then: after an exception it can be
// partly filled.
bool ksFindTiffRawData(KsByteStream& stream, int64_t dataOffset, KsTiffRawData& data)
{
    try {
        TiffBytes in(stream);
        uint32_t first = 0;
        if (!in.start() || !in.value(4, 4, first))
            return false;
        std::vector<int64_t> pending{int64_t(first)};
        std::set<int64_t> seen;
        // The 8-byte header comes first, so that checkPlaces protects it like a directory.
        std::vector<std::pair<int64_t, int64_t>> structure{{0, 8}};
        std::vector<KsTiffRawData::Foreign> foreign;
        bool found = false;
        // Offsets that lead to no readable directory count towards the limit too, as they are
        // already in seen.
        while (!pending.empty() && int(seen.size()) < kMaxDirectories) {
            const int64_t at = pending.back();
            pending.pop_back();
            // The set stops directories that point back at each other from looping forever.
            if (at < 8 || !seen.insert(at).second)
                continue;
            Directory dir;
            if (!readDirectory(in, at, dir))
                continue;
            structure.emplace_back(dir.start, dir.end);
            // The first match wins, and describe is not called again. The matched directory's own
            // data stays out of foreign, so the raw data is not checked against itself.
            if (!found && describe(in, dir, dataOffset, data))
                found = true;
            else
                addImageData(in, dir, foreign);
            if (dir.next)
                pending.push_back(dir.next);
            std::vector<uint32_t> subs;
            // Sub-directories are pushed after the next directory and the list is taken from its
            // end, so they are visited before the chain goes on.
            for (uint16_t tag : {uint16_t(330), uint16_t(34665)})
                if (const Entry* e = dir.find(tag); e && readValues(in, *e, subs))
                    for (uint32_t sub : subs)
                        pending.push_back(sub);
        }
        if (found) {
            data.structure = structure;
            data.foreign = foreign;
        }
        return found;
    } catch (const KsEx&) {
    }
    return false;
}

// Returns the offset of the first directory when its table does not fit in the file, and -1 when
// it fits or the file is no classic TIFF. In a file of 50,000 bytes, a directory offset of 60,000
// returns 60,000.
int64_t ksTiffFirstDirectoryPastEnd(KsByteStream& stream)
{
    try {
        TiffBytes in(stream);
        uint32_t magic = 0, first = 0, count = 0;
        if (!in.start() || !in.value(2, 2, magic) || magic != 42 || !in.value(4, 4, first) || first < 8)
            return -1;
        // Stricter than readDirectory: the 4 bytes of the next-directory offset must be there too.
        if (!in.value(first, 2, count) || int64_t(first) + 2 + 12 * int64_t(count) + 4 > in.size())
            return first;
    } catch (const KsEx&) {
    }
    return -1;
}
