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

    void write(KsByteStream& stream) const override;
    void read(KsByteStream& stream) override;
    QString describe() const override;
    bool isEmpty() const override;
    void assign(const KsbTranSharedData* other) override;

private:
    QString m_str;
};
