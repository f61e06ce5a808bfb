#pragma once

#include <cstdint>

// The viewport's bicubic 8-bit scaling steps at one scale: tap tables for
// 10 fractional phases (0, 0.1, ..., 0.9), each a row of 8 weights holding
// the taps of the viewport's bicubic kernel (shape -0.75) for that phase at
// 1 / scale, centred in the row. Each object builds its own tables from the
// shared, immutable kernel, so views that paint at once at other scales
// never touch each other's tables.
class KsViewportBicubic
{
public:
    static constexpr int kPhases = 10;
    static constexpr int kTaps = 8;

    // Throws KsEx for a scale whose taps do not fit a row of 8 (or that
    // gives no taps at all): 0.5 <= scale < 2.5.
    explicit KsViewportBicubic(float scale);

    float scale() const { return m_scale; }
    int tapCount() const { return m_tapCount; }
    // The weights for a position with fraction f: row trunc(f x 9.99).
    const float* phaseRow(float fraction) const;

    // Weights 8 rows of count 32-bit pixels (rows[k] is the first pixel of
    // row k) column by column into count float pixels (red, green, blue,
    // alpha: 4 floats each).
    void verticalPass(const uint32_t* const* rows, int count, float fraction, float* out) const;
    // Weights 8 consecutive float pixels into one 32-bit pixel, each
    // channel clamped to [0, 255].
    uint32_t horizontalPass(const float* pixels, float fraction) const;

private:
    float m_scale;
    int m_tapCount = 0;
    float m_table[kPhases][kTaps] = {};
};
