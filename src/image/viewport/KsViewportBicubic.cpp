/*
 * Resamples 32-bit pixels in two passes with weights computed once, in the constructor.
 * verticalPass blends 8 source rows into unrounded float pixels, and horizontalPass blends 8 of
 * those into one packed pixel. Both get their weights through phaseRow.
 */
#include "image/viewport/KsViewportBicubic.h"

#include "core/KsEx.h"
#include "pixel/KsBicubicFilter.h"

#include <algorithm>
#include <cmath>

KsViewportBicubic::KsViewportBicubic(float scale) : m_scale(scale)
{
    const KsBicubicFilter& filter = KsBicubicFilter::viewportFilter();
    // buildTaps gives 2 trunc(support x scale) taps; beyond 8 they would
    // overrun a row, and none at all would divide by a zero sum.
    const float reach = float(filter.support()) * scale;
    if (!std::isfinite(scale) || !(reach >= 1.0f) || int(reach) * 2 > kTaps)
        throw KsEx(QStringLiteral("KsViewportBicubic: the scale %1 gives no row of 1 to %2 taps").arg(scale).arg(kTaps));
    float taps[kTaps];
    for (int phase = 0; phase < kPhases; ++phase) {
        m_tapCount = filter.buildTaps(float(phase) / float(kPhases), 1.0f / scale, taps);
        // With 4 taps lead is 2: slots 2 to 5 are filled and the others keep their initial zeros,
        // so the passes can run over all 8 slots at any scale.
        const int lead = (kTaps - m_tapCount) / 2;
        for (int k = 0; k < m_tapCount; ++k)
            m_table[phase][lead + k] = taps[k];
    }
}

const float* KsViewportBicubic::phaseRow(float fraction) const
{
    // A fraction of 1.0 still gives row 9; negative ones are held at row 0.
    const int row = std::min(std::max(int(fraction * 9.99f), 0), kPhases - 1);
    return m_table[row];
}

void KsViewportBicubic::verticalPass(const uint32_t* const* rows, int count, float fraction, float* out) const
{
    const float* w = phaseRow(fraction);
    for (int x = 0; x < count; ++x) {
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
        // Zero-weight rows are read too, so all 8 pointers must be valid for count pixels.
        for (int k = 0; k < kTaps; ++k) {
            const uint32_t p = rows[k][x];
            r += w[k] * float((p >> 16) & 0xffu);
            g += w[k] * float((p >> 8) & 0xffu);
            b += w[k] * float(p & 0xffu);
            a += w[k] * float(p >> 24);
        }
        out[4 * x] = r;
        out[4 * x + 1] = g;
        out[4 * x + 2] = b;
        out[4 * x + 3] = a;
    }
}

uint32_t KsViewportBicubic::horizontalPass(const float* pixels, float fraction) const
{
    const float* w = phaseRow(fraction);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < kTaps; ++k)
        for (int c = 0; c < 4; ++c)
            sum[c] += w[k] * pixels[4 * k + c];
    uint32_t channels[4];
    // Clamped before the cast, as converting a negative float to unsigned is undefined. Adding 0.5
    // makes truncation round: 99.6 becomes 100.
    for (int c = 0; c < 4; ++c)
        channels[c] = uint32_t(std::min(std::max(sum[c] + 0.5f, 0.0f), 255.0f));
    return channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2];
}
