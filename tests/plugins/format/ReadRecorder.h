#pragma once

#include "plugins/host/KshFormatRecord.h"
#include "plugins/host/TestHost.h"

#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <vector>

// What the host's advanceState saw of one chunk.
struct SeenChunk
{
    KshRect32 rect;
    int16_t loPlane;
    int16_t hiPlane;
    int32_t colBytes;
    int32_t rowBytes;
    bool withData;
};

// The host's side of a read: takes the place of the test host's
// advanceState in the format record and copies every chunk it is given
// into a document of three planes of the record's image size and depth,
// as the host builds the opened document. It answers the error set for
// the chunk of the given number (from 1), else 0.
class ReadRecorder
{
public:
    explicit ReadRecorder(TestHost& host);
    ~ReadRecorder();

    void failFromChunk(int number, int16_t error);
    std::vector<SeenChunk> chunks();
    // The bytes of one plane (0 to 2), row after row.
    QByteArray plane(int index);

    int16_t advance();

private:
    TestHost& m_host;
    std::mutex m_mutex;
    std::vector<SeenChunk> m_chunks;
    QByteArray m_planes[3];
    int m_failFrom = 0;
    int16_t m_error = 0;
};

