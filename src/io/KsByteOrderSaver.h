#pragma once

#include <cstdint>

class KsByteStream;

// Remembers a stream's byte order and sets it back when destroyed (or on
// restore), also when the code in between threw.
class KsByteOrderSaver
{
public:
    explicit KsByteOrderSaver(KsByteStream& stream);
    ~KsByteOrderSaver();

    KsByteOrderSaver(const KsByteOrderSaver&) = delete;
    KsByteOrderSaver& operator=(const KsByteOrderSaver&) = delete;

    void restore();

private:
    KsByteStream& m_stream;
    int32_t m_order;
};
