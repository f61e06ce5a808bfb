#include "FormatTestSupport.h"

#include "bridge/protocol/KsbSettings.h"
#include "plugins/common/PsSuiteUser.h"

#include <algorithm>
#include <cstring>

namespace {

std::mutex g_recorderMutex;
ReadRecorder* g_recorder = nullptr;

int16_t recordAdvance()
{
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    return g_recorder ? g_recorder->advance() : int16_t(-1);
}

} // namespace

ReadRecorder::ReadRecorder(TestHost& host)
    : m_host(host)
{
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = this;
    host.formatRecord()->advanceState = recordAdvance;
}

ReadRecorder::~ReadRecorder()
{
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = nullptr;
}

void ReadRecorder::failFromChunk(int number, int16_t error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failFrom = number;
    m_error = error;
}

std::vector<SeenChunk> ReadRecorder::chunks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks;
}

QByteArray ReadRecorder::plane(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_planes[index];
}

int16_t ReadRecorder::advance()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const KshFormatRecord& r = *m_host.formatRecord();
    m_chunks.push_back(SeenChunk{r.theRect32, r.loPlane, r.hiPlane, r.colBytes, r.rowBytes, r.data != nullptr});
    if (m_failFrom > 0 && int(m_chunks.size()) >= m_failFrom)
        return m_error;
    const int32_t width = r.imageSize32.h;
    const int32_t height = r.imageSize32.v;
    const int32_t bytes = r.depth / 8;
    const KshRect32 rc = r.theRect32;
    if (!r.data || r.loPlane < 0 || r.hiPlane > 2 || rc.left < 0 || rc.top < 0 || rc.right > width
        || rc.bottom > height) {
        ADD_FAILURE() << "a chunk outside the document";
        return -1;
    }
    for (int plane = r.loPlane; plane <= r.hiPlane; ++plane) {
        QByteArray& target = m_planes[plane];
        if (target.size() != width * height * bytes)
            target = QByteArray(width * height * bytes, '\0');
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            std::memcpy(target.data() + (y * width + rc.left) * bytes,
                        static_cast<const char*>(r.data) + (y - rc.top) * r.rowBytes,
                        size_t((rc.right - rc.left) * bytes));
    }
    return 0;
}

uint16_t patternSample(int32_t channel, int32_t x, int32_t y)
{
    return uint16_t((channel * 20011 + x * 131 + y * 257) & 0xFFFF);
}

ksb::Pixmap patternBlock(int32_t channel, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t bits)
{
    ksb::Pixmap p(0, channel, uint8_t(bits), uint32_t(right - left), uint32_t(bottom - top), left, top);
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            const size_t i = size_t((y - top) * (right - left) + (x - left));
            const uint16_t v = patternSample(channel, x, y);
            if (bits == 16)
                std::memcpy(p.buffer() + 2 * i, &v, 2);
            else
                p.buffer()[i] = uint8_t(v);
        }
    }
    return p;
}

ksb::PsImageInfo developedInfo(uint32_t width, uint32_t height, int32_t bits)
{
    ksb::PsImageInfo info;
    info.setTotwidth(width);
    info.setTotheight(height);
    info.setHRes(240);
    info.setVRes(240);
    info.setPlanes(3);
    info.setBitsPerChannel(bits);
    info.setColorSpace(5);
    return info;
}

QString formatPluginPath()
{
    return QStringLiteral(KS_FORMAT_PLUGIN);
}

void FormatPluginTest::SetUp()
{
    setPsFormatPluginFileExtensions({QStringLiteral("cr2"), QStringLiteral("nef")});
}

void FormatPluginTest::TearDown()
{
    delete reinterpret_cast<PsSuiteUser*>(m_module.takeDataSlot());
}
