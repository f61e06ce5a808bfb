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
           // A queued signal's arguments are copied into an event by the
           // sending thread and read by the receiving thread's slot object
           // once Qt's event queue has handed the event over, under that
           // queue's mutex, another futex the checker does not see. Only a
           // report whose racing access is the slot object's own reading of
           // the arguments is left out, not one inside the slot it calls.
           "race_top:QtPrivate::QSlotObject<\n"
           "race_top:QtPrivate::QFunctorSlotObject<\n"
           "race:KsBridgeTcpCop::~KsBridgeTcpCop\n"
           "race:KsBridgeTcpServerThread::~KsBridgeTcpServerThread\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
