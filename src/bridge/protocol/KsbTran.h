#pragma once

#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTranPtr.h"
#include "bridge/protocol/KsbTranSharedData.h"
#include "bridge/protocol/KsbTransArg.h"
#include "io/KsByteStream.h"

#include <QExplicitlySharedDataPointer>

// The transaction form of one id: the header of KsbTransaction and a
// payload of class TD, shared explicitly between copies (a copy never
// copies the payload's bytes). Session code never makes one directly: it
// creates transactions by id through ksbCreateTransaction, passing a
// payload object whose value the new transaction takes.
template <int TID, class TD>
class KsbTran : public KsbTransaction
{
public:
    // A transaction of this id with a fresh default payload, which takes
    // the argument's value when the argument is a TD; an argument of
    // another class is ignored.
    explicit KsbTran(const ksb::TransArg* argument = nullptr)
        : m_payload(new TD)
    {
        m_tid = TID;
        if (auto* value = dynamic_cast<const TD*>(argument))
            m_payload->assign(value);
    }
    ~KsbTran() override = default;

    KsbTranPtr clone(uint32_t, const ksb::TransArg* argument = nullptr) const override
    {
        return KsbTranPtr(new KsbTran(argument));
    }

    QString describe() const override
    {
        QString text = QStringLiteral("Tran( ID: ") + QLatin1String(ksbTidName(uint32_t(m_tid)))
                       + QStringLiteral("  errCode: %1").arg(m_errCode);
        if (m_errCode != 0)
            return text + QStringLiteral(" )");
        return text + QLatin1Char('\n') + m_payload->describe() + QStringLiteral(" )");
    }

    void write(KsByteStream& stream) const override
    {
        stream.putInt16(int16_t(m_tid));
        stream.putInt32(m_errCode);
        if (m_errCode == 0)
            m_payload->write(stream);
    }

    void read(KsByteStream& stream, bool headerAlreadyRead) override
    {
        if (!headerAlreadyRead) {
            m_tid = stream.getInt16();
            m_errCode = stream.getInt32();
        }
        if (m_errCode == 0)
            m_payload->read(stream);
    }

    virtual bool isEmpty() const { return m_payload->isEmpty(); }

    TD* payload() const { return m_payload.data(); }

private:
    QExplicitlySharedDataPointer<TD> m_payload;
};
