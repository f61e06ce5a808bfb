#pragma once

#include "params/KsSmartPresetMgr.h"

// The chromatic-aberration store "ca": per file format, camera make,
// model and lens, samples at (focal length, f-number, focus distance) of
// six shifts (red at a third of the radius, two thirds and the corners,
// then blue) divided by the image's half diagonal. A lookup weights the
// nearest sample of each octant around the image's values by the inverse
// of its nearness.
class KsCAPresetMgr : public KsSmartPresetMgr
{
public:
    static constexpr int ShiftCount = 6;

    KsCAPresetMgr();

    // The scale becomes the half diagonal sqrt((w/2)^2 + (h/2)^2); it is 1
    // before.
    void setImageSize(int width, int height);
    float scale() const { return m_scale; }
    // Divides six shifts by max(scale, 1e-6), as training stores them.
    void normalizeShifts(float* shifts) const;
    // Six shifts in pixels (the stored ones times the scale) and the
    // quality code; zeros and 2 when nothing applies.
    int lookUp(const ImageInfo& info, float* shifts) const;

protected:
    QStringList keyParts(const ImageInfo& info) const override;
    bool opticalKey(const ImageInfo& info, KsVector& key) const override;
    KsVector scaledKey(const KsVector& key) const override;

private:
    float m_scale = 1.0f;
};
