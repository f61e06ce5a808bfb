#pragma once

#include <cstdint>

class KsByteStream;

// Remembers a stream's position and seeks back to it once, on restore or
// at the latest when destroyed. Used around look-ahead reads.
class KsStreamPositionSaver
{
public:
    explicit KsStreamPositionSaver(KsByteStream& stream);
    ~KsStreamPositionSaver();

    KsStreamPositionSaver(const KsStreamPositionSaver&) = delete;
    KsStreamPositionSaver& operator=(const KsStreamPositionSaver&) = delete;

    void restore();

private:
    KsByteStream& m_stream;
    int64_t m_position;   // -1: nothing left to restore
};
