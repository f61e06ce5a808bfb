/*
 * Turns a QProcess failure into an exception with a translated message. The one-argument
 * constructor reads error, name and state from the process and gets its text from messageFor; the
 * other takes error and text from the caller and reads only the state. Error and state are kept as
 * numbers, while the process stays a bare pointer, to be used only while that object lives.
 */
#include "core/KsProcessEx.h"

#include "core/KsProcess.h"

#include <QCoreApplication>

namespace {

int stateOf(KsProcess* process)
{
    return process ? int(process->state()) : int(QProcess::NotRunning);
}

int errorOf(KsProcess* process)
{
    return process ? int(process->process()->error()) : int(QProcess::UnknownError);
}

QString nameOf(KsProcess* process)
{
    return process ? process->name() : QString();
}

} // namespace

// The base class is built before m_error, so the message has to call errorOf itself.
KsProcessEx::KsProcessEx(KsProcess* process)
    : KsEx(messageFor(errorOf(process), nameOf(process)))
    , m_process(process)
    , m_error(errorOf(process))
    , m_state(stateOf(process))
{
}

KsProcessEx::KsProcessEx(KsProcess* process, int error, const QString& message)
    : KsEx(message)
    , m_process(process)
    , m_error(error)
    , m_state(stateOf(process))
{
}

QString KsProcessEx::messageFor(int error, const QString& name)
{
    const char* text = nullptr;
    switch (error) {
    case QProcess::FailedToStart: text = QT_TRANSLATE_NOOP("KsProcessEx", "%1 process failed to start."); break;
    case QProcess::Crashed: text = QT_TRANSLATE_NOOP("KsProcessEx", "%1 process crashed."); break;
    case QProcess::Timedout: text = QT_TRANSLATE_NOOP("KsProcessEx", "%1 process operation timed out."); break;
    case QProcess::ReadError: text = QT_TRANSLATE_NOOP("KsProcessEx", "%1 process read error."); break;
    case QProcess::WriteError: text = QT_TRANSLATE_NOOP("KsProcessEx", "%1 process write error."); break;
    case QProcess::UnknownError: text = QT_TRANSLATE_NOOP("KsProcessEx", "Unknown %1 process error."); break;
    // ForcedClose (6) has no case and would land here, so KsProcess::stop passes its own text.
    default: text = QT_TRANSLATE_NOOP("KsProcessEx", "Unknown %1 process error type."); break;
    }
    return QCoreApplication::translate("KsProcessEx", text).arg(name);
}
