// Qt's mutexes are futexes, which the thread checker does not see. A QThread
// that ends before its owner waits for it wakes its "done" condition while
// it holds such a mutex, and the owner's wait then finds the thread finished
// under that same mutex, so the order is real; the checker sees neither and
// reports the condition's destruction as a race with the thread's last wake.
// The tile writer, the bridge's accept thread (also in its HostLink form),
// the server's connection threads and the plug-ins' client threads are the
// QThreads that are destroyed right after such a wait; each entry names the
// destructor that runs the QThread's teardown. Qt's library is not
// instrumented, so a report names the frame that called into it: the
// destructor's own frame shows when the object is deleted through its
// deleting destructor, which calls it, and not when a caller's frame
// destroys an object it holds by value. The tests therefore hold these
// objects on the heap where their threads can end on their own.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:KsTileWriter::~KsTileWriter\n"
           // A queued signal's arguments are copied into an event by the
           // sending thread and read by the receiving thread's slot object
           // once Qt's event queue has handed the event over, under that
           // queue's mutex, another futex the checker does not see. Only a
           // report whose racing access is the slot object's own reading of
           // the arguments is left out, not one inside the slot it calls.
           "race_top:QtPrivate::QSlotObject<\n"
           "race_top:QtPrivate::QFunctorSlotObject<\n"
           // Qt's event queue is a list under such a mutex too: a post
           // from a connection's thread that grows the receiving thread's
           // list, and that thread's later compaction of it, are ordered
           // by the mutex alone. The task that makes the one post a
           // connection's thread makes (through postSessionStarted, which
           // the compiler folds into it) is named, so that the session's
           // own work stays checked.
           "race:HostLinkServer::createServer(KsBridgeTcpServerBase*)::<lambda()>\n"
           // The accept thread's announcement of a kept connection is a
           // queued signal: its event is made on that thread and deleted
           // by the receiver's once delivered, again under Qt's queue.
           "race:KsBridgeTcpCop::keepConnection\n"
           "race:KsBridgeTcpCop::~KsBridgeTcpCop\n"
           "race:HostLinkServer::~HostLinkServer\n"
           "race:KsBridgeTcpServerThread::~KsBridgeTcpServerThread\n"
           "race:KsBridgeTcpClientThread::~KsBridgeTcpClientThread\n";
}
