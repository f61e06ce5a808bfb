#pragma once

#include "FilterTestSupport.h"
#include "ReadRecorder.h"

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"
#include "plugins/host/KshFormatRecord.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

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
