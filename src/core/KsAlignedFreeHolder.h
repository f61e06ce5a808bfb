#pragma once

#include "core/KsAlignedMemory.h"

// Scoped owner of one ksAlignedMalloc block, so that an exception frees
// scratch and row buffers.
class ksAlignedFreeHolder
{
public:
    explicit ksAlignedFreeHolder(void* block = nullptr) : m_block(block) {}
    ~ksAlignedFreeHolder()
    {
        if (m_block)
            ksAlignedFree(m_block);
    }
    ksAlignedFreeHolder(const ksAlignedFreeHolder&) = delete;
    ksAlignedFreeHolder& operator=(const ksAlignedFreeHolder&) = delete;

    void* get() const { return m_block; }
    // Frees the held block, if any, and holds the new one.
    void reset(void* block = nullptr)
    {
        if (m_block)
            ksAlignedFree(m_block);
        m_block = block;
    }
    // Gives the block up without freeing it.
    void* release()
    {
        void* block = m_block;
        m_block = nullptr;
        return block;
    }

private:
    void* m_block;
};
