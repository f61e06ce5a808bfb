#pragma once

#include <memory>

class KsOsCriticalSection;

// The program's plain lock, re-entrant for the thread that holds it.
// Always taken through a KsCriticalSectionLocker.
class KsCriticalSection
{
public:
    KsCriticalSection();
    ~KsCriticalSection();
    KsCriticalSection(const KsCriticalSection&) = delete;
    KsCriticalSection& operator=(const KsCriticalSection&) = delete;

    void enter();
    void leave();

private:
    std::unique_ptr<KsOsCriticalSection> m_section;
};
