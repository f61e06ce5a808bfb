/*
 * Keeps a rectangle of pixels and its malloc buffer in one reference-counted record, and works out
 * the bytes such a rectangle needs. The sizing constructor and allocate both obtain a buffer first
 * and then hand it to adopt, where the record takes ownership. No method detaches, so a change
 * through one handle, a replaced buffer included, shows in all its copies. Nothing here locks the
 * record, so use from several threads needs ordering from outside.
 */
#include "bridge/protocol/KsbPixmap.h"

#include "bridge/protocol/KsbFrameLimits.h"
#include "core/KsEx.h"

#include <QSharedData>

#include <cstdlib>
#include <new>

namespace ksb {

// The last handle to let go deletes the record, and the pixels go with it.
class Pixmap::Data : public QSharedData
{
public:
    Data() = default;
    // Two records holding the same buffer would both free it, so copying is ruled out.
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { std::free(buffer); }

    int32_t channelType = 0;
    uint8_t pyramidLev = 0;
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The size the block was made with, kept as the upper bound for setWidth and setHeight.
    uint32_t allocWidth = 0;
    uint32_t allocHeight = 0;
    uint8_t bitsPerChannel = 8;
    uint32_t bufSize = 0;
    uint8_t* buffer = nullptr;
};

namespace {

bool isPixelDepth(uint32_t bits)
{
    // Each accepted depth is a whole number of bytes, so the division by 8 in bytesFor leaves no
    // remainder.
    return bits == 8 || bits == 16 || bits == 32;
}

uint8_t* allocateBuffer(uint32_t size)
{
    // malloc(0) may return null, which would look like a failed allocation below.
    if (size == 0)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

} // namespace

Pixmap::Pixmap()
    : d(new Data)
{
}

Pixmap::Pixmap(uint8_t pyramidLev, int32_t channelType, uint8_t bitsPerChannel, uint32_t width, uint32_t height,
               int32_t left, int32_t top)
    : d(new Data)
{
    uint32_t size = 0;
    // When this test fails the fields are still recorded, without a buffer: a block of 0 x 50
    // keeps its height of 50, and isNull is false for it.
    if (width >= 1 && height >= 1 && isPixelDepth(bitsPerChannel)) {
        const uint64_t needed = bytesFor(bitsPerChannel, width, height);
        if (needed > KsbFrameLimits::MaxPixelBuffer) {
            throw KsEx(QStringLiteral("ksb::Pixmap: a block of %1 x %2 at %3 bits exceeds the limit of %4 bytes")
                           .arg(width)
                           .arg(height)
                           .arg(bitsPerChannel)
                           .arg(KsbFrameLimits::MaxPixelBuffer));
        }
        // The limit is 2^31 bytes, so the value fits in 32 bits.
        size = uint32_t(needed);
    }
    adopt(allocateBuffer(size), size, pyramidLev, channelType, bitsPerChannel, width, height, left, top);
}

// Defaulted here and not in the header because the handle needs the complete Data to count and
// delete it.
Pixmap::Pixmap(const Pixmap& other) = default;
Pixmap& Pixmap::operator=(const Pixmap& other) = default;
Pixmap::~Pixmap() = default;

uint64_t Pixmap::bytesFor(uint32_t bitsPerChannel, uint32_t width, uint32_t height)
{
    // One factor is widened before the product: 65536 x 65536 is 2^32, which would wrap to 0 in 32
    // bits.
    const uint64_t pixels = uint64_t(width) * height;
    // Any rectangle of more than 2^40 pixels is far beyond every limit;
    // stopping there keeps the product below 2^64.
    const uint64_t cap = uint64_t(1) << 40;
    return pixels > cap ? cap * 8 : pixels * bitsPerChannel / 8;
}

void Pixmap::checkBlock(uint32_t bitsPerChannel, uint32_t width, uint32_t height, uint64_t bufSize)
{
    if (!isPixelDepth(bitsPerChannel))
        ksbThrowFrameLimit(QStringLiteral("bitsPerChannel"), QString::number(bitsPerChannel), QStringLiteral("8, 16 or 32"));
    ksbCheckFrameLimit("bufSize", int64_t(bufSize), int64_t(KsbFrameLimits::MaxPixelBuffer));
    const uint64_t needed = bytesFor(bitsPerChannel, width, height);
    // A block of 100 x 100 at 16 bits needs 20000 bytes; a larger bufSize is accepted and kept as
    // given.
    if (needed > bufSize) {
        ksbThrowFrameLimit(QStringLiteral("the pixels of %1 x %2 at %3 bits").arg(width).arg(height).arg(bitsPerChannel),
                           QStringLiteral("%1 bytes").arg(needed), QStringLiteral("bufSize %1").arg(bufSize));
    }
}

void Pixmap::allocate(uint32_t bufSize, uint8_t pyramidLev, int32_t channelType, uint8_t bitsPerChannel,
                      uint32_t width, uint32_t height, int32_t left, int32_t top)
{
    checkBlock(bitsPerChannel, width, height, bufSize);
    // The new buffer is made while the arguments are evaluated, so a bad_alloc leaves before adopt
    // has freed the old one.
    adopt(allocateBuffer(bufSize), bufSize, pyramidLev, channelType, bitsPerChannel, width, height, left, top);
}

void Pixmap::adopt(uint8_t* buffer, uint32_t bufSize, uint8_t pyramidLev, int32_t channelType,
                   uint8_t bitsPerChannel, uint32_t width, uint32_t height, int32_t left, int32_t top)
{
    // Pointers taken earlier from buffer(), through whichever handle, dangle after this. The
    // incoming buffer must not be the one already held.
    std::free(d->buffer);
    d->buffer = buffer;
    d->bufSize = bufSize;
    d->pyramidLev = pyramidLev;
    d->channelType = channelType;
    d->bitsPerChannel = bitsPerChannel;
    d->width = d->allocWidth = width;
    d->height = d->allocHeight = height;
    d->left = left;
    d->top = top;
}

void Pixmap::setWidth(uint32_t width)
{
    // Compared with the width at creation, not the current one: a block made 256 wide and cut to
    // 100 can go back to 256, but 257 throws.
    if (width > d->allocWidth)
        throw KsEx("Invalid Pixmap width");
    d->width = width;
}

void Pixmap::setHeight(uint32_t height)
{
    if (height > d->allocHeight)
        throw KsEx("Invalid Pixmap height");
    d->height = height;
}

void Pixmap::setLeft(int32_t left) { d->left = left; }
void Pixmap::setTop(int32_t top) { d->top = top; }

bool Pixmap::isNull() const
{
    // Compares with the defaults in Data, so a changed default or a new field has to be followed
    // here.
    const Data& r = *d;
    return r.channelType == 0 && r.pyramidLev == 0 && r.left == 0 && r.top == 0 && r.width == 0 && r.height == 0
           && r.allocWidth == 0 && r.allocHeight == 0 && r.bufSize == 0 && r.bitsPerChannel == 8 && !r.buffer;
}

int32_t Pixmap::channelType() const { return d->channelType; }
uint8_t Pixmap::pyramidLev() const { return d->pyramidLev; }
int32_t Pixmap::left() const { return d->left; }
int32_t Pixmap::top() const { return d->top; }
uint32_t Pixmap::width() const { return d->width; }
uint32_t Pixmap::height() const { return d->height; }
uint32_t Pixmap::allocWidth() const { return d->allocWidth; }
uint32_t Pixmap::allocHeight() const { return d->allocHeight; }
uint8_t Pixmap::bitsPerChannel() const { return d->bitsPerChannel; }
uint32_t Pixmap::bufSize() const { return d->bufSize; }
uint8_t* Pixmap::buffer() const { return d->buffer; }

} // namespace ksb
