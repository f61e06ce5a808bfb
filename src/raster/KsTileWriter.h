#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class KsTileCache;

// The tile cache's one background thread: it runs the cache's write-back
// passes, which spill the oldest dirty tiles to the scratch file whenever
// memory that can be reclaimed runs short.
class KsTileWriter : public QThread
{
public:
    explicit KsTileWriter(KsTileCache* cache);
    ~KsTileWriter() override;

    // Asks the thread to end after its current pass; the cache then wakes
    // it through its writer flag and waits for it. An idle pause ends at
    // once.
    void stop();
    bool isStopping() const { return m_stop.load(); }
    // Ends an idle pause early: the cache has queued work that does not
    // wait for memory to run short (tiles asked to leave memory).
    void wake();

protected:
    void run() override;

private:
    // The idle pause between passes that found enough memory reclaimable.
    void pause();

    KsTileCache* m_cache;
    std::atomic<bool> m_stop{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCondition;
    bool m_woken = false;
};
