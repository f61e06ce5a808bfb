#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

// The socket calls of the program, in the shape of the Windows socket
// library it was written for, over BSD sockets. Each call that fails
// returns -1 (or KsOsInvalidSocket) and leaves the cause for the calling
// thread as a Windows socket error number, read by ksOsSocketLastError:
// errno is mapped (ECONNREFUSED 10061, ECONNRESET 10054, ...), a send or
// receive whose time-out ran out gives 10060. Sends never raise SIGPIPE.
// Waits are done with poll, so any descriptor number can be watched.

using KsOsSocketHandle = uintptr_t;
constexpr KsOsSocketHandle KsOsInvalidSocket = ~KsOsSocketHandle(0);

// Windows socket error numbers the callers test for.
enum KsOsSocketError : int {
    KsWsaInterrupted = 10004,
    KsWsaWouldBlock = 10035,
    KsWsaInProgress = 10036,
    KsWsaConnectionAborted = 10053,
    KsWsaConnectionReset = 10054,
    KsWsaNotConnected = 10057,
    KsWsaTimedOut = 10060,
    KsWsaConnectionRefused = 10061,
    KsWsaNotInitialised = 10093,
    KsWsaHostNotFound = 11001,
};

int ksOsSocketErrorFromErrno(int err);
int ksOsSocketLastError();
void ksOsSetSocketLastError(int code);

// An AF_INET socket of the type (SOCK_STREAM or SOCK_DGRAM), closed on exec.
KsOsSocketHandle ksOsSocketOpen(int type);
int ksOsSocketClose(KsOsSocketHandle s);
// Ends both directions of a connected socket without closing it: a read
// blocked in another thread returns, and the peer sees the connection end.
int ksOsSocketShutdown(KsOsSocketHandle s);
int ksOsSocketSetBlocking(KsOsSocketHandle s, bool blocking);
int ksOsSocketSetIntOption(KsOsSocketHandle s, int level, int name, int value);
// The receive (SO_RCVTIMEO) or send (SO_SNDTIMEO) time-out; 0 means none.
int ksOsSocketSetTimeout(KsOsSocketHandle s, bool receive, uint32_t milliseconds);

int ksOsSocketBind(KsOsSocketHandle s, const sockaddr_in& address);
int ksOsSocketListen(KsOsSocketHandle s, int backlog);
KsOsSocketHandle ksOsSocketAccept(KsOsSocketHandle s, sockaddr_in* peer);
int ksOsSocketConnect(KsOsSocketHandle s, const sockaddr_in& address);
int ksOsSocketPeerName(KsOsSocketHandle s, sockaddr_in* peer);
// The socket's port as bound, in host order, or -1.
int ksOsSocketLocalPort(KsOsSocketHandle s);
// The socket's pending error (SO_ERROR) as a Windows number, cleared by
// reading; the call itself returns -1 on failure.
int ksOsSocketPendingError(KsOsSocketHandle s, int* error);

int64_t ksOsSocketSend(KsOsSocketHandle s, const void* bytes, uint32_t length);
int64_t ksOsSocketReceive(KsOsSocketHandle s, void* buffer, uint32_t length, bool peek);
int64_t ksOsSocketSendTo(KsOsSocketHandle s, const void* bytes, uint32_t length, const sockaddr_in& to);
int64_t ksOsSocketReceiveFrom(KsOsSocketHandle s, void* buffer, uint32_t length, sockaddr_in* from);

// Poll results: the socket can be read (data, a closed peer or an error
// to collect), written, or has an exceptional condition (an error is
// pending, or urgent data arrived).
enum KsOsSocketReady : int { KsOsReadable = 1, KsOsWritable = 2, KsOsExceptional = 4 };
// Waits up to timeoutMs (negative: without end) for any of the wanted
// conditions; returns the conditions met (0 on time-out) or -1.
int ksOsSocketPoll(KsOsSocketHandle s, int wanted, int timeoutMs);
// One wait over many sockets: each entry names its socket and wanted
// conditions and gets the conditions met in ready. Returns how many
// entries are ready (0 on time-out) or -1.
struct KsOsPollEntry
{
    KsOsSocketHandle socket;
    int wanted;
    int ready;
};
int ksOsSocketPollMany(std::vector<KsOsPollEntry>& entries, int timeoutMs);

// The local host name, or false with the error left.
bool ksOsHostName(std::string* name);
// The IPv4 addresses (network order) a host name has; empty when the
// name is unknown, with 11001 left.
std::vector<uint32_t> ksOsLookupHost(const std::string& name);

struct KsOsInterfaceAddress
{
    uint32_t address; // network order
    uint32_t mask;    // network order
};
// The IPv4 addresses and masks of the local network interfaces.
bool ksOsInterfaceList(std::vector<KsOsInterfaceAddress>* list);
