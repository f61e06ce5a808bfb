#include "processing/profiles/KsSensorProfile.h"

#include "core/KsEx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void KsSensorProfile::setResponseCurves(const std::array<std::vector<float>, 3>& curves)
{
    const bool none = curves[0].empty() && curves[1].empty() && curves[2].empty();
    if (!none) {
        for (const std::vector<float>& curve : curves) {
            if (curve.size() < 2)
                throw KsEx("KsSensorProfile: A response curve needs two or more points");
        }
    }
    m_curves = curves;
}

float KsSensorProfile::evaluate(int channel, float value) const
{
    const std::vector<float>& curve = m_curves[size_t(channel)];
    const float x = std::sqrt(std::max(value, 0.0f) / 256.0f);
    const float position = std::min(x, 1.0f) * float(curve.size() - 1);
    const size_t i = std::min(size_t(position), curve.size() - 2);
    const float t = position - float(i);
    return (curve[i] + t * (curve[i + 1] - curve[i])) * 256.0f;
}

void KsSensorProfile::linearizePixels(const KsPixel* source, KsPixel* destination, int count) const
{
    if (!hasResponseCurves()) {
        if (source != destination && count > 0)
            std::memmove(destination, source, size_t(count) * sizeof(KsPixel));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const KsPixel p = source[i];
        destination[i] = KsPixel(evaluate(0, p.r), evaluate(1, p.g), evaluate(2, p.b), p.a);
    }
}
