/*
 * Takes the host's part while a format plug-in delivers an image. The constructor puts a plain
 * function into the record's advanceState; that function finds the current recorder through a
 * mutex-guarded global and hands the call on. Each call is logged first and then either refused or
 * copied into the planes, which a test reads back afterwards.
 */
#include "ReadRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::mutex g_recorderMutex;
ReadRecorder* g_recorder = nullptr;

int16_t recordAdvance()
{
    // The lock is held for the whole chunk, so the destructor waits until a running copy has
    // ended.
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
    // The chunk is already logged, so the count includes it: with failFromChunk(2, e) the first
    // chunk answers 0, the second and later ones e, uncopied. A number of 0 turns this off.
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
        // The zero fill leaves places that no chunk covered at 0.
        if (target.size() != width * height * bytes)
            target = QByteArray(width * height * bytes, '\0');
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            std::memcpy(target.data() + (y * width + rc.left) * bytes,
                        static_cast<const char*>(r.data) + (y - rc.top) * r.rowBytes,
                        size_t((rc.right - rc.left) * bytes));
    }
    return 0;
}

