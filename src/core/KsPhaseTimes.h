#pragma once

#include <QString>

#include <vector>

// Seconds spent in named phases of the work, for a report of where a
// render's time goes: the stages' tile computations (processor time of
// the threads that ran them, summed, so that a thread waiting for another
// one's tile costs nothing) and the whole-image analyses (wall time of the
// thread that runs each, its helpers' work and its waits included). Off
// until switched on: a scope then costs four clock readings and a short
// lock.
//
// A phase's own time leaves out the phases timed inside it on the same
// thread, so that a stage whose tile starts an analysis, or reads its
// source, is not charged for them.
class KsPhaseTimes
{
public:
    enum Kind
    {
        Stage,
        Analysis
    };

    struct Entry
    {
        QString name;
        Kind kind = Stage;
        double seconds = 0.0;
        int count = 0;
    };

    // One timed phase on the calling thread, from construction to
    // destruction.
    class Scope
    {
    public:
        Scope(const QString& name, Kind kind);
        // For a name known only once the phase is known to be timed.
        template <class NameOf>
        Scope(Kind kind, NameOf nameOf) : m_kind(kind)
        {
            if (isEnabled())
                start(nameOf());
        }
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        void start(const QString& name);

        QString m_name;
        Kind m_kind;
        bool m_timed = false;
        long long m_start = 0;
        long long m_startCpu = 0;
        long long m_inner = 0;
        long long m_innerCpu = 0;
        Scope* m_outer = nullptr;
    };

    static void setEnabled(bool on);
    static bool isEnabled();
    // The phases timed so far, in the order of their first end.
    static std::vector<Entry> entries();
    static void clear();
};
