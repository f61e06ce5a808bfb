/*
 * Implements a stream device over memory, with one position shared by reads and writes. A write
 * that reaches the capacity goes through reserve, which moves an owned buffer and refuses a shared
 * one, so a pointer from data() holds only until the next growth.
 */
#include "io/KsMemoryDevice.h"

#include "core/KsEx.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t MaxCapacity = 0x80000000u;

} // namespace

KsMemoryDevice::KsMemoryDevice(uint32_t capacity)
    : m_data(new uint8_t[capacity])
    , m_capacity(capacity)
{
}

KsMemoryDevice::KsMemoryDevice(void* bytes, uint32_t length)
    : m_shared(true)
    , m_data(static_cast<uint8_t*>(bytes))
    , m_size(length)
    , m_capacity(length)
{
}

KsMemoryDevice::~KsMemoryDevice()
{
    freeOwned();
}

void KsMemoryDevice::freeOwned()
{
    if (!m_shared)
        delete[] m_data;
    m_data = nullptr;
}

void KsMemoryDevice::setBuffer(void* bytes, uint32_t length)
{
    // Must run while m_shared still describes the old buffer; setting the flag first would leak an
    // owned one.
    close();
    m_shared = true;
    m_data = static_cast<uint8_t*>(bytes);
    m_size = m_capacity = length;
    m_position = 0;
}

void KsMemoryDevice::close()
{
    freeOwned();
    m_size = m_capacity = m_position = 0;
}

uint32_t KsMemoryDevice::writeAtMost(const void* bytes, uint32_t length)
{
    // Summed in 64 bits: position 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
    // look as if it fitted. Ends of 2 GiB or more are passed on as 0xFFFFFFFF, which reserve
    // rejects.
    const uint64_t end = uint64_t(m_position) + length;
    if (end >= m_capacity)
        reserve(end >= MaxCapacity ? 0xFFFFFFFFu : static_cast<uint32_t>(end));
    // A write past the end leaves a gap; it reads as zeros, not stale heap.
    if (m_position > m_size)
        std::memset(m_data + m_size, 0, m_position - m_size);
    std::memcpy(m_data + m_position, bytes, length);
    m_position += length;
    m_size = std::max(m_size, m_position);
    return length;
}

uint32_t KsMemoryDevice::readAtMost(void* destination, uint32_t maximum)
{
    // A seek may have gone past the end; the unsigned subtraction below would then wrap to a huge
    // count.
    if (m_position >= m_size)
        return 0;
    const uint32_t n = std::min(maximum, m_size - m_position);
    std::memcpy(destination, m_data + m_position, n);
    m_position += n;
    return n;
}

void KsMemoryDevice::seek(int64_t position)
{
    m_position = static_cast<uint32_t>(position);
}

int64_t KsMemoryDevice::tell()
{
    return m_position;
}

void KsMemoryDevice::flush()
{
}

int64_t KsMemoryDevice::bytesLeft()
{
    return m_position < m_size ? m_size - m_position : 0;
}

void KsMemoryDevice::clear()
{
    m_size = 0;
    m_position = 0;
}

void KsMemoryDevice::reserve(uint32_t n)
{
    if (m_shared)
        throw KsEx(tr("KsMemoryDevice: Attempt to resize shared buffer"));
    // Doubles until the capacity is strictly above n: 1000 gives 1024, but 1024 gives 2048.
    uint64_t capacity = 1024;
    while (capacity <= n)
        capacity *= 2;
    if (capacity > MaxCapacity)
        throw KsEx(tr("KsMemoryDevice: Buffer would reach 2 GiB"));
    // Allocated before the old buffer is freed, so a failed allocation leaves the contents intact.
    auto* grown = new uint8_t[capacity];
    if (m_size > 0)
        std::memcpy(grown, m_data, m_size);
    delete[] m_data;
    m_data = grown;
    m_capacity = static_cast<uint32_t>(capacity);
}
