#pragma once

#include <QObject>

#include <mutex>
#include <vector>

class KsRefCountBase;
class QEvent;
class QThread;

// Drops the last reference of a counted object on the thread it lives on:
// one releaser per such thread. The objects wait in a list under a plain
// mutex, and a posted event tells the owner's thread to drain it. That
// event is made by the owner's thread (the spare left by the last drain)
// and handed to the posting thread under the mutex, so nothing a posting
// thread writes is read on the owner's thread except through that mutex,
// which the thread checker sees (Qt's own event queue lock it does not,
// nor the call events a queued call would make on the posting thread).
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

    // Drops the references of every object posted so far (owner's thread).
    void drain();

    bool event(QEvent* event) override;

private:
    KsOwnerThreadReleaser();

    std::mutex m_mutex;
    std::vector<const KsRefCountBase*> m_pending;
    // The event the next post sends; absent while one is on its way.
    QEvent* m_spare = nullptr;
};
