#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

#include <cstdint>

// Progress of a long operation: doneAmount and totalAmount as int32.
class TD_progressupdate final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_progressupdate() = default;
    TD_progressupdate(int32_t doneAmount, int32_t totalAmount);
    ~TD_progressupdate() override;

    int32_t doneAmount() const { return m_doneAmount; }
    int32_t totalAmount() const { return m_totalAmount; }

    KSB_PAYLOAD_OVERRIDES

private:
    int32_t m_doneAmount = 0;
    int32_t m_totalAmount = 0;
};
