#include "bridge/protocol/TD_imagepixels.h"

#include "bridge/protocol/KsbFrameLimits.h"
#include "io/KsByteStream.h"

#include <cstdlib>

TD_imagepixels::TD_imagepixels(const ksb::Pixmap& pixmap)
    : m_pixmap(pixmap)
{
}

TD_imagepixels::~TD_imagepixels() = default;

void TD_imagepixels::write(KsByteStream& stream) const
{
    if (m_pixmap.isNull()) {
        stream.putUInt8(0);
        return;
    }
    stream.putUInt8(1);
    stream.putUInt8(uint8_t(m_pixmap.channelType()));
    stream.putUInt8(m_pixmap.pyramidLev());
    stream.putInt32(m_pixmap.left());
    stream.putInt32(m_pixmap.top());
    stream.putUInt32(m_pixmap.width());
    stream.putUInt32(m_pixmap.height());
    stream.putUInt8(m_pixmap.bitsPerChannel());
    stream.putUInt32(m_pixmap.bufSize());
    if (m_pixmap.bufSize() > 0)
        stream.write(m_pixmap.buffer(), m_pixmap.bufSize());
}

void TD_imagepixels::read(KsByteStream& stream)
{
    if (stream.getUInt8() == 0)
        return;
    const uint8_t channelType = stream.getUInt8();
    const uint8_t pyramidLev = stream.getUInt8();
    const int32_t left = stream.getInt32();
    const int32_t top = stream.getInt32();
    const uint32_t width = stream.getUInt32();
    const uint32_t height = stream.getUInt32();
    const uint8_t bits = stream.getUInt8();
    const uint32_t bufSize = stream.getUInt32();
    ksb::Pixmap::checkBlock(bits, width, height, bufSize);
    uint8_t* buffer = ksbReadFrameBytes(stream, bufSize);
    m_pixmap.adopt(buffer, bufSize, pyramidLev, channelType, bits, width, height, left, top);
}

QString TD_imagepixels::describe() const
{
    return QStringLiteral(" ChannelType: %1  pyramidLev: %2\n left: %3  top: %4  width: %5  height: %6\n")
               .arg(m_pixmap.channelType())
               .arg(m_pixmap.pyramidLev())
               .arg(m_pixmap.left())
               .arg(m_pixmap.top())
               .arg(m_pixmap.width())
               .arg(m_pixmap.height())
           + QStringLiteral(" bitsPerChannel: %1  bufSize: %2").arg(m_pixmap.bitsPerChannel()).arg(m_pixmap.bufSize());
}

bool TD_imagepixels::isEmpty() const
{
    return m_pixmap.isNull();
}

void TD_imagepixels::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_imagepixels*>(other))
        m_pixmap = same->m_pixmap;
}
