#pragma once

#include <QObject>

#include <cstdint>

// The byte device under a KsByteStream: a file, a memory buffer or a
// socket. Each of the six operations is the device's own; the three
// non-virtual helpers loop over them.
class KsStreamDevice : public QObject
{
    Q_OBJECT

public:
    explicit KsStreamDevice(QObject* parent = nullptr);
    ~KsStreamDevice() override;

    virtual void close() = 0;
    // Takes as many of the bytes as the device accepts at once.
    virtual uint32_t writeAtMost(const void* bytes, uint32_t length) = 0;
    // Delivers as many bytes as the device has at once; 0 means end of data.
    virtual uint32_t readAtMost(void* destination, uint32_t maximum) = 0;
    virtual void seek(int64_t position) = 0;
    virtual int64_t tell() = 0;
    virtual void flush() = 0;

    // Bytes that a reader can still get from the current position, or -1
    // when the device cannot tell (a socket). Streams check lengths read
    // from the data against it before they allocate.
    virtual int64_t bytesLeft();

    void writeAll(const void* bytes, uint32_t length);
    void readAll(void* destination, uint32_t length);
    uint32_t readUpTo(void* destination, uint32_t length);
};
