/*
 * Blends a top row over a base row in soft light, with mode and opacity checked when set so that
 * apply need not.
 */
#include "processing/raw/KsBlendModeTable.h"

#include "core/KsEx.h"

#include <algorithm>
#include <cmath>

void KsBlendModeTable::selectMode(int mode)
{
    if (mode != kSoftLight)
        throw KsEx(QString("KsBlendModeTable: Blend mode %1 is not available").arg(mode));
    m_mode = mode;
}

void KsBlendModeTable::setOpacity(float opacity) { m_opacity = std::min(1.0f, std::max(0.0f, opacity)); }

void KsBlendModeTable::apply(const float* base, const float* top, float* out, int count) const
{
    for (int i = 0; i < count; ++i) {
        const float c = base[i] * (1.0f / 256.0f);
        const float b = top[i] * (1.0f / 256.0f);
        const float d = b <= 0.5f ? c - c * c : std::sqrt(std::max(c, 0.0f)) - c;
        const float blend = (c + (2.0f * b - 1.0f) * d) * 256.0f;
        // With base 64, top 192 and opacity 0.5, c and d are both 0.25, blend is 96 and the output
        // 80.
        out[i] = base[i] + m_opacity * (blend - base[i]);
    }
}
