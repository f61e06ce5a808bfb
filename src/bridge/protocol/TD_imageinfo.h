#pragma once

#include "bridge/protocol/KsbPsImageInfo.h"
#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

// The host image's description: a present byte (always 1 when written),
// the path, the sizes, haveMask and filterCase, the three flags showGui,
// inAction and saveActionSettings (here, not at the end as in the record),
// the float rectangle, resolutions, colour space, planes, depth,
// levelCount and the five per-level arrays, each whole before the next.
// A read levelCount is held to the level limit before the arrays are
// made; one of 0 or less carries no arrays.
class TD_imageinfo final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_imageinfo() = default;
    // Shares the caller's record.
    explicit TD_imageinfo(const ksb::PsImageInfo& info);
    ~TD_imageinfo() override;

    ksb::PsImageInfo info() const { return m_info; }

    KSB_PAYLOAD_OVERRIDES

private:
    void writeLevels(KsByteStream& stream) const;
    void readLevels(KsByteStream& stream);
    QString describeLevels() const;

    ksb::PsImageInfo m_info;
};
