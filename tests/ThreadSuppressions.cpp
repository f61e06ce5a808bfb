// Qt's mutexes are futexes, which the thread checker does not see. A QThread
// that ends before its owner waits for it wakes its "done" condition while
// it holds such a mutex, and the owner's wait then finds the thread finished
// under that same mutex, so the order is real; the checker sees neither and
// reports the condition's destruction as a race with the thread's last wake.
// The tile writer, the bridge's accept thread and its connection threads
// are the QThreads that are destroyed right after such a wait. Qt's own
// library keeps no frame pointers, so the frame of the destroying class is
// often lost from the report and the condition's destructor is all that
// shows; that entry covers the same order.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:KsTileWriter::~KsTileWriter\n"
           "race:KsBridgeTcpCop::~KsBridgeTcpCop\n"
           "race:KsBridgeTcpServerThread::~KsBridgeTcpServerThread\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
