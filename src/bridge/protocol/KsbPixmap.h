#pragma once

#include "bridge/protocol/KsbTransArg.h"

#include <QExplicitlySharedDataPointer>

#include <cstdint>

namespace ksb {

// A block of pixels of one channel at one pyramid level, with the buffer
// that holds them. Explicitly shared: copies of a handle share one record.
//
// The buffer is bitsPerChannel x width x height / 8 bytes, computed in
// 64 bits; a block beyond KsbFrameLimits::MaxPixelBuffer is refused with
// a KsEx before anything is allocated. setWidth and setHeight shrink the
// rectangle of a block made larger, keeping buffer and bufSize.
class Pixmap : public TransArg
{
public:
    Pixmap();
    // Makes the buffer when width and height are at least 1 and
    // bitsPerChannel is 8, 16 or 32; otherwise there is none (bufSize 0).
    Pixmap(uint8_t pyramidLev, int32_t channelType, uint8_t bitsPerChannel, uint32_t width, uint32_t height,
           int32_t left, int32_t top);
    Pixmap(const Pixmap& other);
    Pixmap& operator=(const Pixmap& other);
    ~Pixmap() override;

    // Frees the old buffer, sets every field and makes a buffer of bufSize
    // bytes (contents unset). A bufSize above the limit, or one smaller
    // than the rectangle needs, is refused and changes nothing.
    void allocate(uint32_t bufSize, uint8_t pyramidLev, int32_t channelType, uint8_t bitsPerChannel,
                  uint32_t width, uint32_t height, int32_t left, int32_t top);
    // As allocate, but takes over a buffer of bufSize bytes from
    // std::malloc instead of making one; the record frees it. The caller
    // has checked the block (checkBlock).
    void adopt(uint8_t* buffer, uint32_t bufSize, uint8_t pyramidLev, int32_t channelType, uint8_t bitsPerChannel,
               uint32_t width, uint32_t height, int32_t left, int32_t top);

    // The bytes a rectangle needs, saturated well above any limit.
    static uint64_t bytesFor(uint32_t bitsPerChannel, uint32_t width, uint32_t height);
    // Throws the frame-limit KsEx unless bitsPerChannel is 8, 16 or 32,
    // bufSize is within the limit and holds the rectangle.
    static void checkBlock(uint32_t bitsPerChannel, uint32_t width, uint32_t height, uint64_t bufSize);

    void setWidth(uint32_t width);
    void setHeight(uint32_t height);
    void setLeft(int32_t left);
    void setTop(int32_t top);

    bool isNull() const;

    int32_t channelType() const;
    uint8_t pyramidLev() const;
    int32_t left() const;
    int32_t top() const;
    uint32_t width() const;
    uint32_t height() const;
    uint32_t allocWidth() const;
    uint32_t allocHeight() const;
    uint8_t bitsPerChannel() const;
    uint32_t bufSize() const;
    uint8_t* buffer() const;

    bool sharesRecordWith(const Pixmap& other) const { return d == other.d; }

private:
    class Data;
    QExplicitlySharedDataPointer<Data> d;
};

} // namespace ksb
