#include "bridge/protocol/TD_clienttype.h"

#include "bridge/protocol/KsbClientType.h"
#include "io/KsByteStream.h"

TD_clienttype::~TD_clienttype() = default;

void TD_clienttype::write(KsByteStream& stream) const
{
    stream.putInt16(int16_t(m_clientType));
}

void TD_clienttype::read(KsByteStream& stream)
{
    m_clientType = stream.getInt16();
}

QString TD_clienttype::describe() const
{
    return QStringLiteral("  clientType ") + QLatin1String(ksbClientTypeName(uint32_t(m_clientType)));
}

bool TD_clienttype::isEmpty() const
{
    return m_clientType == 0;
}

void TD_clienttype::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_clienttype*>(other))
        m_clientType = same->m_clientType;
}
