#pragma once

// Starts the socket library for the life of a static object. Every start
// is matched by one stop; the library counts nested starts.
class KsSocketSession
{
public:
    KsSocketSession();
    ~KsSocketSession();
    KsSocketSession(const KsSocketSession&) = delete;
    KsSocketSession& operator=(const KsSocketSession&) = delete;
};

// Start and stop of the socket library. BSD sockets need no start; the
// count is kept so that an unmatched stop fails as on Windows (10093).
void ksStartSockets();
void ksStopSockets();
