#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls a condition until it holds or the time runs out; tests use it to
// see that another thread has reached a wait, never to time a result.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Gives other threads a moment to do what they should not do.
inline void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}
