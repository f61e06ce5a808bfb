#pragma once

#include "io/KsByteStream.h"

class QFile;

// A byte stream over a whole file mapped into memory, or over a caller's
// byte range: no buffer and no device, every get and put works on the
// memory and seeks are pointer moves. The size never changes; puts
// overwrite in place. Gets and puts may alternate freely.
//
// Only regular files on local file systems are mapped: a mapped file that
// shrinks under the program would fault on access, and files on network
// or user-space file systems are the ones most likely to change by other
// hands. Other files stay closed here; ksOpenReadStream then reads them
// through a KsFileStream.
class KsMemoryMappedStream : public KsByteStream
{
public:
    KsMemoryMappedStream();
    KsMemoryMappedStream(const QString& path, bool readOnly);
    ~KsMemoryMappedStream() override;

    void setBuffer(void* bytes, uint32_t length);
    uint8_t* data() const { return m_buffer; }

    void attach(KsStreamDevice* device) override;
    void detach() override;
    void close() override;
    bool isClosed() override;
    bool atEnd() override;
    void seek(int64_t position) override;
    int64_t tell() override;
    void rewind() override;
    int64_t size() override;
    void flush(bool deviceFlush) override;

    uint8_t getUInt8() override;
    uint16_t getUInt16() override;
    uint32_t getUInt32() override;
    uint64_t getUInt64() override;
    float getFloat32() override;
    double getFloat64() override;
    void read(void* destination, uint32_t length) override;
    void getUInt16Array(uint16_t* destination, uint32_t count) override;
    void getUInt32Array(uint32_t* destination, uint32_t count) override;
    void getUInt64Array(uint64_t* destination, uint32_t count) override;
    void getFloat32Array(float* destination, uint32_t count) override;
    void getFloat64Array(double* destination, uint32_t count) override;

    void putUInt8(uint8_t value) override;
    void putUInt16(uint16_t value) override;
    void putUInt32(uint32_t value) override;
    void putUInt64(uint64_t value) override;
    void putFloat32(float value) override;
    void putFloat64(double value) override;
    void write(const void* bytes, uint32_t length) override;
    void putUInt16Array(const uint16_t* values, uint32_t count) override;
    void putUInt32Array(const uint32_t* values, uint32_t count) override;
    void putUInt64Array(const uint64_t* values, uint32_t count) override;
    void putFloat32Array(const float* values, uint32_t count) override;
    void putFloat64Array(const double* values, uint32_t count) override;

    uint32_t readAtMost(void* destination, uint32_t length) override;
    void writeDirect(const void* bytes, uint32_t length) override;

protected:
    int64_t bytesLeftToRead() override;
    QString sourceName() override;

private:
    void map(const QString& path, bool readOnly);
    const uint8_t* take(size_t length);
    uint8_t* room(size_t length);
    template <typename T> T getValue();
    template <typename T> void putValue(T value);

    QFile* m_file = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_cur = nullptr;
    bool m_writable = false;
};

// Opens a file for reading (and writing unless readOnly) as a mapped
// stream, or as a KsFileStream when the file cannot be mapped. The caller
// owns the result. Both start little-endian.
KsByteStream* ksOpenReadStream(const QString& path, bool readOnly);
