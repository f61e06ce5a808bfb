/*
 * Carries the progress and outcome of one request from pool threads to a waiting caller. begin
 * names the request, and report and finish are matched against it by address. An accepted report,
 * a finish or a failure sets the flag that progress waits for and then clears. The end shows in
 * m_finished, in m_failure or in the request's own Cancelled state.
 */
#include "image/requests/KsImageRequestWaiter.h"

#include "core/KsCriticalSectionLocker.h"

#include <QCoreApplication>

#include <algorithm>

KsImageRequestWaiter::KsImageRequestWaiter()
{
    m_progressCondition.reset(&m_lock, true, false);
}

KsImageRequestWaiter::~KsImageRequestWaiter() = default;

void KsImageRequestWaiter::begin(KsImageRequestBody* request)
{
    KsCriticalSectionLocker locker(m_lock);
    m_request = request;
    m_percent = 0;
    m_finished = false;
    m_failure.clear();
    m_progressCondition.set(false, locker);
}

void KsImageRequestWaiter::report(int percent, const KsWorkRequestBody* request)
{
    KsCriticalSectionLocker locker(m_lock);
    if (request != m_request.get())
        return;
    // Percentages from several threads can arrive out of order; after 40, a late 37 leaves 40.
    m_percent = std::max(m_percent, percent);
    m_progressCondition.set(true, locker);
}

void KsImageRequestWaiter::finish(const KsWorkRequestBody* request)
{
    KsCriticalSectionLocker locker(m_lock);
    if (request != m_request.get())
        return;
    m_finished = true;
    m_progressCondition.set(true, locker);
}

void KsImageRequestWaiter::fail(const QString& message)
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_failure.isEmpty())
        m_failure = message;
    m_progressCondition.set(true, locker);
}

bool KsImageRequestWaiter::ended() const
{
    // Called with m_lock held. Cancellation is read from the request's state and does not itself
    // set the flag, so progress may sit out its timeout before noticing it.
    return m_finished || !m_failure.isEmpty() || !m_request
        || m_request->state() == KsImageRequestBody::Cancelled;
}

int KsImageRequestWaiter::progress(int timeoutMs)
{
    KsCriticalSectionLocker locker(m_lock);
    if (ended())
        return -1;
    m_progressCondition.waitFor(true, locker, timeoutMs);
    m_progressCondition.set(false, locker);
    // Asked again because the request may have ended during the wait.
    return ended() ? -1 : m_percent;
}

bool KsImageRequestWaiter::hasFinished()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_finished;
}

QString KsImageRequestWaiter::failureMessage()
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_finished || !m_request)
        return QString();
    if (!m_failure.isEmpty())
        return m_failure;
    if (m_request->state() == KsImageRequestBody::Cancelled)
        return QCoreApplication::translate("KsImageRequestWaiter", "The request was cancelled.");
    return QString();
}
