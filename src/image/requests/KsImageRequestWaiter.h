#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"
#include "core/KsRefPtr.h"
#include "image/requests/KsImageRequestBody.h"

#include <QString>

// The waiting side of one image request that a service runs on its own
// queue for a caller on the GUI thread: the highest percentage reported,
// whether the request delivered its result, and why it ended without. The
// reports arrive on pool threads; progress is called by the waiter. All of
// it changes under one lock, which the waiter releases while it waits.
class KsImageRequestWaiter
{
public:
    KsImageRequestWaiter();
    ~KsImageRequestWaiter();
    KsImageRequestWaiter(const KsImageRequestWaiter&) = delete;
    KsImageRequestWaiter& operator=(const KsImageRequestWaiter&) = delete;

    // A new request: percent 0, not finished, no failure.
    void begin(KsImageRequestBody* request);
    // From the pool threads; reports of another request are ignored.
    void report(int percent, const KsWorkRequestBody* request);
    void finish(const KsWorkRequestBody* request);
    // The first message is kept.
    void fail(const QString& message);

    // The highest percentage reported so far, after waiting at most
    // timeoutMs for a new report; -1 once the request has ended, whether it
    // finished, failed or was cancelled (and without a request).
    int progress(int timeoutMs);

    // How long the services' progress waits for a report: the GUI thread
    // that loops on it handles its events in between, so this bounds how
    // long the window waits during a render. Whole-image passes report
    // nothing for seconds.
    static constexpr int kProgressWaitMs = 10;
    // True when the request delivered its result.
    bool hasFinished();
    // Why the request ended without a result: the exception's message, or
    // that it was cancelled; empty while it runs and after it finished.
    QString failureMessage();

private:
    bool ended() const;

    KsCriticalSection m_lock;
    KsFlagCondition m_progressCondition;
    KsRefPtr<KsImageRequestBody> m_request;
    int m_percent = 0;
    bool m_finished = false;
    QString m_failure;
};
