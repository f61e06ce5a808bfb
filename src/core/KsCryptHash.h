#pragma once

#include <QString>
#include <cstdint>

// SHA-1 digests (FIPS 180-1) with a hexadecimal text form. Not shared
// between threads; a caller that shares one locks around it. Inputs of
// 4 GiB or more are outside the design.
class KsCryptHash
{
public:
    class Digest
    {
    public:
        static constexpr int kSize = 20;
        static constexpr int kWords = 5;

        Digest() = default;

        static int size() { return kSize; }
        static int wordCount() { return kWords; }
        uint8_t& operator[](int i) { return m_bytes[i]; }
        uint8_t operator[](int i) const { return m_bytes[i]; }
        const uint8_t* data() const { return m_bytes; }
        // Word i is the big-endian value of bytes 4i to 4i+3.
        uint32_t word(int i) const;

        // 40 upper-case hexadecimal digits, high nibble first.
        QString toString() const;
        // Parses 40 hexadecimal digits of either case. On failure the
        // digest may have been partly overwritten.
        void fromString(const QString& text);

        bool operator==(const Digest& other) const;
        bool operator!=(const Digest& other) const { return !(*this == other); }

    private:
        uint8_t m_bytes[kSize] = {};
    };

    KsCryptHash();

    void update(const void* bytes, uint32_t length);
    void update(const QString& text);
    void final(Digest& digest);

private:
    void compress(const uint8_t* block);

    uint32_t m_state[5];
    uint8_t m_buffer[64];
    uint32_t m_bufferCount = 0;
    uint32_t m_totalBytes = 0;
};

KsCryptHash::Digest ksDigest(const void* bytes, uint32_t length);
KsCryptHash::Digest ksDigest(const QString& text);
