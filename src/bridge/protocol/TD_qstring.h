#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

// One string, in the stream's string form.
class TD_qstring final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_qstring() = default;
    explicit TD_qstring(const QString& str);
    ~TD_qstring() override;

    QString str() const { return m_str; }
    void setStr(const QString& str) { m_str = str; }

    KSB_PAYLOAD_OVERRIDES

private:
    QString m_str;
};
