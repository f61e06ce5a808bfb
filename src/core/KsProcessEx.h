#pragma once

#include "core/KsEx.h"

class KsProcess;

// A child-process failure: the process concerned (not owned), the kind of
// failure (QProcess's error code 0 to 5, or ForcedClose) and the process
// state when the exception was made.
class KsProcessEx : public KsEx
{
public:
    enum { ForcedClose = 6 };

    explicit KsProcessEx(KsProcess* process);
    KsProcessEx(KsProcess* process, int error, const QString& message);

    KsProcess* process() const { return m_process; }
    int error() const { return m_error; }
    int state() const { return m_state; }

    // The message for a failure kind, with the program's display name.
    static QString messageFor(int error, const QString& name);

private:
    KsProcess* m_process;
    int m_error;
    int m_state;
};
