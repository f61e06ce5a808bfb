#pragma once

#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

// A byte block on the wire: a present byte (0 for an empty block, then
// nothing follows), byteCount as int32 and the bytes; a count of 0 or
// less carries no bytes. A read count is held to the byte-block limit,
// and the bytes land in the shared block once they have all arrived.
// Block is one of the four ksb byte-block classes; the payload classes
// below bind each.
template <class Block>
class TD_byteblock : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_byteblock() = default;
    // Shares the caller's block.
    explicit TD_byteblock(const Block& block)
        : m_block(block)
    {
    }

    Block block() const { return m_block; }

    void write(KsByteStream& stream) const override;
    void read(KsByteStream& stream) override;
    QString describe() const override;
    bool isEmpty() const override { return m_block.byteCount() <= 0; }
    void assign(const KsbTranSharedData* other) override
    {
        if (auto* same = dynamic_cast<const TD_byteblock*>(other))
            m_block = same->m_block;
    }

private:
    Block m_block;
};

extern template class TD_byteblock<ksb::SvControlSettings>;
extern template class TD_byteblock<ksb::SvICCprofile>;
extern template class TD_byteblock<ksb::SvExifData>;
extern template class TD_byteblock<ksb::SvXmpData>;

class TD_controlsettings final : public TD_byteblock<ksb::SvControlSettings>
{
public:
    using TD_byteblock::TD_byteblock;
    ~TD_controlsettings() override;
};

class TD_iccprofile final : public TD_byteblock<ksb::SvICCprofile>
{
public:
    using TD_byteblock::TD_byteblock;
    ~TD_iccprofile() override;
};

class TD_exif final : public TD_byteblock<ksb::SvExifData>
{
public:
    using TD_byteblock::TD_byteblock;
    ~TD_exif() override;
};

class TD_xmp final : public TD_byteblock<ksb::SvXmpData>
{
public:
    using TD_byteblock::TD_byteblock;
    ~TD_xmp() override;
};
