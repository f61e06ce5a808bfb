/*
 * Couples a byte stream with a memory device that it owns as a member.
 */
#include "io/KsMemoryStream.h"

#include "core/KsEx.h"

KsMemoryStream::KsMemoryStream(void* bytes, uint32_t length)
    : KsByteStream(true)
    , m_memory(bytes, length)
{
    // Attached here because the base class is constructed before m_memory exists.
    attach(&m_memory);
}

KsMemoryStream::KsMemoryStream(uint32_t capacity)
    : KsByteStream(true)
    , m_memory(capacity)
{
    attach(&m_memory);
}

KsMemoryStream::~KsMemoryStream()
{
    if (!m_device)
        return;
    try {
        // Sends pending output while m_memory still exists; an exception must not leave a
        // destructor.
        flush(false);
    } catch (const KsEx& e) {
        reportDestructorFailure(e.message());
    }
    // m_memory is destroyed before the base class, whose destructor must not find a dangling
    // device.
    m_device = nullptr;
}

uint8_t* KsMemoryStream::data()
{
    // Flushing may move the buffer, so the pointer is fetched afterwards.
    flush(false);
    return m_memory.data();
}

void KsMemoryStream::clear()
{
    m_memory.clear();
}

void KsMemoryStream::setBuffer(void* bytes, uint32_t length)
{
    m_memory.setBuffer(bytes, length);
}
