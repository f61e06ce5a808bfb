#include "formats/imageio/KsJpegExif.h"

#include <cstdint>

namespace {

constexpr uint32_t kMaxEntries = 2000;

enum Tag : uint32_t {
    ImageWidth = 256,
    ImageLength = 257,
    Orientation = 274,
    ExifPointer = 34665,
    PixelXDimension = 40962,
    PixelYDimension = 40963
};

class Block
{
public:
    explicit Block(QByteArray& bytes) : m_bytes(bytes), m_little(bytes.startsWith("II")) {}

    uint64_t size() const { return uint64_t(m_bytes.size()); }
    uint32_t u16(uint64_t at) const
    {
        const uint8_t* p = bytes() + at;
        return m_little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(uint64_t at) const
    {
        const uint8_t* p = bytes() + at;
        return m_little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                        : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // The value field of an entry: a SHORT left-justified with zero
    // padding, or a LONG.
    void putValue(uint64_t entry, uint32_t type, uint32_t value)
    {
        char* p = m_bytes.data() + entry + 8;
        const int width = type == 3 ? 2 : 4;
        for (int i = 0; i < 4; ++i) {
            const int shift = m_little ? 8 * i : 8 * (width - 1 - i);
            p[i] = i < width ? char(value >> shift) : '\0';
        }
    }
    // Number of entries of the directory at `at`, or -1 when its table
    // does not lie inside the block.
    int64_t entryCount(uint64_t at) const
    {
        if (at < 8 || at + 2 > size())
            return -1;
        const uint32_t count = u16(at);
        return count <= kMaxEntries && at + 2 + 12 * uint64_t(count) <= size() ? int64_t(count) : int64_t(-1);
    }

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(m_bytes.constData()); }

    QByteArray& m_bytes;
    bool m_little;
};

// Sets every listed tag of the directory that holds one SHORT or LONG;
// returns the Exif pointer's value when the directory has one.
uint32_t patchDirectory(Block& b, uint64_t at, uint32_t width, uint32_t height)
{
    const int64_t count = b.entryCount(at);
    uint32_t exif = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint64_t entry = at + 2 + 12 * uint64_t(i);
        const uint32_t tag = b.u16(entry);
        const uint32_t type = b.u16(entry + 2);
        if (tag == ExifPointer && (type == 4 || type == 13))
            exif = b.u32(entry + 8);
        if ((type != 3 && type != 4) || b.u32(entry + 4) != 1)
            continue;
        if (tag == Orientation)
            b.putValue(entry, type, 1);
        else if (tag == ImageWidth || tag == PixelXDimension)
            b.putValue(entry, type, width);
        else if (tag == ImageLength || tag == PixelYDimension)
            b.putValue(entry, type, height);
    }
    return exif;
}

} // namespace

void KsJpegExif::fitToOutput(QByteArray& tiff, int width, int height)
{
    if (tiff.size() < 8 || (!tiff.startsWith("II") && !tiff.startsWith("MM")) || width < 0 || height < 0)
        return;
    Block b(tiff);
    if (b.u16(2) != 42)
        return;
    // A SHORT cannot hold more than 65535; JPEG sizes never exceed it.
    const uint32_t w = uint32_t(width);
    const uint32_t h = uint32_t(height);
    const uint32_t ifd0 = b.u32(4);
    const uint32_t exif = patchDirectory(b, ifd0, w, h);
    if (exif != 0 && exif != ifd0)
        patchDirectory(b, exif, w, h);
}
