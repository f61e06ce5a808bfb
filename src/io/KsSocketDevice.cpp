/*
 * Keeps the socket handle and the address record for the socket devices derived from it, and turns
 * failed socket calls into exceptions, except for a failed close, whose number is only stored.
 */
#include "io/KsSocketDevice.h"

#include "core/KsEx.h"
#include "io/KsSocketEx.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>

static_assert(sizeof(sockaddr_in) == 16, "the address record is 16 bytes");

KsSocketDevice::KsSocketDevice(QObject* parent)
    : KsStreamDevice(parent)
    , m_address(new sockaddr_in)
{
}

KsSocketDevice::~KsSocketDevice()
{
    delete m_address;
}

void KsSocketDevice::seek(int64_t position)
{
    (void)position;
    throw KsEx(QCoreApplication::translate("QObject", "Seek opeartion not supported on socket devices"));
}

int64_t KsSocketDevice::tell()
{
    throw KsEx(QCoreApplication::translate("QObject", "Tell opeartion not supported on socket devices"));
}

void KsSocketDevice::flush()
{
}

void KsSocketDevice::setBlocking(bool blocking)
{
    if (ksOsSocketSetBlocking(m_socket, blocking) != 0)
        throw KsSocketEx();
}

void KsSocketDevice::closeSocket()
{
    // Nothing is open, so a repeated call does nothing and keeps the earlier lastError.
    if (m_socket == KsOsInvalidSocket)
        return;
    if (ksOsSocketClose(m_socket) != 0)
        m_lastError = ksOsSocketLastError();
    // The handle is forgotten even after a failed close, so the same number is not closed a second
    // time when it may already belong to another socket.
    m_socket = KsOsInvalidSocket;
}

QString KsSocketDevice::getStringAddress(uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {0};
    if (!::inet_ntop(AF_INET, &a, text, sizeof text)) {
        throw KsEx(QCoreApplication::translate(
            "QObject", "KsSocketDevice::getStringAddress: Error converting address to dotted quad format"));
    }
    return QString::fromLatin1(text);
}
