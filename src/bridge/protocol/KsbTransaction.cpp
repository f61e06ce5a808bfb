#include "bridge/protocol/KsbTransaction.h"

#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTranPtr.h"
#include "io/KsByteStream.h"

KsbTransaction::~KsbTransaction() = default;

KsbTranPtr KsbTransaction::clone(uint32_t, const ksb::TransArg*) const
{
    return KsbTranPtr();
}

QString KsbTransaction::describe() const
{
    return QStringLiteral("KsbTransaction:  tid ") + QLatin1String(ksbTidName(uint32_t(m_tid))) + QLatin1Char('\n');
}

KsbTransaction KsbTransaction::resolve(const KsbTransaction* other) const
{
    const KsbTransaction& from = other ? *other : *this;
    KsbTransaction header;
    header.m_tid = from.m_tid;
    header.m_errCode = from.m_errCode;
    return header;
}

void KsbTransaction::write(KsByteStream& stream) const
{
    stream.putInt16(int16_t(m_tid));
    stream.putInt32(m_errCode);
}

void KsbTransaction::read(KsByteStream& stream, bool headerAlreadyRead)
{
    if (headerAlreadyRead)
        return;
    m_tid = stream.getInt16();
    m_errCode = stream.getInt32();
}

bool KsbTransaction::isHandle() const
{
    return false;
}
