/*
 * Forwards calls to an optional status and ties begin and end to the scope's lifetime, so end also
 * runs on an early return or exception.
 */
#include "core/KsStatusScope.h"

#include "core/KsStatus.h"

KsStatusScope::KsStatusScope(KsStatus* status, int min, int max, bool can_cancel)
    : m_status(status)
{
    if (m_status)
        m_status->begin(min, max, can_cancel);
}

KsStatusScope::~KsStatusScope()
{
    if (m_status)
        m_status->end();
}

void KsStatusScope::showMessage(const QString& msg)
{
    if (m_status)
        m_status->showMessage(msg);
}

void KsStatusScope::showProgress(int val, const QString& msg)
{
    if (m_status)
        m_status->showProgress(val, msg);
}

bool KsStatusScope::isCancelled() const
{
    // A null status reads as not cancelled.
    return m_status && m_status->isCancelled();
}
