/*
 * Produces pseudo-random words from a 128-bit xorshift state and derives floats, integers,
 * bell-shaped noise and a buffer mask from them. The number of steps a call consumes is part of
 * its behaviour, since changing it shifts the values that follow. jump reaches a distant point of
 * the same stream without walking there: JumpTable squares the step's matrix repeatedly, and the
 * bits of the count pick which powers are applied.
 */
#include "core/KsRandom.h"

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

namespace
{
// A state of the generator as one vector of 128 bits: bit i of x | y << 32
// and of z | w << 32, in that order.
using Bits128 = std::array<uint64_t, 2>;

Bits128 packed(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return {uint64_t(x) | uint64_t(y) << 32, uint64_t(z) | uint64_t(w) << 32};
}

// A linear map of such states, by the images of the 128 unit vectors.
struct StepMatrix
{
    Bits128 column[128];

    Bits128 apply(const Bits128& v) const
    {
        Bits128 out = {0, 0};
        for (int i = 0; i < 128; ++i) {
            // All ones when bit i is set, else zero, so the column is added without a branch.
            const uint64_t take = 0u - ((v[size_t(i / 64)] >> (i % 64)) & 1u);
            out[0] ^= column[i][0] & take;
            out[1] ^= column[i][1] & take;
        }
        return out;
    }
};

// The maps of 2^0, 2^1, ... 2^63 steps, each built on first need from
// the one before it (the first jumps of a process need the low ones only).
class JumpTable
{
public:
    const StepMatrix& power(int p)
    {
        // The acquire load pairs with the release store below: a thread that sees a count above p
        // also sees the finished matrices and needs no lock. The count is read again under the
        // lock because another thread may have built them meanwhile.
        if (m_built.load(std::memory_order_acquire) <= p) {
            const std::lock_guard<std::mutex> hold(m_lock);
            int built = m_built.load(std::memory_order_relaxed);
            for (; built <= p; ++built)
                build(built);
            m_built.store(built, std::memory_order_release);
        }
        return m_power[p];
    }

private:
    void build(int p)
    {
        for (int i = 0; i < 128; ++i) {
            if (p > 0) {
                // Column i of the square is the previous map applied twice to unit vector i.
                m_power[p].column[i] = m_power[p - 1].apply(m_power[p - 1].column[i]);
                continue;
            }
            uint32_t v[4] = {0, 0, 0, 0};
            v[i / 32] = 1u << (i % 32);
            ksXorshiftStep(v[0], v[1], v[2], v[3]);
            m_power[0].column[i] = packed(v[0], v[1], v[2], v[3]);
        }
    }

    std::mutex m_lock;
    std::atomic<int> m_built{0};
    StepMatrix m_power[64];
};

// Below this many steps, stepping is quicker than the matrices.
constexpr uint64_t kSteppedJump = 256;
} // namespace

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
    // All zeros would step to all zeros for ever, so the default state takes their place.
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

void KsRandom::jump(uint64_t steps)
{
    if (steps < kSteppedJump) {
        for (uint64_t i = 0; i < steps; ++i)
            next();
        return;
    }
    static JumpTable table;
    Bits128 v = packed(m_x, m_y, m_z, m_w);
    // Powers of one matrix commute, so the order of the bits does not matter. For 300 steps the
    // maps for 4, 8, 32 and 256 are applied.
    for (int p = 0; p < 64; ++p)
        if ((steps >> p) & 1u)
            v = table.power(p).apply(v);
    m_x = uint32_t(v[0]);
    m_y = uint32_t(v[0] >> 32);
    m_z = uint32_t(v[1]);
    m_w = uint32_t(v[1] >> 32);
}

float KsRandom::toUnitFloat(uint32_t word)
{
    // Bits 8 to 30 of the word fill the mantissa of a float in [1, 2); bit 31 lands on an exponent
    // bit that is already set. The word 0x40000000 gives 0.5.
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
    // The sum of twelve uniform draws has a mean of 6 and a variance of about 1, so sigma can
    // scale it directly.
    return (sum - 6.0f) * sigma + mean;
}

void KsRandom::correlatedNoise(float mean, float sigma, float r, float* out, int n)
{
    // This draw only primes the filter, so n = 2 uses three Gaussian draws, or 36 steps.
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
    // For 6 bytes, the last two take the low bytes of a second word, whose rest is dropped.
    if (i < length) {
        const uint32_t word = gen.next();
        for (int b = 0; i + b < length; ++b)
            buffer[i + b] ^= static_cast<unsigned char>(word >> (8 * b));
    }
}
