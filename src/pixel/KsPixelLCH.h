#pragma once

class KsPixelLab;
struct KsPixel;

// The polar form of L*a*b*: chroma C >= 0 and hue H in degrees, 0 <= H < 360
// (0 along +a, 90 along +b).
class KsPixelLCH
{
public:
    KsPixelLCH() = default;
    constexpr KsPixelLCH(float l, float c, float h) : L(l), C(c), H(h) {}
    explicit KsPixelLCH(const KsPixelLab& lab) { assign(lab); }
    void assign(const KsPixelLab& lab);

    KsPixelLab toLab() const;
    KsPixel toPixel() const; // alpha 256

    bool operator==(const KsPixelLCH& o) const { return L == o.L && C == o.C && H == o.H; }
    bool operator!=(const KsPixelLCH& o) const { return !(*this == o); }

    float L = 0.0f;
    float C = 0.0f;
    float H = 0.0f;
};
