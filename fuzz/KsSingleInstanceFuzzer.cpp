// Fuzz entry for the single-instance hand-off record, which any process of
// the user can write: the bytes are the shared record as another process
// left it (zero-filled to its size), which the running copy reads on its
// tick. Then a second copy hands over arguments, which the running copy
// must get back exactly, whatever the record held before.
#include "core/KsLockFile.h"
#include "core/KsMessageLog.h"
#include "core/KsSingleInstance.h"

#include <QFile>
#include <QSharedMemory>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The running copy, and the record as another process attaches it.
struct HandOff
{
    QString identifier = QStringLiteral("sorvane-fuzz-handoff-%1").arg(::getpid());
    KsSingleInstance running{identifier};
    QSharedMemory other{KsSingleInstance::recordKey(identifier)};
    bool ready = running.acquire() && other.attach() && other.size() >= KsSingleInstance::kRecordSize;

    ~HandOff()
    {
        QFile::remove(KsLockFile::runtimePath(identifier + QStringLiteral(".lock")));
        QFile::remove(KsLockFile::runtimePath(identifier + QStringLiteral(".mutex")));
    }
};

HandOff& handOff()
{
    static HandOff h;
    return h;
}

// The bytes as the whole record, zero-filled to its size.
void writeRecord(HandOff& h, const uint8_t* data, size_t size)
{
    auto* record = static_cast<char*>(h.other.data());
    std::memset(record, 0, KsSingleInstance::kRecordSize);
    if (size > 0)
        std::memcpy(record, data, std::min<size_t>(size, KsSingleInstance::kRecordSize));
}

int forwardTwo(HandOff& h)
{
    char program[] = "Sorvane64";
    char photo[] = "/photos/IMG_0001.CR2";
    char second[] = "b c.jpg";
    char* argv[] = {program, photo, second, nullptr};
    return h.running.forwardArguments(3, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HandOff& h = handOff();
    if (!h.ready)
        std::abort();
    // The running copy's tick over the record as it was left.
    writeRecord(h, data, size);
    if (h.running.hasForwarded())
        h.running.takeForwarded();
    // Whatever the tick left, a later hand-off arrives exactly.
    if (forwardTwo(h) != 0
        || h.running.takeForwarded() != QStringList{QStringLiteral("/photos/IMG_0001.CR2"), QStringLiteral("b c.jpg")})
        std::abort();
    // A second copy appending to the record as it was left.
    writeRecord(h, data, size);
    forwardTwo(h);
    h.running.takeForwarded();
    KsMessageLog::clear();
    return 0;
}
