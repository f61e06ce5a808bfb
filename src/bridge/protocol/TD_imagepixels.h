#pragma once

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

// A block of pixels: a present byte (0 for a null Pixmap, then nothing
// follows), ChannelType and pyramidLev as bytes, left and top as int32,
// width and height as uint32, bitsPerChannel as a byte, bufSize as uint32
// and the buffer's bytes. A read block is checked (depth, bufSize limit,
// bufSize against the rectangle) before its buffer is made, and lands in
// the shared Pixmap only once all its bytes have arrived.
class TD_imagepixels final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_imagepixels() = default;
    // Shares the caller's Pixmap.
    explicit TD_imagepixels(const ksb::Pixmap& pixmap);
    ~TD_imagepixels() override;

    ksb::Pixmap pixmap() const { return m_pixmap; }

    KSB_PAYLOAD_OVERRIDES

private:
    ksb::Pixmap m_pixmap;
};
