#pragma once

#include <QDateTime>

// One metadata value's facts: how trustworthy its source was (priority),
// whether it holds a value (state) and the date of the file it came from
// (stamp). Only state Set holds a value; the other states differ only for
// merging and for marking absent properties.
class KsItemBase
{
public:
    enum State { Set = 0, Cleared = 1, NeverSet = 2 };

    KsItemBase() = default;
    KsItemBase(const KsItemBase&) = default;
    KsItemBase& operator=(const KsItemBase&) = default;
    virtual ~KsItemBase();

    int priority() const { return m_priority; }
    void setPriority(int priority) { m_priority = priority; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    bool isSet() const { return m_state == Set; }
    QDateTime stamp() const { return m_stamp; }
    void setStamp(const QDateTime& stamp) { m_stamp = stamp; }

    void markClearedIfNeverSet();

    // Copies state, stamp and priority; the value types copy their value
    // too, and refuse (silently) an item of another type.
    virtual void copyFrom(const KsItemBase& other);

    // Takes the other item unless it was never set, or this one is set or
    // cleared and the other's stamp is older. Priorities play no part.
    void mergeFrom(const KsItemBase& other);

protected:
    int m_priority = 1;
    int m_state = NeverSet;
    QDateTime m_stamp;
};
