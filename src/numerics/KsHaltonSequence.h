#pragma once

#include <cstdint>

// The radical-inverse (Halton) sequence in one base, for quasi-random
// sample points.
class KsHaltonSequence
{
public:
    KsHaltonSequence(int base, uint32_t startIndex);

    float next();
    float next(float a, float b) { return a + next() * (b - a); }
    int nextInt(int a, int b) { return a + static_cast<int>(next() * static_cast<float>(b - a)); }
    int nextInt(uint32_t n) { return static_cast<int>(next() * static_cast<float>(n)); }

private:
    float m_invBase;
    uint32_t m_base;
    uint32_t m_index;
};
