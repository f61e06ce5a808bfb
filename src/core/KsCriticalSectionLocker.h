#pragma once

class KsCriticalSection;

// Holds a critical section for a scope; can leave it early and take
// another (flag conditions re-take their lock this way after waiting).
class KsCriticalSectionLocker
{
public:
    explicit KsCriticalSectionLocker(KsCriticalSection* section);
    explicit KsCriticalSectionLocker(KsCriticalSection& section) : KsCriticalSectionLocker(&section) {}
    ~KsCriticalSectionLocker();
    KsCriticalSectionLocker(const KsCriticalSectionLocker&) = delete;
    KsCriticalSectionLocker& operator=(const KsCriticalSectionLocker&) = delete;

    void unlock();
    void relock(KsCriticalSection* section);
    bool isLocked() const { return m_section != nullptr; }

private:
    KsCriticalSection* m_section = nullptr;
};
