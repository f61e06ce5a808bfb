#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

// The 128-bit identity of profiles and colour maps, four 32-bit words;
// all zero is the null GUID. Text form: the four words as eight
// lower-case hexadecimal digits each, joined by "-" (35 characters).
class KsGUID
{
public:
    static constexpr int kWordCount = 4;

    // The null GUID, or a new one when generate is true.
    explicit KsGUID(bool generate = false);
    KsGUID(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    explicit KsGUID(const QString& text);

    // Fills the four words from the process-wide generator, which is
    // seeded from the entropy pool on its first use.
    void generate();
    bool isNull() const;
    uint32_t word(int i) const { return m_words[i]; }
    void setWord(int i, uint32_t value) { m_words[i] = value; }
    static int wordCount() { return kWordCount; }

    QString toString() const;
    // Sets the GUID to zero, then parses the text form; on failure the
    // words read before the error stay.
    void fromString(const QString& text);
    uint32_t hash() const;

    bool operator==(const KsGUID& o) const { return compare(o) == 0; }
    bool operator!=(const KsGUID& o) const { return compare(o) != 0; }
    bool operator<(const KsGUID& o) const { return compare(o) < 0; }
    bool operator<=(const KsGUID& o) const { return compare(o) <= 0; }
    bool operator>(const KsGUID& o) const { return compare(o) > 0; }
    bool operator>=(const KsGUID& o) const { return compare(o) >= 0; }

private:
    int compare(const KsGUID& o) const;

    uint32_t m_words[kWordCount] = {};
};

inline uint qHash(const KsGUID& guid, uint seed = 0)
{
    return guid.hash() ^ seed;
}

Q_DECLARE_METATYPE(KsGUID)
