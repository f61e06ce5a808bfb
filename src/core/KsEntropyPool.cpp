#include "core/KsEntropyPool.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsCoreDefaults.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsHashStep.h"
#include "core/KsRandom.h"

#include <QDir>

#include <cstring>
#include <ctime>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Counts the digest refills of all pools, hashed in with each refill.
std::atomic<uint32_t> g_drawCounter{0};

uint32_t calendarSeconds()
{
    return uint32_t(std::time(nullptr));
}

uint64_t monotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void storeLittleEndian(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

KsEntropyPool* KsEntropyPool::instance()
{
    static KsEntropyPool* pool = [] {
        auto* created = new KsEntropyPool;
        KsCleanupRegistry::addObject(created);
        return created;
    }();
    return pool;
}

KsEntropyPool::KsEntropyPool()
    : m_lastTime(QTime::currentTime())
{
}

KsEntropyPool::~KsEntropyPool() = default;

void KsEntropyPool::mixWord(uint32_t value)
{
    load();
    KsCriticalSectionLocker locker(m_lock);
    const uint32_t i = m_index;
    uint32_t h = ksHashCombine(m_rotation, i);
    h = ksHashCombine(value, h);
    for (uint32_t offset : {128u - 31u, 59u, 31u, 9u, 7u, 0u})
        h = ksHashCombine(m_pool[(i + offset) % kPoolWords], h);
    m_pool[i] = h;
    m_index = (i + kPoolWords - 1) % kPoolWords;
    m_rotation = (m_rotation + (m_index == 0 ? 14u : 7u)) % 32u;
}

void KsEntropyPool::addBytes(const void* bytes, int length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (int i = 0; i < length; ++i)
        mixWord(p[i]);
}

void KsEntropyPool::addText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    addBytes(utf8.constData(), utf8.size());
}

// Seeding holds the lock, so a second thread waits until the pool is
// ready instead of drawing from a half-seeded one; the mixing inside
// re-enters the lock and finds seeding under way.
void KsEntropyPool::load()
{
    if (m_seeded.load(std::memory_order_acquire))
        return;
    KsCriticalSectionLocker locker(m_lock);
    if (m_seeding)
        return;
    m_seeding = true;

    uint32_t t = calendarSeconds();
    t ^= t << 11;
    uint32_t state[4];
    const KsCoreDefaults defaults = ksCoreDefaults();
    for (int k = 0; k < 4; ++k)
        state[k] = defaults.entropyState[k].value_or(t >> 7) ^ t;
    KsRandom random;
    random.setState(state[0], state[1], state[2], state[3]);
    for (uint32_t& word : m_pool)
        word = random.next();
    m_index = 0;
    mixEnvironment();
    m_seeded.store(true, std::memory_order_release);
}

// Facts of this machine and this moment; a source that cannot be read
// is skipped.
void KsEntropyPool::mixEnvironment()
{
    addText(QDir::homePath());
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        addBytes(host, int(std::strlen(host)));
    utsname names{};
    if (uname(&names) == 0) {
        const QString computer = QString::fromLocal8Bit(names.nodename).left(15);
        addBytes(computer.utf16(), computer.size() * 2);
        addBytes(&names, int(sizeof names));
    }
    const uint64_t counter = monotonicNanoseconds();
    mixWord(uint32_t(counter));
    mixWord(uint32_t(counter / 1000000u));
    struct sysinfo memory;
    std::memset(&memory, 0, sizeof memory);
    if (sysinfo(&memory) == 0)
        addBytes(&memory, int(sizeof memory));
    struct statvfs volume;
    if (statvfs("/", &volume) == 0)
        addBytes(&volume.f_fsid, int(sizeof volume.f_fsid));
}

void KsEntropyPool::refillDigestLocked()
{
    uint8_t bytes[4 + 4 * kPoolWords];
    storeLittleEndian(bytes, g_drawCounter.fetch_add(1) + 1);
    for (int i = 0; i < kPoolWords; ++i)
        storeLittleEndian(bytes + 4 + 4 * i, m_pool[i]);
    KsCryptHash hash;
    hash.update(bytes, sizeof bytes);
    hash.final(m_digest);
    m_remaining = KsCryptHash::Digest::kWords;
}

uint32_t KsEntropyPool::nextWord()
{
    load();
    const QTime now = QTime::currentTime();
    int elapsed = 0;
    {
        KsCriticalSectionLocker locker(m_lock);
        elapsed = m_lastTime.msecsTo(now);
        m_lastTime = now;
    }
    if (elapsed > 0)
        mixWord(uint32_t(elapsed));
    mixWord(uint32_t(now.msec()));
    mixWord(calendarSeconds());
    uint32_t result = 0;
    {
        KsCriticalSectionLocker locker(m_lock);
        if (m_remaining == 0)
            refillDigestLocked();
        m_remaining -= 1;
        result = m_digest.word(m_remaining);
    }
    mixWord(result);
    return result;
}

void KsEntropyPool::save()
{
    uint32_t words[4];
    for (uint32_t& word : words)
        word = nextWord();
    ksUpdateCoreDefaults([&words](KsCoreDefaults& d) {
        for (int k = 0; k < 4; ++k)
            d.entropyState[k] = words[k];
    });
}

uint32_t KsEntropyPool::poolWord(int i)
{
    load();
    KsCriticalSectionLocker locker(m_lock);
    return m_pool[i];
}

uint32_t KsEntropyPool::index()
{
    load();
    KsCriticalSectionLocker locker(m_lock);
    return m_index;
}

uint32_t KsEntropyPool::rotation()
{
    load();
    KsCriticalSectionLocker locker(m_lock);
    return m_rotation;
}

int KsEntropyPool::remaining()
{
    load();
    KsCriticalSectionLocker locker(m_lock);
    return m_remaining;
}

KsCryptHash::Digest KsEntropyPool::digest()
{
    load();
    KsCriticalSectionLocker locker(m_lock);
    return m_digest;
}
