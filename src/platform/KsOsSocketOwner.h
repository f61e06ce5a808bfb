#pragma once

#include "platform/KsOsSocket.h"

#include <cstdint>
#include <string>

// Who owns the socket at the other end of a local TCP connection. Linux
// keeps no peer credentials for TCP, but knows every TCP socket of the
// network namespace with its owner's user id: the socket diagnostics
// answer for one socket, and /proc/net/tcp (and, for IPv6 sockets, which
// may reach an IPv4 address mapped into IPv6, /proc/net/tcp6) list all.
// The peer's socket is the one whose local end is this socket's remote
// end and whose remote end is this socket's local end.

// An address and port as the socket calls give them: the address in
// network order, the port in host order.
struct KsOsTcpEnd
{
    uint32_t address = 0;
    uint16_t port = 0;
};

// The owner (user id) of the socket with the local and remote ends in the
// table text, which has the layout of /proc/net/tcp or /proc/net/tcp6 (a
// heading line, then one line per socket); -1 when no line matches.
// IPv6 lines match only addresses of IPv4 mapped into IPv6.
int64_t ksOsTcpTableOwner(const std::string& table, const KsOsTcpEnd& local, const KsOsTcpEnd& remote);

// The owner of the IPv4 TCP socket with the ends, asked of the kernel's
// socket diagnostics for that one socket: an exact lookup, where reading
// the tables walks every socket of the machine (some milliseconds each
// time on a busy one). -1 when the kernel has no such socket, -2 when the
// question cannot be asked.
int64_t ksOsTcpDiagnosticsOwner(const KsOsTcpEnd& local, const KsOsTcpEnd& remote);

// The owner of the socket at the far end of the connected socket s; -1
// when it cannot be found (the ends cannot be read, the peer is on
// another machine or has gone, or the tables cannot be read).
int64_t ksOsSocketPeerOwner(KsOsSocketHandle s);

// The effective user id of this process, the owner of the sockets it
// makes.
int64_t ksOsCurrentUser();
