// The sharpener's fused rows eight samples at a time. Compiled with
// -mavx2 -mfma; contraction stays off, so every lane computes what the
// four-lane form computes.

#include "processing/noise/KsSharpenLanes.h"

namespace {

template <template <int> class Span, class... Args>
int byTaps(int k, Args... args)
{
    switch (k) {
    case 1: return Span<1>::run(args...);
    case 2: return Span<2>::run(args...);
    case 3: return Span<3>::run(args...);
    default: return Span<4>::run(args...);
    }
}

template <int K>
struct Columns
{
    static int run(const float* const* rows, const float* w, float* out, int end)
    {
        return sharpenColumnsSpan<KsVec8, K>(rows, w, out, 0, end);
    }
};

template <int K>
struct Ratio
{
    static int run(const float* col, const float* w, const float* num, float threshold, float* out, int end)
    {
        return sharpenRatioSpan<KsVec8, K>(col, w, num, threshold, out, 0, end);
    }
};

template <int K>
struct Product
{
    static int run(const float* col, const float* w, const float* estimate, float* out, int end)
    {
        return sharpenProductSpan<KsVec8, K>(col, w, estimate, out, 0, end);
    }
};

} // namespace

int ksSharpenColumnsAvx2(int k, const float* const* rows, const float* w, float* out, int end)
{
    return byTaps<Columns>(k, rows, w, out, end);
}

int ksSharpenRatioAvx2(int k, const float* col, const float* w, const float* num, float threshold, float* out,
                       int end)
{
    return byTaps<Ratio>(k, col, w, num, threshold, out, end);
}

int ksSharpenProductAvx2(int k, const float* col, const float* w, const float* estimate, float* out, int end)
{
    return byTaps<Product>(k, col, w, estimate, out, end);
}

int ksSharpenClampRatioAvx2(const float* value, const float* ref, float low, float high, float* out, int end)
{
    return sharpenClampRatioSpan<KsVec8>(value, ref, low, high, out, 0, end);
}

int ksSharpenLimitBlendAvx2(const float* u, const float* c, const float* d, const float* source, float lo, float hi,
                            float x, float* out, int end)
{
    return sharpenLimitBlendSpan<KsVec8>(u, c, d, source, lo, hi, x, out, 1, end);
}
