#include "io/KsSocketAddress.h"

#include "io/KsSocketEx.h"
#include "platform/KsOsSocket.h"

#include <QCoreApplication>

#include <arpa/inet.h>

#include <cstring>

uint32_t ksLoopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

bool ksParseAddress(const char* text, uint32_t* address)
{
    if (!text)
        return false;
    // The limited broadcast address is all bits set, the value that the
    // dotted-quad parser of old gave for a failure; it is matched first.
    if (std::strcmp(text, "255.255.255.255") == 0) {
        *address = 0xFFFFFFFFu;
        return true;
    }
    in_addr parsed{};
    if (::inet_aton(text, &parsed) == 0)
        return false;
    *address = parsed.s_addr;
    return true;
}

uint32_t ksResolveHost(const QString& host)
{
    const QByteArray text = host.toLatin1();
    uint32_t address = 0;
    if (ksParseAddress(text.constData(), &address))
        return address;
    const std::vector<uint32_t> found = ksOsLookupHost(text.toStdString());
    if (found.empty())
        throw KsSocketEx(QCoreApplication::translate("QObject", "Host not found: %1").arg(host), false);
    return found.front();
}
