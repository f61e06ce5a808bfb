#include "formats/parsers/KsTiffParser.h"

#include <algorithm>
#include <utility>
#include <vector>

// Thumbnail removal from the TIFF block of an Exif segment that is copied
// into a rendered JPEG. Every read is checked against the block; nothing
// is moved, so offsets into the block (the maker note's among them) stay
// valid.

namespace {

constexpr uint32_t kMaxEntries = 2000;
constexpr uint16_t kThumbnailOffsetTag = 513;
constexpr uint16_t kThumbnailLengthTag = 514;
// A gap this small between cleared pieces at the end of the block can only
// be alignment padding.
constexpr uint64_t kPaddingGap = 3;

struct Block
{
    QByteArray& bytes;
    bool little;

    uint64_t size() const { return uint64_t(bytes.size()); }
    uint32_t u16(uint64_t at) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
        return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(uint64_t at) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
        return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
};

using Range = std::pair<uint64_t, uint64_t>; // [first, second)

uint64_t typeSize(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The directory at `at`, its out-of-line values and the thumbnail it
// points to, each clipped to the block.
std::vector<Range> thumbnailRanges(const Block& b, uint64_t at)
{
    std::vector<Range> ranges;
    if (at + 2 > b.size())
        return ranges;
    const uint64_t count = std::min<uint64_t>(b.u16(at), kMaxEntries);
    ranges.emplace_back(at, std::min(b.size(), at + 2 + 12 * count + 4));
    uint64_t thumbOffset = 0;
    uint64_t thumbLength = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = at + 2 + 12 * i;
        if (entry + 12 > b.size())
            break;
        const uint32_t tag = b.u16(entry);
        const uint32_t type = b.u16(entry + 2);
        const uint64_t bytes = typeSize(type) * b.u32(entry + 4);
        const uint64_t value = type == 3 ? b.u16(entry + 8) : b.u32(entry + 8);
        if (bytes > 4 && b.u32(entry + 8) < b.size())
            ranges.emplace_back(b.u32(entry + 8), std::min(b.size(), b.u32(entry + 8) + bytes));
        if (tag == kThumbnailOffsetTag)
            thumbOffset = value;
        else if (tag == kThumbnailLengthTag)
            thumbLength = value;
    }
    if (thumbOffset > 0 && thumbLength > 0 && thumbOffset < b.size())
        ranges.emplace_back(thumbOffset, std::min(b.size(), thumbOffset + thumbLength));
    return ranges;
}

// Where the block can end: the start of the cleared run that reaches its
// end, allowing padding gaps between the pieces.
uint64_t cutPosition(std::vector<Range> ranges, uint64_t size)
{
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.second > b.second; });
    uint64_t cut = size;
    for (const Range& r : ranges) {
        if (r.second + kPaddingGap < cut)
            break;
        cut = std::min(cut, r.first);
    }
    return cut;
}

} // namespace

void KsTiffParser::stripThumbnail(QByteArray& tiff)
{
    if (tiff.size() < 8)
        return;
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return;
    Block b{tiff, little};
    if (b.u16(2) != 42)
        return;
    const uint64_t ifd0 = b.u32(4);
    if (ifd0 < 8 || ifd0 + 2 > b.size())
        return;
    const uint64_t count = b.u16(ifd0);
    const uint64_t nextPos = ifd0 + 2 + 12 * count;
    if (count > kMaxEntries || nextPos + 4 > b.size())
        return;
    const uint64_t ifd1 = b.u32(nextPos);
    std::fill_n(tiff.data() + nextPos, 4, '\0');
    if (ifd1 == 0)
        return;
    // The header and IFD0's own table are kept whatever IFD1 claims.
    const uint64_t keep = nextPos + 4;
    std::vector<Range> cleared;
    for (const Range& r : thumbnailRanges(b, ifd1)) {
        const bool touchesIfd0 = r.first < keep && r.second > ifd0;
        if (r.first >= 8 && r.second > r.first && !touchesIfd0)
            cleared.push_back(r);
    }
    for (const Range& r : cleared)
        std::fill(tiff.begin() + int(r.first), tiff.begin() + int(r.second), '\0');
    const uint64_t cut = cutPosition(cleared, b.size());
    if (cut >= keep && cut < b.size())
        tiff.truncate(int(cut));
}
