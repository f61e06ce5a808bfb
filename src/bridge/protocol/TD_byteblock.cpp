#include "bridge/protocol/TD_byteblock.h"

#include "bridge/protocol/KsbFrameLimits.h"
#include "io/KsByteStream.h"

template <class Block>
void TD_byteblock<Block>::write(KsByteStream& stream) const
{
    if (m_block.isEmpty()) {
        stream.putUInt8(0);
        return;
    }
    stream.putUInt8(1);
    stream.putInt32(m_block.byteCount());
    if (m_block.byteCount() > 0)
        stream.write(m_block.data(), uint32_t(m_block.byteCount()));
}

template <class Block>
void TD_byteblock<Block>::read(KsByteStream& stream)
{
    if (stream.getUInt8() == 0)
        return;
    const int32_t count = stream.getInt32();
    ksbCheckFrameLimit("byteCount", count, KsbFrameLimits::MaxByteBlock);
    uint8_t* data = count > 0 ? ksbReadFrameBytes(stream, uint64_t(count)) : nullptr;
    m_block.adopt(count, data);
}

template <class Block>
QString TD_byteblock<Block>::describe() const
{
    return QStringLiteral("\n byteCount: %1").arg(m_block.byteCount());
}

template class TD_byteblock<ksb::SvControlSettings>;
template class TD_byteblock<ksb::SvICCprofile>;
template class TD_byteblock<ksb::SvExifData>;
template class TD_byteblock<ksb::SvXmpData>;

TD_controlsettings::~TD_controlsettings() = default;
TD_iccprofile::~TD_iccprofile() = default;
TD_exif::~TD_exif() = default;
TD_xmp::~TD_xmp() = default;
