#pragma once

#include <algorithm>
#include <cstdint>

// The half-band low-pass [-1, 0, 9, 16, 9, 0, -1] / 32 that halves every
// pyramid level. Output sample i is centred on input sample 2i:
//   0.5 s(2i) + 0.28125 (s(2i-1) + s(2i+1)) - 0.03125 (s(2i-3) + s(2i+3)).
// A row is halved by splitting it into its even pixels and an "odd run"
// whose entry k is the odd pixel s(2k - 3); the filter is then an
// element-wise combination of the even run with four shifted views of the
// odd run, and the vertical pass combines five rows the same way.

// out = clamp((16 c + 9 (a1 + b1) - (a3 + b3) + 16) >> 5, 0, 65535): the
// 16-bit form, rounded to nearest, so a constant stays exactly constant.
void ksHalfBandCombine16(const uint16_t* c, const uint16_t* a1, const uint16_t* b1,
                         const uint16_t* a3, const uint16_t* b3, uint16_t* out, int n);

// out = 0.5 c + 0.28125 (a1 + b1) - 0.03125 (a3 + b3), raised to at least
// 0 when clampAtZero is set (data that cannot be negative).
void ksHalfBandCombineF(const float* c, const float* a1, const float* b1, const float* a3,
                        const float* b3, float* out, int n, bool clampAtZero);

// Splits one row of interleaved pixels for halving into outWidth output
// pixels. even[i] = pixel 2i; odd[k] = pixel clamp(2k - 3, oddMin, oddMax)
// for k = 0 .. outWidth + 2. Pixel indices are relative to row. Each
// sample passes through widen (an 8-bit sample becomes v << 8).
template <typename In, typename Out, typename Widen>
void ksHalfBandSplit(const In* row, int outWidth, int channels, int oddMin, int oddMax, Out* even,
                     Out* odd, Widen widen)
{
    for (int i = 0; i < outWidth; ++i)
        for (int c = 0; c < channels; ++c)
            even[i * channels + c] = widen(row[2 * i * channels + c]);
    for (int k = 0; k < outWidth + 3; ++k) {
        const int x = std::clamp(2 * k - 3, oddMin, oddMax);
        for (int c = 0; c < channels; ++c)
            odd[k * channels + c] = widen(row[x * channels + c]);
    }
}

// The horizontal filter over a split row.
inline void ksHalfBandRow16(const uint16_t* even, const uint16_t* odd, uint16_t* out, int outWidth,
                            int channels)
{
    const int c = channels;
    ksHalfBandCombine16(even, odd + c, odd + 2 * c, odd, odd + 3 * c, out, outWidth * c);
}

inline void ksHalfBandRowF(const float* even, const float* odd, float* out, int outWidth, int channels,
                           bool clampAtZero)
{
    const int c = channels;
    ksHalfBandCombineF(even, odd + c, odd + 2 * c, odd, odd + 3 * c, out, outWidth * c, clampAtZero);
}
