/*
 * Re-emits status calls as signals, while cancel runs the other way and sets the flag the worker
 * polls.
 */
#include "core/KsStatusWatcher.h"

KsStatusWatcher::KsStatusWatcher(QObject* parent)
    : QObject(parent)
{
}

void KsStatusWatcher::begin(int min, int max, bool can_cancel)
{
    // Cleared before the signal, so a cancel from a directly connected receiver is kept.
    cancelled = false;
    emit onBegin(min, max, can_cancel);
}

void KsStatusWatcher::setRange(int min, int max)
{
    emit onSetRange(min, max);
}

void KsStatusWatcher::showMessage(const QString& msg)
{
    emit onShowMessage(msg);
}

void KsStatusWatcher::showProgress(int val, const QString& msg)
{
    emit onShowProgress(val, msg);
}

void KsStatusWatcher::end()
{
    emit onEnd();
}

void KsStatusWatcher::cancel()
{
    cancelled = true;
}
