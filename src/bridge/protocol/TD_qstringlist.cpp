#include "bridge/protocol/TD_qstringlist.h"

#include "bridge/protocol/KsbFrameLimits.h"
#include "io/KsByteStream.h"

TD_qstringlist::TD_qstringlist(const QStringList& list)
    : m_list(list)
{
}

TD_qstringlist::~TD_qstringlist() = default;

void TD_qstringlist::write(KsByteStream& stream) const
{
    stream.putInt32(int32_t(m_list.size()));
    for (const QString& entry : m_list)
        stream.putString(entry);
}

void TD_qstringlist::read(KsByteStream& stream)
{
    m_list.clear();
    const int32_t count = stream.getInt32();
    ksbCheckFrameLimit("string list count", count, KsbFrameLimits::MaxListEntries);
    for (int32_t i = 0; i < count; ++i)
        m_list << ksbReadFrameString(stream);
}

QString TD_qstringlist::describe() const
{
    QString text = QStringLiteral("  argcnt ") + QString::number(m_list.size());
    for (const QString& entry : m_list)
        text += QStringLiteral(" \"") + entry + QLatin1Char('"');
    return text;
}

bool TD_qstringlist::isEmpty() const
{
    return m_list.isEmpty();
}

void TD_qstringlist::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_qstringlist*>(other))
        m_list = same->m_list;
}
