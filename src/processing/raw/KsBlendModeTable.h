#pragma once

// Blend modes applied to rows of samples on the 0 to 256 scale: a mode
// selected by number, an opacity, and the blend of a top row over a base
// row into a third. Only mode 9, the soft-light blend, is held:
//   b <= 0.5: c + (2b - 1)(c - c^2), else c + (2b - 1)(sqrt(c) - c)
// on c = base / 256 and b = top / 256, times 256. The opacity mixes the
// blend with the base: out = base + opacity (blend - base).
class KsBlendModeTable
{
public:
    static constexpr int kSoftLight = 9;

    // Throws KsEx for a mode that is not held.
    void selectMode(int mode);
    int mode() const { return m_mode; }
    // Clamped into 0 to 1.
    void setOpacity(float opacity);
    float opacity() const { return m_opacity; }
    // out may be either input.
    void apply(const float* base, const float* top, float* out, int count) const;

private:
    int m_mode = kSoftLight;
    float m_opacity = 1.0f;
};
