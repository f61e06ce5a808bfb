#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

// The payload of requests without arguments: no bytes on the wire.
class TD_none final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_none() = default;
    ~TD_none() override;

    void write(KsByteStream& stream) const override;
    void read(KsByteStream& stream) override;
    QString describe() const override;
    bool isEmpty() const override;
    void assign(const KsbTranSharedData* other) override;
};
