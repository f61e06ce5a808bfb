#pragma once

#include <QObject>

class QThread;

// Drops the last reference of a counted object on the thread it lives on:
// one releaser per such thread, reached through a queued call by name, so
// that the hand-over between the threads is Qt's own event queue with no
// state of ours on either side.
class KsOwnerThreadReleaser : public QObject
{
    Q_OBJECT

public:
    // The releaser of the thread, made on first use; never deleted, as the
    // events posted to it may outlive any owner. Owners make theirs when
    // they are constructed, on their own thread, so that a pool thread only
    // finds it.
    static KsOwnerThreadReleaser* forThread(QThread* thread);

public slots:
    // The address of a KsRefCountBase whose reference is dropped here.
    void release(qulonglong object);
};
