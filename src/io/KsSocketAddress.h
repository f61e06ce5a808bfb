#pragma once

#include <QString>

#include <cstdint>

// IPv4 addresses as 32-bit values in network byte order.

// 127.0.0.1, the address of the bridge.
uint32_t ksLoopbackAddress();
// "255.255.255.255", a dotted quad, or a host name looked up in the host
// database (first address). Throws KsSocketEx "Host not found: %1".
uint32_t ksResolveHost(const QString& host);
// "255.255.255.255" or a dotted quad into *address; false (address left
// alone) for anything else. Never looks a name up.
bool ksParseAddress(const char* text, uint32_t* address);
