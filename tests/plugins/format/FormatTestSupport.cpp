/*
 * Makes repeatable test pixels and image descriptions, and brackets each format test with a fixed
 * suffix list before it and the deletion of the module's kept object after it.
 */
#include "FormatTestSupport.h"

#include "bridge/protocol/KsbSettings.h"
#include "plugins/common/PsSuiteUser.h"

#include <algorithm>
#include <cstring>

uint16_t patternSample(int32_t channel, int32_t x, int32_t y)
{
    // The sum wraps to 16 bits. Channel 2 at x 3, y 1 gives 40022 + 393 + 257 = 40672.
    return uint16_t((channel * 20011 + x * 131 + y * 257) & 0xFFFF);
}

ksb::Pixmap patternBlock(int32_t channel, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t bits)
{
    ksb::Pixmap p(0, channel, uint8_t(bits), uint32_t(right - left), uint32_t(bottom - top), left, top);
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            // The index counts from the block's own corner while the sample uses document
            // coordinates, so adjoining blocks continue one pattern.
            const size_t i = size_t((y - top) * (right - left) + (x - left));
            const uint16_t v = patternSample(channel, x, y);
            if (bits == 16)
                std::memcpy(p.buffer() + 2 * i, &v, 2);
            else
                p.buffer()[i] = uint8_t(v);
        }
    }
    return p;
}

ksb::PsImageInfo developedInfo(uint32_t width, uint32_t height, int32_t bits)
{
    ksb::PsImageInfo info;
    info.setTotwidth(width);
    info.setTotheight(height);
    info.setHRes(240);
    info.setVRes(240);
    info.setPlanes(3);
    info.setBitsPerChannel(bits);
    info.setColorSpace(5);
    return info;
}

QString formatPluginPath()
{
    return QStringLiteral(KS_FORMAT_PLUGIN);
}

void FormatPluginTest::SetUp()
{
    setPsFormatPluginFileExtensions({QStringLiteral("cr2"), QStringLiteral("nef")});
}

void FormatPluginTest::TearDown()
{
    // An empty slot gives a null pointer here, and deleting null does nothing.
    delete reinterpret_cast<PsSuiteUser*>(m_module.takeDataSlot());
}
