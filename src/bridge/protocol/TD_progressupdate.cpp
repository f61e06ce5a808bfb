#include "bridge/protocol/TD_progressupdate.h"

#include "io/KsByteStream.h"

TD_progressupdate::TD_progressupdate(int32_t doneAmount, int32_t totalAmount)
    : m_doneAmount(doneAmount)
    , m_totalAmount(totalAmount)
{
}

TD_progressupdate::~TD_progressupdate() = default;

void TD_progressupdate::write(KsByteStream& stream) const
{
    stream.putInt32(m_doneAmount);
    stream.putInt32(m_totalAmount);
}

void TD_progressupdate::read(KsByteStream& stream)
{
    m_doneAmount = stream.getInt32();
    m_totalAmount = stream.getInt32();
}

QString TD_progressupdate::describe() const
{
    return QStringLiteral(" doneAmount: %1  totalAmount: %2\n").arg(m_doneAmount).arg(m_totalAmount);
}

bool TD_progressupdate::isEmpty() const
{
    return m_doneAmount == 0 && m_totalAmount == 0;
}

void TD_progressupdate::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_progressupdate*>(other)) {
        m_doneAmount = same->m_doneAmount;
        m_totalAmount = same->m_totalAmount;
    }
}
