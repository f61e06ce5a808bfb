// The chroma filter eight pixels at a time. Compiled with -mavx2 -mfma;
// contraction stays off, so every lane computes what the four-lane form
// computes.

// GCC leaves its first scheduling pass off on x86; with register pressure
// in its model it spreads the taps' long chains of products over the
// loop instead of issuing them in source order, and the passes take some
// 5 to 10 % less time. Scheduling moves no operation past another it depends
// on, so the bytes stay the same.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("schedule-insns", "sched-pressure")
#endif

#include "processing/noise/KsChromaFilterLanes.h"

int ksChromaFilterSpanAvx2(const KsChromaSetup& setup, int x0, int x1, const float* na, const float* nb,
                           float* out1, float* out2)
{
    return chromaFilterSpan<KsVec8>(setup, x0, x1, na, nb, out1, out2);
}

int ksFlooredReciprocalsAvx2(const float* src, float* dst, int count)
{
    const KsVec8 one = KsVec8::set1(1.0f), floor = KsVec8::set1(1e-16f);
    int i = 0;
    for (; i + KsVec8::width <= count; i += KsVec8::width)
        (one / KsVec8::max(KsVec8::load(src + i), floor)).store(dst + i);
    return i;
}
