#pragma once

#include "bridge/protocol/KsbTransArg.h"

#include <QExplicitlySharedDataPointer>

#include <cstdint>

namespace ksb {

// A block of bytes that a transaction carries whole: the base of the
// action settings, ICC profile, Exif and XMP blocks below, which differ
// only in their class. Explicitly shared: copies of a handle share one
// record.
class SvByteBlock : public TransArg
{
public:
    SvByteBlock();
    // byteCount = length; for a length above 0 a buffer of that many
    // bytes, copied from the source when one is given.
    explicit SvByteBlock(int32_t length, const void* source = nullptr);
    SvByteBlock(const SvByteBlock& other);
    SvByteBlock& operator=(const SvByteBlock& other);
    ~SvByteBlock() override;

    // Frees the data, then sets and fills it as the constructor does.
    void resize(int32_t length, const void* source = nullptr);
    // Frees the data and takes over the bytes from std::malloc; the
    // record frees them. Data may be null for a length of 0 or less.
    void adopt(int32_t length, uint8_t* data);

    int32_t byteCount() const;
    uint8_t* data() const;
    // True when byteCount is 0 and there is no data.
    bool isEmpty() const;

    bool sharesRecordWith(const SvByteBlock& other) const { return d == other.d; }

private:
    class Data;
    QExplicitlySharedDataPointer<Data> d;
};

// The program's settings for a Photoshop action (an XMP packet).
class SvControlSettings final : public SvByteBlock
{
public:
    using SvByteBlock::SvByteBlock;
};

class SvICCprofile final : public SvByteBlock
{
public:
    using SvByteBlock::SvByteBlock;
};

class SvExifData final : public SvByteBlock
{
public:
    using SvByteBlock::SvByteBlock;
};

class SvXmpData final : public SvByteBlock
{
public:
    using SvByteBlock::SvByteBlock;
};

} // namespace ksb
