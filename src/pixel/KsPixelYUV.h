#pragma once

// Luma and two colour differences; stored and loaded only.
class KsPixelYUV
{
public:
    KsPixelYUV() = default;
    constexpr KsPixelYUV(float y, float u, float v) : Y(y), U(u), V(v) {}

    bool operator==(const KsPixelYUV& o) const { return Y == o.Y && U == o.U && V == o.V; }
    bool operator!=(const KsPixelYUV& o) const { return !(*this == o); }

    float Y = 0.0f;
    float U = 0.0f;
    float V = 0.0f;
};
