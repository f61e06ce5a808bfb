/*
 * Builds a repeatable RGB test image in memory and hands out its samples as raw bytes. The
 * constructor fills level 0 from a formula, then appends halved levels, each taken from the one
 * before it. Reads and writes of samples share one offset calculation: channels count from 1, rows
 * are packed without padding, and coordinates must lie inside the level.
 */
#include "plugins/host/TestHostDocument.h"

#include <cstring>

TestHostDocument::TestHostDocument(int32_t width, int32_t height, int32_t depth, bool withMask)
    : m_width(width)
    , m_height(height)
    , m_depth(depth)
{
    fillBase();
    // Needs level 0 in place, since it looks at the last level. A 600 x 300 document gets 300 x
    // 150 and then 150 x 75, three levels in all.
    while (m_levels.back().width > TileSize || m_levels.back().height > TileSize)
        addLevel();
    if (withMask) {
        m_mask.resize(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                m_mask[size_t(y) * size_t(width) + size_t(x)] = uint8_t((x * 3 + y * 5) & 0xFF);
    }
}

uint32_t TestHostDocument::patternValue(int32_t channel, int32_t x, int32_t y)
{
    // Wraps at 256: channel 1 at (10, 20) gives 70 + 260 + 50 = 380, stored as 124.
    return uint32_t(x * 7 + y * 13 + channel * 50) % 256u;
}

void TestHostDocument::fillBase()
{
    Level base;
    base.width = m_width;
    base.height = m_height;
    const size_t n = size_t(m_width) * size_t(m_height) * size_t(bytesPerSample());
    for (auto& c : base.channels)
        c.resize(n);
    // The level must be in the list before the loop, because sample() finds its bytes through
    // m_levels.
    m_levels.push_back(std::move(base));
    for (int32_t c = 1; c <= 3; ++c) {
        for (int32_t y = 0; y < m_height; ++y) {
            for (int32_t x = 0; x < m_width; ++x) {
                const uint32_t v = patternValue(c, x, y);
                uint8_t* s = sample(c, 0, x, y);
                if (m_depth == 8) {
                    *s = uint8_t(v);
                } else if (m_depth == 16) {
                    // Scales 0..255 onto 0..32768, rounding down: 128 becomes 16448 and 255
                    // becomes exactly 32768.
                    const uint16_t v16 = uint16_t(v * 32768u / 255u);
                    std::memcpy(s, &v16, 2);
                } else {
                    const float f = float(v) / 255.0f;
                    std::memcpy(s, &f, 4);
                }
            }
        }
    }
}

void TestHostDocument::addLevel()
{
    // This reference is good only until the push_back below, which may move the levels; so the new
    // level is built apart and added last.
    const Level& below = m_levels.back();
    Level next;
    // Rounding up keeps the last column of an odd width: 5 becomes 3, read from columns 0, 2 and
    // 4.
    next.width = (below.width + 1) / 2;
    next.height = (below.height + 1) / 2;
    const size_t bps = size_t(bytesPerSample());
    for (int32_t c = 0; c < 3; ++c) {
        next.channels[c].resize(size_t(next.width) * size_t(next.height) * bps);
        for (int32_t y = 0; y < next.height; ++y)
            for (int32_t x = 0; x < next.width; ++x)
                std::memcpy(&next.channels[c][(size_t(y) * size_t(next.width) + size_t(x)) * bps],
                            &below.channels[c][(size_t(2 * y) * size_t(below.width) + size_t(2 * x)) * bps], bps);
    }
    m_levels.push_back(std::move(next));
}

uint8_t* TestHostDocument::sample(int32_t channel, int32_t level, int32_t x, int32_t y)
{
    Level& l = m_levels[size_t(level)];
    return &l.channels[channel - 1][(size_t(y) * size_t(l.width) + size_t(x)) * size_t(bytesPerSample())];
}

const uint8_t* TestHostDocument::sample(int32_t channel, int32_t level, int32_t x, int32_t y) const
{
    return const_cast<TestHostDocument*>(this)->sample(channel, level, x, y);
}

// Right and bottom are exclusive, so a rectangle with top equal to bottom gives an empty array.
QByteArray TestHostDocument::block(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom) const
{
    QByteArray out;
    const int rowBytes = (right - left) * bytesPerSample();
    for (int32_t y = top; y < bottom; ++y)
        out.append(reinterpret_cast<const char*>(sample(channel, level, left, y)), rowBytes);
    return out;
}

QByteArray TestHostDocument::maskBlock(int32_t left, int32_t top, int32_t right, int32_t bottom) const
{
    QByteArray out;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            out.append(char(maskAt(x, y)));
    return out;
}
