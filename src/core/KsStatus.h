#pragma once

#include <QString>

#include <atomic>

// Progress and cancel interface of long operations, passed as an optional
// pointer: null means silent and not cancellable.
class KsStatus
{
public:
    KsStatus() = default;
    virtual ~KsStatus() = default;

    // Starts a run; every implementation clears the cancel flag.
    virtual void begin(int min, int max, bool can_cancel);
    virtual void setRange(int min, int max) = 0;
    virtual void showMessage(const QString& msg) = 0;
    virtual void showProgress(int val, const QString& msg) = 0;
    virtual void end() = 0;

    void setCancelled(bool value) { cancelled.store(value, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }

protected:
    // Written by the GUI thread, polled by the worker; a late read only
    // delays the stop by one poll.
    std::atomic<bool> cancelled{false};
};
