#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// An in-memory RGB document of the test host: three channels at 8, 16 or
// 32 bits, a pyramid made by taking every second sample of the level
// below until a level fits one 256-pixel tile, an optional 8-bit
// selection mask and the document's ICC profile, EXIF and XMP blocks.
// 16-bit samples span 0 to 32768 as on the host's channel ports; 32-bit
// samples are floats.
class TestHostDocument
{
public:
    static constexpr int32_t TileSize = 256;

    TestHostDocument(int32_t width, int32_t height, int32_t depth, bool withMask = false);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t depth() const { return m_depth; }
    int32_t levelCount() const { return int32_t(m_levels.size()); }
    int32_t levelWidth(int32_t level) const { return m_levels[size_t(level)].width; }
    int32_t levelHeight(int32_t level) const { return m_levels[size_t(level)].height; }
    int32_t bytesPerSample() const { return m_depth / 8; }
    bool hasMask() const { return !m_mask.empty(); }

    // The bytes of one sample of a channel (1 to 3) at a level.
    uint8_t* sample(int32_t channel, int32_t level, int32_t x, int32_t y);
    const uint8_t* sample(int32_t channel, int32_t level, int32_t x, int32_t y) const;
    // The bytes a rectangle of one channel holds, row after row.
    QByteArray block(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    uint8_t maskAt(int32_t x, int32_t y) const { return m_mask[size_t(y) * size_t(m_width) + size_t(x)]; }
    QByteArray maskBlock(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

    // The pattern value of a sample, as the document was made.
    static uint32_t patternValue(int32_t channel, int32_t x, int32_t y);

    QByteArray iccProfile;
    QByteArray exif;
    QByteArray xmp;
    QString path;

private:
    struct Level
    {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> channels[3];
    };
    void fillBase();
    void addLevel();

    int32_t m_width;
    int32_t m_height;
    int32_t m_depth;
    std::vector<Level> m_levels;
    std::vector<uint8_t> m_mask;
};
