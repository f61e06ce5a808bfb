/*
 * Keeps a malloc buffer and its length in a reference-counted record, freed with its last handle.
 * Changes go to the record itself, so handles that share it see them, and pointers got earlier
 * from data() end with the old buffer.
 */
#include "bridge/protocol/KsbByteBlock.h"

#include <QSharedData>

#include <cstdlib>
#include <cstring>
#include <new>

namespace ksb {

class SvByteBlock::Data : public QSharedData
{
public:
    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { std::free(data); }

    int32_t byteCount = 0;
    uint8_t* data = nullptr;
};

SvByteBlock::SvByteBlock()
    : d(new Data)
{
}

SvByteBlock::SvByteBlock(int32_t length, const void* source)
    : d(new Data)
{
    resize(length, source);
}

SvByteBlock::SvByteBlock(const SvByteBlock& other) = default;
SvByteBlock& SvByteBlock::operator=(const SvByteBlock& other) = default;
SvByteBlock::~SvByteBlock() = default;

void SvByteBlock::resize(int32_t length, const void* source)
{
    uint8_t* bytes = nullptr;
    if (length > 0) {
        bytes = static_cast<uint8_t*>(std::malloc(size_t(length)));
        // Thrown before adopt, so a failed allocation leaves the old bytes and length in place.
        if (!bytes)
            throw std::bad_alloc();
        if (source)
            std::memcpy(bytes, source, size_t(length));
    }
    adopt(length, bytes);
}

void SvByteBlock::adopt(int32_t length, uint8_t* data)
{
    std::free(d->data);
    d->data = data;
    d->byteCount = length;
}

int32_t SvByteBlock::byteCount() const { return d->byteCount; }
uint8_t* SvByteBlock::data() const { return d->data; }

bool SvByteBlock::isEmpty() const
{
    // A negative length is stored as given: after resize(-1) there is no data, yet the block does
    // not count as empty.
    return d->byteCount == 0 && !d->data;
}

} // namespace ksb
