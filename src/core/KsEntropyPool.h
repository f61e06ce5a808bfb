#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsCryptHash.h"

#include <QObject>
#include <QTime>

#include <atomic>
#include <cstdint>

// Process-wide pool of 128 words stirred with machine facts at first use,
// with the timing of the user's input while the program runs and with the
// state the previous run saved. Words are drawn through SHA-1 of the pool,
// so nothing of the pool itself is handed out. Any thread may mix or draw.
class KsEntropyPool : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPoolWords = 128;

    // The process-wide pool: created on first use and registered with the
    // clean-up registry.
    static KsEntropyPool* instance();

    // A pool of its own; the process uses instance().
    KsEntropyPool();
    ~KsEntropyPool() override;

    void mixWord(uint32_t value);
    void addBytes(const void* bytes, int length);
    void addText(const QString& text);
    uint32_t nextWord();
    // Puts four fresh words into the core's defaults record, which the
    // program stores and the next run seeds from.
    void save();
    // Seeds the pool on first use; every other operation calls it first.
    void load();

    // The state, for inspection.
    uint32_t poolWord(int i);
    uint32_t index();
    uint32_t rotation();
    int remaining();
    KsCryptHash::Digest digest();

private:
    void mixEnvironment();
    void refillDigestLocked();

    KsCriticalSection m_lock;
    uint32_t m_pool[kPoolWords] = {};
    std::atomic<bool> m_seeded{false};
    bool m_seeding = false;
    uint32_t m_rotation = 7;
    uint32_t m_index = 0;
    QTime m_lastTime;
    KsCryptHash::Digest m_digest;
    int32_t m_remaining = 0;
};
