// Qt's mutexes are futexes, which the thread checker does not see. A QThread
// that ends before its owner waits for it wakes its "done" condition while
// it holds such a mutex, and the owner's wait then finds the thread finished
// under that same mutex, so the order is real; the checker sees neither and
// reports the condition's destruction as a race with the thread's last wake.
// The tile writer is the QThread that is destroyed right after such a wait.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:KsTileWriter::~KsTileWriter\n";
}
