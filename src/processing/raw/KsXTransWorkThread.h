#pragma once

#include "pixel/KsXYZTransform.h"

#include <QThread>

#include <atomic>

class KsXTransEngine;

// One worker of an X-Trans run: takes blocks from the engine's queue and
// demosaics them with its own copy of the transform (the Lab conversion
// keeps scratch rows in the transform). A failure of a block ends the
// worker and is handed to the engine; nothing leaves the thread.
class KsXTransWorkThread : public QThread
{
public:
    KsXTransWorkThread(KsXTransEngine* engine, const KsXYZTransform& transform);
    ~KsXTransWorkThread() override;

    // Ends the loop after the block in hand.
    void requestStop() { m_stop = true; }

protected:
    void run() override;

private:
    KsXTransEngine* m_engine;
    KsXYZTransform m_transform;
    std::atomic<bool> m_stop{false};
};
