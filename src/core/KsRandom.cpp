#include "core/KsRandom.h"

#include <cstring>
#include <ctime>

uint32_t ksXorshiftStep(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w)
{
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

void KsRandom::seed(uint32_t s)
{
    m_x = s;
    m_y = kDefaultY;
    m_z = kDefaultZ;
    m_w = kDefaultW;
}

void KsRandom::seedFromTime()
{
    seed(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

void KsRandom::setState(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    if ((x | y | z | w) == 0) {
        *this = KsRandom();
        return;
    }
    m_x = x;
    m_y = y;
    m_z = z;
    m_w = w;
}

void KsRandom::getState(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w) const
{
    x = m_x;
    y = m_y;
    z = m_z;
    w = m_w;
}

uint32_t KsRandom::next()
{
    return ksXorshiftStep(m_x, m_y, m_z, m_w);
}

float KsRandom::toUnitFloat(uint32_t word)
{
    const uint32_t bits = 0x3F800000u | (word >> 8);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

float KsRandom::nextFloat()
{
    return toUnitFloat(next());
}

float KsRandom::nextFloat(float scale)
{
    return nextFloat() * scale;
}

bool KsRandom::chance(float p)
{
    return p > toUnitFloat(next());
}

int KsRandom::nextInt(uint32_t n)
{
    return static_cast<int>(nextFloat() * static_cast<float>(n));
}

float KsRandom::gaussian(float mean, float sigma)
{
    uint32_t x = m_x, y = m_y, z = m_z, w = m_w;
    float sum = 0.0f;
    for (int group = 0; group < 2; ++group) {
        for (int i = 0; i < 6; ++i)
            sum += toUnitFloat(ksXorshiftStep(x, y, z, w));
    }
    m_x = x;
    m_y = y;
    m_z = z;
    m_w = w;
    return (sum - 6.0f) * sigma + mean;
}

void KsRandom::correlatedNoise(float mean, float sigma, float r, float* out, int n)
{
    float p = gaussian(mean, sigma);
    for (int i = 0; i < n; ++i) {
        p = (1.0f - r) * gaussian(mean, sigma) + r * p;
        out[i] = p;
    }
}

void ksXorBuffer(unsigned char* buffer, int length, const KsRandom& state)
{
    KsRandom gen = state;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        const uint32_t word = gen.next();
        for (int b = 0; b < 4; ++b)
            buffer[i + b] ^= static_cast<unsigned char>(word >> (8 * b));
    }
    if (i < length) {
        const uint32_t word = gen.next();
        for (int b = 0; i + b < length; ++b)
            buffer[i + b] ^= static_cast<unsigned char>(word >> (8 * b));
    }
}
