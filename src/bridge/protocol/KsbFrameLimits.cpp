/*
 * Holds lengths to fixed bounds and reads strings and byte blocks from a stream. A string's count
 * is checked before its one allocation, while a byte block grows step by step and leaves the limit
 * to its caller. Both report each new size to one process-wide hook before they read into it.
 */
#include "bridge/protocol/KsbFrameLimits.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<KsbFrameGrowthHook> g_growthHook{nullptr};

void reportGrowth(uint64_t bytes)
{
    // One load serves both the test and the call, so a hook cleared in between cannot lead to a
    // null call.
    if (KsbFrameGrowthHook hook = g_growthHook.load())
        hook(bytes);
}

} // namespace

void ksbThrowFrameLimit(const QString& field, const QString& value, const QString& limit)
{
    throw KsEx(QStringLiteral("Bridge frame: %1 of %2 exceeds the limit of %3").arg(field, value, limit));
}

void ksbCheckFrameLimit(const char* field, int64_t value, int64_t limit)
{
    if (value > limit)
        ksbThrowFrameLimit(QLatin1String(field), QString::number(value), QString::number(limit));
}

QString ksbReadFrameString(KsByteStream& stream)
{
    const uint32_t count = stream.getUInt32();
    if (count == 0)
        return QString();
    ksbCheckFrameLimit("string length", count, KsbFrameLimits::MaxStringBytes);
    reportGrowth(count);
    QByteArray bytes(int(count), Qt::Uninitialized);
    stream.read(bytes.data(), count);
    // The count includes the closing NUL, so a count of 4 gives three bytes of text.
    return QString::fromUtf8(bytes.constData(), int(count - 1));
}

uint8_t* ksbReadFrameBytes(KsByteStream& stream, uint64_t count)
{
    if (count == 0)
        return nullptr;
    uint8_t* buffer = nullptr;
    uint64_t have = 0;
    try {
        while (have < count) {
            // A count of 40 MiB is read as 16, 16 and 8 MiB.
            const uint64_t step = std::min<uint64_t>(count - have, KsbFrameLimits::GrowthStep);
            auto* grown = static_cast<uint8_t*>(std::realloc(buffer, size_t(have + step)));
            // A failed realloc leaves the old block allocated; buffer still points to it, so the
            // handler below frees it.
            if (!grown)
                throw std::bad_alloc();
            buffer = grown;
            reportGrowth(have + step);
            stream.read(buffer + have, uint32_t(step));
            have += step;
        }
    } catch (...) {
        std::free(buffer);
        throw;
    }
    return buffer;
}

void ksbSetFrameGrowthHook(KsbFrameGrowthHook hook)
{
    g_growthHook.store(hook);
}
