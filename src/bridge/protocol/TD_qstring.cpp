#include "bridge/protocol/TD_qstring.h"

#include "bridge/protocol/KsbFrameLimits.h"
#include "io/KsByteStream.h"

TD_qstring::TD_qstring(const QString& str)
    : m_str(str)
{
}

TD_qstring::~TD_qstring() = default;

void TD_qstring::write(KsByteStream& stream) const
{
    stream.putString(m_str);
}

void TD_qstring::read(KsByteStream& stream)
{
    m_str = ksbReadFrameString(stream);
}

QString TD_qstring::describe() const
{
    return QStringLiteral("  str \"") + m_str + QLatin1Char('"');
}

bool TD_qstring::isEmpty() const
{
    return m_str.isEmpty();
}

void TD_qstring::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_qstring*>(other))
        m_str = same->m_str;
}
