#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one auxiliary program as a child process with time-outs. Every
// failure of start and stop is thrown as a KsProcessEx. The program and
// its arguments are kept apart, so no argument is ever split or parsed.
class KsProcess
{
public:
    KsProcess(const QString& name, const QString& program, const QStringList& arguments = QStringList());
    virtual ~KsProcess();

    KsProcess(const KsProcess&) = delete;
    KsProcess& operator=(const KsProcess&) = delete;

    QProcess::ProcessState state() const { return m_process.state(); }
    QString name() const { return m_name; }
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }

    // The child's channels, for talking to it once started.
    QProcess* process() { return &m_process; }

    // Starts the program when it is not running; true once it runs.
    bool start(int timeoutMs);
    // Stops a running program and returns its exit code; 0 when it was
    // not running.
    int stop(int timeoutMs);

private:
    QString m_name;
    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
};
