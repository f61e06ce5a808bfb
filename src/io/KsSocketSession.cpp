/*
 * Keeps one atomic count of socket starts for the whole process, which KsSocketSession raises when
 * constructed and lowers when destroyed.
 */
#include "io/KsSocketSession.h"

#include "io/KsSocketEx.h"
#include "platform/KsOsSocket.h"

#include <atomic>

namespace {

std::atomic<int> socketStarts{0};

} // namespace

void ksStartSockets()
{
    ++socketStarts;
}

void ksStopSockets()
{
    int starts = socketStarts.load();
    // A failed exchange reloads starts, so the test for zero is repeated and concurrent stops
    // cannot take the count below zero.
    do {
        if (starts == 0) {
            ksOsSetSocketLastError(KsWsaNotInitialised);
            throw KsSocketEx();
        }
    } while (!socketStarts.compare_exchange_weak(starts, starts - 1));
}

KsSocketSession::KsSocketSession()
{
    ksStartSockets();
}

KsSocketSession::~KsSocketSession()
{
    try {
        ksStopSockets();
    } catch (...) {
        // A destructor cannot report; the count is only bookkeeping here.
    }
}
