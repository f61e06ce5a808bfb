#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The per-pixel word that the highlight-recovery passes share, one 32-bit
// unsigned word per pixel of the image or tile being recovered:
//   bits 0-2   red, green, blue clipped
//   bits 3-4   the number of clipped channels (always that of bits 0-2)
//   bit 5      visited by the first region fill
//   bit 6      visited by the two-channel fill
//   bit 7      visited by the last fill
//   bit 8      in the boundary list of the region being filled
//   bit 9      the clipped channels have been rebuilt
//   bit 10     near clipped (added by dilation)
//   bit 11     added in the current dilation step
//   bits 12-14 the clipped set as first detected (tile pass)
//   bits 16-23 hue byte: floor(h / 360 x 255 + 0.5)
//   bits 24-31 chroma byte: floor(clamp(C / 200 x 255, 0, 255) + 0.5)
namespace KsClipBits
{
constexpr uint32_t kRed = 1u << 0;
constexpr uint32_t kGreen = 1u << 1;
constexpr uint32_t kBlue = 1u << 2;
constexpr uint32_t kChannels = kRed | kGreen | kBlue;
constexpr int kCountShift = 3;
constexpr uint32_t kCount = 3u << kCountShift;
constexpr uint32_t kRegionVisited = 1u << 5;
constexpr uint32_t kPairVisited = 1u << 6;
constexpr uint32_t kFinalVisited = 1u << 7;
constexpr uint32_t kBoundaryListed = 1u << 8;
constexpr uint32_t kRecovered = 1u << 9;
constexpr uint32_t kNearClipped = 1u << 10;
constexpr uint32_t kNewlyNear = 1u << 11;
constexpr int kOriginalShift = 12;
constexpr uint32_t kOriginal = 7u << kOriginalShift;
constexpr int kHueShift = 16;
constexpr int kChromaShift = 24;
// Bits 0-4 of a fully clipped pixel.
constexpr uint32_t kAllClipped = kChannels | (3u << kCountShift);

inline int count(uint32_t word)
{
    return static_cast<int>((word & kCount) >> kCountShift);
}

// Bits 0-2 and the count recomputed from them, the rest of word kept.
inline uint32_t withChannels(uint32_t word, uint32_t channels)
{
    channels &= kChannels;
    const uint32_t n = (channels & 1u) + ((channels >> 1) & 1u) + ((channels >> 2) & 1u);
    return (word & ~(kChannels | kCount)) | channels | (n << kCountShift);
}

// A word built from three clipped flags: bits 0-2, the count and the
// original set.
inline uint32_t fromFlags(bool red, bool green, bool blue)
{
    const uint32_t channels = (red ? kRed : 0u) | (green ? kGreen : 0u) | (blue ? kBlue : 0u);
    return withChannels(0u, channels) | (channels << kOriginalShift);
}

inline bool isMarked(uint32_t word)
{
    return (word & (kChannels | kNearClipped)) != 0;
}

// Dilation of a neighbour: an unmarked neighbour becomes near clipped and
// newly near, and with propagation takes the centre's clipped channels.
inline uint32_t markedNear(uint32_t neighbour, uint32_t centre, bool propagate)
{
    if (isMarked(neighbour))
        return neighbour;
    neighbour |= kNearClipped | kNewlyNear;
    if (propagate)
        neighbour = withChannels(neighbour, (neighbour | centre) & kChannels);
    return neighbour;
}

uint8_t hueByte(float hueDegrees);
uint8_t chromaByte(float chroma);
inline float hueOf(uint32_t word)
{
    return static_cast<float>((word >> kHueShift) & 0xffu) * 360.0f / 255.0f;
}
inline float chromaOf(uint32_t word)
{
    return static_cast<float>(word >> kChromaShift) * 200.0f / 255.0f;
}
inline uint32_t withHueChroma(uint32_t word, float hueDegrees, float chroma)
{
    return (word & 0x0000ffffu) | (static_cast<uint32_t>(hueByte(hueDegrees)) << kHueShift) |
           (static_cast<uint32_t>(chromaByte(chroma)) << kChromaShift);
}
} // namespace KsClipBits

// A grid of mask words, row after row, all zero after construction and
// after resize. The words come zeroed from calloc: a large mask is a fresh
// mapping whose pages are zero without a fill, so they are first touched
// by whoever writes them (the recovery's row bands) rather than by one
// thread clearing the whole grid in advance.
class KsClipMask
{
public:
    KsClipMask() = default;
    // Throws KsEx for a negative size or when the memory cannot be had.
    KsClipMask(int32_t width, int32_t height);
    KsClipMask(const KsClipMask& other);
    KsClipMask& operator=(const KsClipMask& other);
    KsClipMask(KsClipMask&& other) noexcept;
    KsClipMask& operator=(KsClipMask&& other) noexcept;
    ~KsClipMask() = default;

    void resize(int32_t width, int32_t height);
    void clear();

    uint32_t& at(int32_t row, int32_t column) { return m_words[index(row, column)]; }
    uint32_t at(int32_t row, int32_t column) const { return m_words[index(row, column)]; }
    uint32_t* row(int32_t y) { return m_words.get() + static_cast<size_t>(y) * static_cast<size_t>(m_width); }
    const uint32_t* row(int32_t y) const
    {
        return m_words.get() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
    }

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool contains(int32_t row, int32_t column) const
    {
        return row >= 0 && column >= 0 && row < m_height && column < m_width;
    }
    // Throws KsEx naming the pass when the mask is not width x height.
    void requireSize(int32_t width, int32_t height, const char* pass) const;

private:
    size_t index(int32_t row, int32_t column) const
    {
        return static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(column);
    }

    // A whole-image mask's pages go back on the band helpers before the
    // free unmaps them.
    struct FreeWords
    {
        FreeWords() : bytes(0) {}
        explicit FreeWords(size_t size) : bytes(size) {}
        void operator()(uint32_t* p) const;
        size_t bytes;
    };
    size_t size() const { return static_cast<size_t>(m_width) * static_cast<size_t>(m_height); }

    std::unique_ptr<uint32_t[], FreeWords> m_words;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// An inclusive pixel rectangle of the recovery passes; empty when
// right < left.
struct KsClipRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    bool isEmpty() const { return right < left || bottom < top; }
    // Grown by d on every side, then held inside width x height.
    KsClipRect grown(int32_t d, int32_t width, int32_t height) const;
    // Held inside rows 1 .. height - 2 and columns 1 .. width - 2 (the
    // area where the mask passes look at all eight neighbours).
    KsClipRect inner(int32_t width, int32_t height) const;
};
