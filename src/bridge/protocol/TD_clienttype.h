#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

#include <cstdint>

// The client type a peer announces, as int16 on the wire.
class TD_clienttype final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_clienttype() = default;
    ~TD_clienttype() override;

    int32_t clientType() const { return m_clientType; }
    void setClientType(int32_t type) { m_clientType = type; }

    KSB_PAYLOAD_OVERRIDES

private:
    int32_t m_clientType = 0;
};
