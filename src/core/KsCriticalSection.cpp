/*
 * Forwards to a platform section held by pointer.
 */
#include "core/KsCriticalSection.h"

#include "platform/KsOsCriticalSection.h"

KsCriticalSection::KsCriticalSection()
    : m_section(std::make_unique<KsOsCriticalSection>())
{
}

// Defined here because unique_ptr needs the complete KsOsCriticalSection to delete it.
KsCriticalSection::~KsCriticalSection() = default;

void KsCriticalSection::enter()
{
    m_section->enter();
}

void KsCriticalSection::leave()
{
    m_section->leave();
}
