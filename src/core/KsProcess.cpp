/*
 * Launches a child program and ends it, first by request and then by force. Failures leave as
 * exceptions that point at this object; the destructor goes through stop as well and swallows
 * them.
 */
#include "core/KsProcess.h"

#include "core/KsProcessEx.h"

#include <QCoreApplication>

KsProcess::KsProcess(const QString& name, const QString& program, const QStringList& arguments)
    : m_name(name)
    , m_program(program)
    , m_arguments(arguments)
{
}

KsProcess::~KsProcess()
{
    // An exception leaving a destructor would end the whole program.
    try {
        stop(30000);
    } catch (const KsEx&) {
        // Already killed or beyond help; the process object goes anyway.
    }
}

bool KsProcess::start(int timeoutMs)
{
    // A process that is still starting counts as well and is not waited for.
    if (m_process.state() != QProcess::NotRunning)
        return true;
    m_process.start(m_program, m_arguments, QIODevice::ReadWrite);
    if (m_process.waitForStarted(timeoutMs))
        return true;
    throw KsProcessEx(this);
}

// The time-out applies to each of the two waits, so stop(30000) can take up to a minute.
int KsProcess::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return 0;
    m_process.terminate();
    if (m_process.waitForFinished(timeoutMs))
        return m_process.exitCode();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(timeoutMs);
        const QString text = QCoreApplication::translate(
            "KsProcessEx", "%1 process did not terminate and was forcefully closed.");
        throw KsProcessEx(this, KsProcessEx::ForcedClose, text.arg(m_name));
    }
    throw KsProcessEx(this);
}
