#pragma once

#include <functional>
#include <mutex>
#include <utility>

// The keeper of one library's defaults record: the values the library
// works from where the program's preferences decide, filled by the program
// at start-up (a library reads no settings store of its own), and the
// state the library keeps between sessions, which goes back to the program
// through the observer. Until the program fills it, the record holds the
// values of a program without stored preferences. Any thread.
template <typename Record>
class KsDefaultsRecord
{
public:
    using Observer = std::function<void(const Record& before, const Record& after)>;

    Record get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_record;
    }

    void set(const Record& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record = record;
    }

    // Changes the record and tells the observer, with the record before and
    // after the change (on the caller's thread, outside the record's lock).
    void update(const std::function<void(Record&)>& change)
    {
        Record before, after;
        Observer tell;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            before = m_record;
            change(m_record);
            after = m_record;
            tell = m_observer;
        }
        if (tell)
            tell(before, after);
    }

    void setObserver(Observer observer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_observer = std::move(observer);
    }

private:
    mutable std::mutex m_mutex;
    Record m_record;
    Observer m_observer;
};
