#pragma once

#include "io/KsByteStream.h"
#include "io/KsMemoryDevice.h"

// A byte stream over a memory buffer: its own growing buffer for building
// serialisations, or a caller's bytes read (and written) in place.
class KsMemoryStream : public KsByteStream
{
public:
    KsMemoryStream(void* bytes, uint32_t length);
    explicit KsMemoryStream(uint32_t capacity = 1024);
    ~KsMemoryStream() override;

    // The bytes written so far (pending output is sent first); size()
    // gives their count.
    uint8_t* data();
    // Starts again at offset 0 with the buffer kept. The stream's own
    // buffer must be idle (after size() or data()).
    void clear();
    // Reads the caller's bytes from their start.
    void setBuffer(void* bytes, uint32_t length);
    KsMemoryDevice* memoryDevice() { return &m_memory; }

private:
    KsMemoryDevice m_memory;
};
