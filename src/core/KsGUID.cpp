#include "core/KsGUID.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEntropyPool.h"
#include "core/KsEx.h"
#include "core/KsHashStep.h"
#include "core/KsRandom.h"

namespace {

// The generator of new GUIDs, seeded once per process from the pool.
struct GuidGenerator
{
    KsCriticalSection lock;
    KsRandom random;
    bool seeded = false;
};

GuidGenerator& generator()
{
    static GuidGenerator* instance = new GuidGenerator;
    return *instance;
}

const int kRegistered = qRegisterMetaType<KsGUID>("KsGUID");

uint32_t hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    throw KsEx("KsGUID::fromString Invalid character");
}

} // namespace

KsGUID::KsGUID(bool generate)
{
    (void)kRegistered;
    if (generate)
        this->generate();
}

KsGUID::KsGUID(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    : m_words{w0, w1, w2, w3}
{
}

KsGUID::KsGUID(const QString& text)
{
    fromString(text);
}

void KsGUID::generate()
{
    GuidGenerator& g = generator();
    KsCriticalSectionLocker locker(g.lock);
    if (!g.seeded) {
        uint32_t seed[4];
        for (uint32_t& word : seed)
            word = KsEntropyPool::instance()->nextWord();
        g.random.setState(seed[0], seed[1], seed[2], seed[3]);
        g.seeded = true;
    }
    for (uint32_t& word : m_words) {
        word = g.random.next();
        for (int skip = 0; skip < 4; ++skip)
            g.random.next();
    }
}

bool KsGUID::isNull() const
{
    return (m_words[0] | m_words[1] | m_words[2] | m_words[3]) == 0;
}

QString KsGUID::toString() const
{
    return QStringLiteral("%1-%2-%3-%4")
        .arg(m_words[0], 8, 16, QLatin1Char('0'))
        .arg(m_words[1], 8, 16, QLatin1Char('0'))
        .arg(m_words[2], 8, 16, QLatin1Char('0'))
        .arg(m_words[3], 8, 16, QLatin1Char('0'));
}

void KsGUID::fromString(const QString& text)
{
    for (uint32_t& word : m_words)
        word = 0;
    if (text.size() != 35 || text[8] != QLatin1Char('-') || text[17] != QLatin1Char('-')
        || text[26] != QLatin1Char('-'))
        throw KsEx("KsGUID: Invalid string input");
    for (int w = 0; w < kWordCount; ++w) {
        uint32_t value = 0;
        for (int c = 0; c < 8; ++c)
            value = (value << 4) | hexValue(text[9 * w + c]);
        m_words[w] = value;
    }
}

uint32_t KsGUID::hash() const
{
    uint32_t a = m_words[0];
    a = ksHashCombine(m_words[1], a);
    a = ksHashCombine(m_words[2], a);
    a = ksHashCombine(m_words[3], a);
    return a;
}

int KsGUID::compare(const KsGUID& o) const
{
    for (int i = 0; i < kWordCount; ++i) {
        if (m_words[i] != o.m_words[i])
            return m_words[i] < o.m_words[i] ? -1 : 1;
    }
    return 0;
}
