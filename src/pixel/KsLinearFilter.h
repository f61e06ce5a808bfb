#pragma once

#include "pixel/KsResampler.h"

#include <mutex>

// A resampler defined by a symmetric kernel. Weights follow one
// convention: for a base sample at integer position p and an offset x in
// [0, 1), a list of 2m weights applies to samples p - m + 1 ... p + m,
// weight k being the kernel at distance k - m + 1 - x.
class KsLinearFilter : public KsResampler
{
public:
    static constexpr int kMaxHalvingTaps = 64;

    int tapCount(float scale) const override;
    void halveChunky(const KsRefPtr<KsChunkyData>& source, const KsRect& rect,
                     const KsRefPtr<KsChunkyData>& destination, const KsPoint& offset) const override;
    void halvePlanar(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                     const KsRefPtr<KsPlanarData>& destination, const KsPoint& offset) const override;

    virtual int support() const = 0;
    virtual float kernel(float x) const = 0;
    // The weights for an offset in [0, 1); returns their count.
    virtual int weights(float x, float* out) const = 0;

    // Taps for resampling at scale and phase: 2m of them, m =
    // trunc(support / scale), normalised to sum 1; tap k weights the sample
    // at offset k - m + 1. A scale under 1 stretches the kernel.
    int buildTaps(float phase, float scale, float* out) const;
    // The taps for halving (phase 0.5, scale 0.5), built on first use and
    // kept; count receives their number.
    const float* halvingTaps(int* count) const;
    // Bounds every halved chunky sample by the range of its inputs.
    void setClamp(bool on) { m_clamp = on; }
    bool clamp() const { return m_clamp; }
    // halvePlanar for every plane of the source into the same plane of the
    // destination.
    void halvePlanes(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                     const KsRefPtr<KsPlanarData>& destination, const KsPoint& offset) const;

protected:
    KsLinearFilter() = default;

private:
    void buildHalvingTaps() const;
    void halvePlane(const KsPlanarData& source, int plane, const KsRect& rect, KsPlanarData& destination,
                    const KsPoint& offset) const;

    mutable float m_halvingTaps[kMaxHalvingTaps] = {};
    mutable int m_tapCount = 0;
    mutable bool m_tapsBuilt = false;
    mutable std::once_flag m_tapsOnce;
    bool m_clamp = false;
};
