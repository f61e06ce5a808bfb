/*
 * Tells the GUI thread apart by comparing Qt thread objects; without an application object no
 * thread counts as it.
 */
#include "core/KsThreadIdentity.h"

#include <QCoreApplication>
#include <QThread>

void ksSetThreadName(const char* name, int threadId)
{
    (void)name;
    (void)threadId;
}

bool ksIsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
