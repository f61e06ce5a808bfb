#pragma once

#include "FilterTestSupport.h"

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"
#include "plugins/host/KshFormatRecord.h"

#include <QByteArray>
#include <QString>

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

// A 16-bit block of one channel whose samples tell channel and place.
ksb::Pixmap patternBlock(int32_t channel, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t bits = 16);
uint16_t patternSample(int32_t channel, int32_t x, int32_t y);
// The description the main program sends for a developed image.
ksb::PsImageInfo developedInfo(uint32_t width, uint32_t height, int32_t bits = 16);

// The module under test, loaded by its path in the build tree, with the
// stored suffix list reset for each test.
QString formatPluginPath();

class FormatPluginTest : public BridgeServerTest
{
protected:
    void SetUp() override;
    // Frees the object that the module kept, through its own destructor.
    void TearDown() override;
    TestPluginModule m_module{formatPluginPath()};
};
