/*
 * Starts a worker thread for the body and polls for its end in waits of up to 5 ms, handling
 * events and progress between them. The body's exception is carried over to the caller and thrown
 * again after the join.
 */
#include "bridge/jobs/KsRunBeside.h"

#include "core/KsStatus.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

void ksRunBeside(const std::function<void(std::atomic<int>&)>& body, KsStatus* status)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::exception_ptr failure;
    std::atomic<int> progress{-1};
    std::thread worker([&] {
        try {
            body(progress);
        } catch (...) {
            // An exception that left the thread's function would terminate the program.
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            finished = true;
        }
        changed.notify_all();
    });
    const QCoreApplication* application = QCoreApplication::instance();
    const bool events = application && QThread::currentThread() == application->thread();
    int shown = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(mutex);
            // The predicate is tested before waiting, so a body that ended earlier is not missed.
            if (changed.wait_for(guard, std::chrono::milliseconds(5), [&] { return finished; }))
                break;
        }
        if (events)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const int value = progress.load();
        // Progress is shown only when it changes: stored values of -1, 10, 10, 20 give two calls,
        // for 10 and 20.
        if (status && value >= 0 && value != shown) {
            status->showProgress(value, QString());
            shown = value;
        }
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
