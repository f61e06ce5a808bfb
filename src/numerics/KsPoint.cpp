/*
 * Measures the distance between integer points and stores a point as a tagged object whose field 1
 * holds x and y.
 */
#include "numerics/KsPoint.h"

#include "core/KsFastSqrt.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"

float KsPoint::distanceTo(const KsPoint& other) const
{
    const float dx = static_cast<float>(other.x - x);
    const float dy = static_cast<float>(other.y - y);
    return ksFastSqrt(dy * dy + dx * dx);
}

KsByteStream& operator<<(KsByteStream& stream, const KsPoint& p)
{
    KsTaggedWriter writer(stream, 10003, 1);
    const int32_t xy[2] = {p.x, p.y};
    writer.putInt32Array(1, xy, 2);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPoint& p)
{
    KsTaggedReader reader(stream, 10003, QStringLiteral("KsPoint"));
    while (reader.next()) {
        // Fields with other tags are skipped; an object without field 1 leaves p as it was.
        if (reader.tag() != 1)
            continue;
        p.x = reader.getInt32ArrayVal(0);
        p.y = reader.getInt32ArrayVal(1);
    }
    return stream;
}
