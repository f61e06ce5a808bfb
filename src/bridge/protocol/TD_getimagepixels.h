#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

#include <cstdint>

// A request for the pixels of one channel in a rectangle of a pyramid
// level: ChannelType as one byte (its low 8 bits), then pyramidLev, left,
// top, right and bottom as int32; 21 bytes.
class TD_getimagepixels final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_getimagepixels() = default;
    TD_getimagepixels(int32_t channelType, int32_t pyramidLev, int32_t left, int32_t top, int32_t right,
                      int32_t bottom);
    ~TD_getimagepixels() override;

    int32_t channelType() const { return m_channelType; }
    int32_t pyramidLev() const { return m_pyramidLev; }
    int32_t left() const { return m_left; }
    int32_t top() const { return m_top; }
    int32_t right() const { return m_right; }
    int32_t bottom() const { return m_bottom; }

    KSB_PAYLOAD_OVERRIDES

private:
    int32_t m_channelType = 0;
    int32_t m_pyramidLev = 0;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 0;
    int32_t m_bottom = 0;
};
