/*
 * Computes a digest in streaming form. Bytes passed to update collect in a 64-byte buffer, and
 * each full buffer goes through compress, which folds it into the five words of m_state. The final
 * step pads what is left, appends the message length and writes the state out as bytes. An object
 * serves one message: construct, update any number of times, final once; ksDigest runs that
 * sequence for a single input.
 */
#include "core/KsCryptHash.h"

#include "core/KsEx.h"

#include <cstring>

namespace {

// n must lie in 1 to 31, because a shift by 32 bits is undefined. rotl(0x80000001, 1) gives
// 0x00000003.
uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Assembling by shifts makes the result independent of the host's byte order. The casts come first
// because a byte of 0x80 or more, promoted to int, would be shifted into the sign bit.
uint32_t loadBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void storeBigEndian(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

QChar hexDigit(uint32_t nibble)
{
    if (nibble >= 16)
        throw KsEx("KsCryptHash::Digest::toString: Invalid input");
    return QLatin1Char("0123456789ABCDEF"[nibble]);
}

uint8_t hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return uint8_t(u - '0');
    if (u >= 'A' && u <= 'F')
        return uint8_t(u - 'A' + 10);
    if (u >= 'a' && u <= 'f')
        return uint8_t(u - 'a' + 10);
    throw KsEx("KsCryptHash::Digest::fromString: Invalid character");
}

} // namespace

uint32_t KsCryptHash::Digest::word(int i) const
{
    return loadBigEndian(m_bytes + 4 * i);
}

QString KsCryptHash::Digest::toString() const
{
    QString text;
    text.reserve(2 * kSize);
    for (uint8_t byte : m_bytes) {
        text += hexDigit(byte >> 4);
        text += hexDigit(byte & 0xF);
    }
    return text;
}

void KsCryptHash::Digest::fromString(const QString& text)
{
    // The length check keeps the indices 2i and 2i+1 below inside the text.
    if (text.size() != 2 * kSize)
        throw KsEx("KsCryptHash: Invalid digest string");
    for (int i = 0; i < kSize; ++i)
        m_bytes[i] = uint8_t((hexValue(text[2 * i]) << 4) | hexValue(text[2 * i + 1]));
}

bool KsCryptHash::Digest::operator==(const Digest& other) const
{
    return std::memcmp(m_bytes, other.m_bytes, kSize) == 0;
}

KsCryptHash::KsCryptHash()
    : m_state{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}
{
}

void KsCryptHash::compress(const uint8_t* block)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = loadBigEndian(block + 4 * t);
    // Each later word mixes four earlier ones; the furthest back is 16 places, so t = 16 starts
    // from w[0].
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // The sums wrap modulo 2^32, as the algorithm requires. temp must be computed before the
        // shuffle below, which overwrites its inputs.
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void KsCryptHash::update(const void* bytes, uint32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    m_totalBytes += length;
    while (length > 0) {
        // With 60 bytes buffered and 100 arriving, the rounds take 4, 64 and 32 bytes, and
        // compress runs twice.
        const uint32_t take = std::min<uint32_t>(64 - m_bufferCount, length);
        std::memcpy(m_buffer + m_bufferCount, p, take);
        m_bufferCount += take;
        p += take;
        length -= take;
        // Emptying a full buffer at once keeps m_bufferCount below 64 between calls, so final has
        // room for its marker byte.
        if (m_bufferCount == 64) {
            compress(m_buffer);
            m_bufferCount = 0;
        }
    }
}

void KsCryptHash::update(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    update(utf8.constData(), uint32_t(utf8.size()));
}

void KsCryptHash::final(Digest& digest)
{
    // Widened before multiplying: 600,000,000 bytes are 4,800,000,000 bits, more than 32 bits
    // hold.
    const uint64_t bitLength = uint64_t(m_totalBytes) * 8;
    m_buffer[m_bufferCount++] = 0x80;
    // The last 8 bytes of the block hold the length. With 55 bytes buffered the marker makes 56
    // and one block is enough; with 56 it makes 57, so this block is zero-filled and the length
    // goes into another.
    if (m_bufferCount > 56) {
        std::memset(m_buffer + m_bufferCount, 0, 64 - m_bufferCount);
        compress(m_buffer);
        m_bufferCount = 0;
    }
    std::memset(m_buffer + m_bufferCount, 0, 56 - m_bufferCount);
    storeBigEndian(m_buffer + 56, uint32_t(bitLength >> 32));
    storeBigEndian(m_buffer + 60, uint32_t(bitLength));
    compress(m_buffer);
    m_bufferCount = 0;
    for (int i = 0; i < 5; ++i)
        storeBigEndian(&digest[4 * i], m_state[i]);
}

KsCryptHash::Digest ksDigest(const void* bytes, uint32_t length)
{
    KsCryptHash hash;
    hash.update(bytes, length);
    KsCryptHash::Digest digest;
    hash.final(digest);
    return digest;
}

KsCryptHash::Digest ksDigest(const QString& text)
{
    KsCryptHash hash;
    hash.update(text);
    KsCryptHash::Digest digest;
    hash.final(digest);
    return digest;
}
