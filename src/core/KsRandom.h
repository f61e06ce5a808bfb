#pragma once

#include <cstdint>

// The xorshift-128 generator. No locking inside: each user owns an
// instance or guards a shared one.
class KsRandom
{
public:
    static constexpr uint32_t kDefaultX = 123456789u;
    static constexpr uint32_t kDefaultY = 362436069u;
    static constexpr uint32_t kDefaultZ = 521288629u;
    static constexpr uint32_t kDefaultW = 88675123u;

    KsRandom() = default;
    explicit KsRandom(uint32_t seed) { this->seed(seed); }

    void seed(uint32_t s);
    void seedFromTime();
    void setState(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    void getState(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w) const;

    uint32_t next();
    // Moves the state on as `steps` calls of next would, in time that grows
    // with the number of bits of `steps` rather than with `steps`: the step
    // is linear over GF(2), and its powers of two are applied as 128 x 128
    // bit matrices (built once per process, on first use).
    void jump(uint64_t steps);
    // The standard draw in [0, 1) with 23 random bits.
    float nextFloat();
    float nextFloat(float scale);
    int nextInt(uint32_t n);
    // A Bernoulli draw: one step, true when p exceeds the standard draw.
    bool chance(float p);
    // Sum of twelve uniform draws, centred and scaled.
    float gaussian(float mean, float sigma);
    // A run of noise where each value leans on the previous one by r.
    void correlatedNoise(float mean, float sigma, float r, float* out, int n);

    // Turns a 32-bit word into the standard draw u.
    static float toUnitFloat(uint32_t word);

private:
    uint32_t m_x = kDefaultX;
    uint32_t m_y = kDefaultY;
    uint32_t m_z = kDefaultZ;
    uint32_t m_w = kDefaultW;
};

// One xorshift step on four separate words; returns the new w.
uint32_t ksXorshiftStep(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w);

// Combines the buffer with the generator's words by exclusive or. Works
// on a copy of the state, so applying it twice restores the data.
void ksXorBuffer(unsigned char* buffer, int length, const KsRandom& state);
