#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

#include <cstdint>

// A request for the mask in a rectangle: left, top, right and bottom as
// int32; 16 bytes.
class TD_getmaskpixels final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_getmaskpixels() = default;
    TD_getmaskpixels(int32_t left, int32_t top, int32_t right, int32_t bottom);
    ~TD_getmaskpixels() override;

    int32_t left() const { return m_left; }
    int32_t top() const { return m_top; }
    int32_t right() const { return m_right; }
    int32_t bottom() const { return m_bottom; }

    KSB_PAYLOAD_OVERRIDES

private:
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 0;
    int32_t m_bottom = 0;
};
