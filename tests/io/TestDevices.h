#pragma once

#include "io/KsStreamDevice.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

// A device over a byte array that counts its calls, can deliver a few
// bytes per read (as a socket does), can refuse writes (as a full disk
// does) and cannot tell how much is left (as a socket cannot).
class ScriptedDevice : public KsStreamDevice
{
public:
    explicit ScriptedDevice(QByteArray bytes = QByteArray()) : data(std::move(bytes)) {}

    void close() override { ++closes; }
    uint32_t writeAtMost(const void* bytes, uint32_t length) override
    {
        ++writes;
        if (failWrites)
            return 0;
        const int end = int(position + length);
        if (end > data.size())
            data.resize(end);
        std::memcpy(data.data() + position, bytes, length);
        position += length;
        return length;
    }
    uint32_t readAtMost(void* destination, uint32_t maximum) override
    {
        ++reads;
        const uint32_t left = position < uint32_t(data.size()) ? uint32_t(data.size()) - position : 0;
        const uint32_t n = std::min({maximum, left, chunk});
        std::memcpy(destination, data.constData() + position, n);
        position += n;
        return n;
    }
    void seek(int64_t to) override { ++seeks; position = uint32_t(to); }
    int64_t tell() override { return position; }
    void flush() override { ++flushes; }

    QByteArray data;
    uint32_t position = 0;
    uint32_t chunk = 0xFFFFFFFFu;
    bool failWrites = false;
    int closes = 0, writes = 0, reads = 0, seeks = 0, flushes = 0;
};
