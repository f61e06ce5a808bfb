#pragma once

#include "io/KsStreamDevice.h"

// A byte buffer as a device: either owned and grown on demand, or the
// caller's buffer, read and written in place and never resized. Sizes and
// positions are 32-bit; a memory device holds less than 2 GiB.
class KsMemoryDevice : public KsStreamDevice
{
    Q_OBJECT

public:
    explicit KsMemoryDevice(uint32_t capacity);
    KsMemoryDevice(void* bytes, uint32_t length);
    ~KsMemoryDevice() override;

    void setBuffer(void* bytes, uint32_t length);

    void close() override;
    uint32_t writeAtMost(const void* bytes, uint32_t length) override;
    uint32_t readAtMost(void* destination, uint32_t maximum) override;
    void seek(int64_t position) override;
    int64_t tell() override;
    void flush() override;
    int64_t bytesLeft() override;

    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    uint8_t* data() const { return m_data; }
    void clear();
    void reserve(uint32_t n);

private:
    void freeOwned();

    bool m_shared = false;
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
};
