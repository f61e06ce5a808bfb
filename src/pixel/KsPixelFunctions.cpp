/*
 * Turns float samples into clamped 16-bit and 8-bit codes and takes medians one component at a
 * time, so a median need not be an element of its list.
 */
#include "pixel/KsPixelFunctions.h"

#include "numerics/KsMath.h"

#include <QVector>

uint16_t ksFloatToU16(float x)
{
    // A NaN fails the first comparison and gives 0; 256 gives 65536.5 and is held at 65535.
    const float v = x * 256.0f + 0.5f;
    return uint16_t(v > 0.0f ? (v < 65535.0f ? v : 65535.0f) : 0.0f);
}

uint8_t ksFloatToU8(float x)
{
    const float v = x * 0.99609375f + 0.5f;
    return uint8_t(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
}

namespace {

// The element of rank (n - 1) / 2 of component k of every record.
template <typename Record>
float componentMedian(const QList<Record>& records, int k)
{
    QVector<float> values;
    values.reserve(records.size());
    for (const Record& r : records)
        values.append(reinterpret_cast<const float*>(&r)[k]);
    // Four records give rank 3 / 2 = 1, the second smallest.
    return ksSelectArray(values.data(), values.size(), (values.size() - 1) / 2);
}

} // namespace

KsPixel ksMedianPixel(const QList<KsPixel>& pixels)
{
    return KsPixel(componentMedian(pixels, 0), componentMedian(pixels, 1), componentMedian(pixels, 2),
                   componentMedian(pixels, 3));
}

KsPixelLab ksMedianLab(const QList<KsPixelLab>& colours)
{
    return KsPixelLab(componentMedian(colours, 0), componentMedian(colours, 1), componentMedian(colours, 2));
}
