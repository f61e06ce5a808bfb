/*
 * Hands out one growing buffer per thread; a later call there may move it, so use one pointer at a
 * time.
 */
#include "color/KsConverterScratch.h"

#include "core/KsAlignedArray.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"

#include <cstdint>

float* ksConverterScratch(size_t floats)
{
    thread_local KsAlignedArray<float> scratch;
    const size_t slack = 3 * ksSimdAlignment() / sizeof(float);
    // Tested before the slack is added, so the sum fits int32_t.
    if (floats > size_t(INT32_MAX) - slack)
        throw KsEx("KsColorTransform: Pixel run too long");
    const int32_t wanted = int32_t(floats + slack);
    if (scratch.size() < wanted)
        scratch.resize(wanted, false);
    return scratch.data();
}
