#include "bridge/protocol/TD_getimagepixels.h"

#include "io/KsByteStream.h"

TD_getimagepixels::TD_getimagepixels(int32_t channelType, int32_t pyramidLev, int32_t left, int32_t top,
                                     int32_t right, int32_t bottom)
    : m_channelType(channelType)
    , m_pyramidLev(pyramidLev)
    , m_left(left)
    , m_top(top)
    , m_right(right)
    , m_bottom(bottom)
{
}

TD_getimagepixels::~TD_getimagepixels() = default;

void TD_getimagepixels::write(KsByteStream& stream) const
{
    stream.putUInt8(uint8_t(m_channelType));
    stream.putInt32(m_pyramidLev);
    stream.putInt32(m_left);
    stream.putInt32(m_top);
    stream.putInt32(m_right);
    stream.putInt32(m_bottom);
}

void TD_getimagepixels::read(KsByteStream& stream)
{
    m_channelType = stream.getUInt8();
    m_pyramidLev = stream.getInt32();
    m_left = stream.getInt32();
    m_top = stream.getInt32();
    m_right = stream.getInt32();
    m_bottom = stream.getInt32();
}

QString TD_getimagepixels::describe() const
{
    return QStringLiteral(" ChannelType: %1  pyramidLev: %2\n left: %3  top: %4\n")
               .arg(m_channelType)
               .arg(m_pyramidLev)
               .arg(m_left)
               .arg(m_top)
           + QStringLiteral(" right: %1  bottom: %2").arg(m_right).arg(m_bottom);
}

bool TD_getimagepixels::isEmpty() const
{
    return m_channelType == 0 && m_pyramidLev == 0 && m_left == 0 && m_top == 0 && m_right == 0 && m_bottom == 0;
}

void TD_getimagepixels::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_getimagepixels*>(other)) {
        m_channelType = same->m_channelType;
        m_pyramidLev = same->m_pyramidLev;
        m_left = same->m_left;
        m_top = same->m_top;
        m_right = same->m_right;
        m_bottom = same->m_bottom;
    }
}
