#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

// The payload of requests without arguments: no bytes on the wire.
class TD_none final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_none() = default;
    ~TD_none() override;

    KSB_PAYLOAD_OVERRIDES
};
