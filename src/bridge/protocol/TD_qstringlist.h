#pragma once

#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"

#include <QStringList>

// A list of strings: int32 count, then the strings. A count of 0 or less
// reads as the empty list.
class TD_qstringlist final : public KsbTranSharedData, public ksb::TransArg
{
public:
    TD_qstringlist() = default;
    explicit TD_qstringlist(const QStringList& list);
    ~TD_qstringlist() override;

    QStringList list() const { return m_list; }
    void setList(const QStringList& list) { m_list = list; }

    KSB_PAYLOAD_OVERRIDES

private:
    QStringList m_list;
};
