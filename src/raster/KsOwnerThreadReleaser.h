#pragma once

#include <QObject>

#include <mutex>
#include <vector>

class KsRefCountBase;
class QThread;

// Drops the last reference of a counted object on the thread it lives on:
// one releaser per such thread. The objects wait in a list under a plain
// mutex, and a queued call by name without arguments tells the owner's
// thread to drain it: every hand-over of our data between the threads
// goes through that mutex, which the thread checker sees (Qt's own event
// queue lock it does not).
class KsOwnerThreadReleaser : public QObject
{
    Q_OBJECT

public:
    // The releaser of the thread, made on first use; never deleted, as the
    // events posted to it may outlive any owner. Owners make theirs when
    // they are constructed, on their own thread, so that a pool thread only
    // finds it.
    static KsOwnerThreadReleaser* forThread(QThread* thread);

    // Called on any thread: the object's last reference is dropped on the
    // releaser's thread.
    void post(const KsRefCountBase* object);

public slots:
    // Drops the references of every object posted so far.
    void drain();

private:
    std::mutex m_mutex;
    std::vector<const KsRefCountBase*> m_pending;
};
