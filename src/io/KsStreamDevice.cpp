/*
 * Builds whole transfers out of the partial ones a device offers, by calling writeAtMost or
 * readAtMost until the length is used up or the device returns 0.
 */
#include "io/KsStreamDevice.h"

#include "core/KsEx.h"

#include <QCoreApplication>

KsStreamDevice::KsStreamDevice(QObject* parent)
    : QObject(parent)
{
}

KsStreamDevice::~KsStreamDevice() = default;

int64_t KsStreamDevice::bytesLeft()
{
    return -1;
}

void KsStreamDevice::writeAll(const void* bytes, uint32_t length)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const uint32_t n = writeAtMost(p, length);
        // A device that takes nothing would keep this loop running forever, so 0 counts as
        // failure.
        if (n == 0)
            throw KsEx(QCoreApplication::translate("QObject", "Unexpected end of output"));
        p += n;
        length -= n;
    }
}

// When the data ends early, the bytes already delivered stay in the destination and the exception
// does not tell how many there were.
void KsStreamDevice::readAll(void* destination, uint32_t length)
{
    auto* p = static_cast<uint8_t*>(destination);
    while (length > 0) {
        const uint32_t n = readAtMost(p, length);
        if (n == 0)
            throw KsEx(QCoreApplication::translate("QObject", "Unexpected end of input"));
        p += n;
        length -= n;
    }
}

// Here an early end is no error: asked for 10 bytes from a device that delivers 4, 3 and then 0,
// it returns 7.
uint32_t KsStreamDevice::readUpTo(void* destination, uint32_t length)
{
    auto* p = static_cast<uint8_t*>(destination);
    uint32_t total = 0;
    while (total < length) {
        const uint32_t n = readAtMost(p + total, length - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}
