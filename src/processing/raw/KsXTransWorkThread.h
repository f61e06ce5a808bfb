#pragma once

#include "pixel/KsXYZTransform.h"

#include <atomic>
#include <thread>

class KsXTransEngine;

// One worker of an X-Trans run: takes blocks from the engine's queue and
// demosaics them with its own copy of the transform (the Lab conversion
// keeps scratch rows in the transform). A failure of a block ends the
// worker and is handed to the engine; nothing leaves the thread.
//
// It runs on a joinable std::thread rather than a QThread, as the work
// pool's threads do: a join gives the thread sanitizer the ordering with
// the thread's last steps that waiting for a QThread does not.
class KsXTransWorkThread
{
public:
    KsXTransWorkThread(KsXTransEngine* engine, const KsXYZTransform& transform);
    // Waits for the thread when it was started and not waited for.
    ~KsXTransWorkThread();
    KsXTransWorkThread(const KsXTransWorkThread&) = delete;
    KsXTransWorkThread& operator=(const KsXTransWorkThread&) = delete;

    // Starts run on a new thread (with the calling thread's priority).
    void start();
    // Waits until the thread has ended.
    void wait();
    // Ends the loop after the block in hand.
    void requestStop() { m_stop = true; }

private:
    void run();

    KsXTransEngine* m_engine;
    KsXYZTransform m_transform;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
