#pragma once

#include <QThread>

#include <atomic>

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
    // it through its writer flag and waits for it.
    void stop() { m_stop.store(true); }
    bool isStopping() const { return m_stop.load(); }

protected:
    void run() override;

private:
    KsTileCache* m_cache;
    std::atomic<bool> m_stop{false};
};
