/*
 * Stores colour records as tagged objects and reads them back. Each operator hands its type id and
 * float count to one of two shared helpers, which treat the record as a plain float array. The id
 * and count must agree between the two operators of a type, or stored data can no longer be read
 * back.
 */
#include "pixel/KsPixelStreaming.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"

namespace {

constexpr int kValuesTag = 1;

// The record must begin with count adjacent floats, since it is read through a bare float pointer;
// reordering a record's fields changes the stored format.
void writeRecord(KsByteStream& stream, uint32_t typeId, const void* record, int count)
{
    KsTaggedWriter writer(stream, typeId, 1);
    writer.putFloat32Array(kValuesTag, static_cast<const float*>(record), count);
}

// Reads into a copy and stores it only when the whole object was read.
template <typename Record>
void readRecord(KsByteStream& stream, uint32_t typeId, const char* typeName, Record& record, int count)
{
    const QString name = QLatin1String(typeName);
    KsTaggedReader reader(stream, typeId, name);
    // Starting from the caller's current values lets the final store run unconditionally, even
    // when no values item turned up.
    Record read = record;
    float* values = reinterpret_cast<float*>(&read);
    for (;;) {
        // Tested before every item, so truncated data throws here while record is still untouched.
        if (stream.atEnd())
            throw KsEx(QStringLiteral("KsTaggedReader: Data ends before the end of the object of type %1").arg(name));
        if (!reader.next())
            break;
        if (reader.tag() != kValuesTag)
            continue;
        // Fetches exactly count elements; if the tag occurs twice, the later item overwrites the
        // earlier.
        for (int i = 0; i < count; ++i)
            values[i] = reader.getFloat32ArrayVal(i);
    }
    record = read;
}

} // namespace

KsByteStream& operator<<(KsByteStream& stream, const KsPixel& pixel)
{
    writeRecord(stream, 10017, &pixel, 4);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPixel& pixel)
{
    readRecord(stream, 10017, "KsPixel", pixel, 4);
    return stream;
}

KsByteStream& operator<<(KsByteStream& stream, const KsPixelXYZ& pixel)
{
    writeRecord(stream, 10018, &pixel, 4);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPixelXYZ& pixel)
{
    readRecord(stream, 10018, "KsPixelXYZ", pixel, 4);
    return stream;
}

KsByteStream& operator<<(KsByteStream& stream, const KsPixelLab& pixel)
{
    writeRecord(stream, 10019, &pixel, 3);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPixelLab& pixel)
{
    readRecord(stream, 10019, "KsPixelLab", pixel, 3);
    return stream;
}

KsByteStream& operator<<(KsByteStream& stream, const KsPixelYUV& pixel)
{
    writeRecord(stream, 10020, &pixel, 3);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPixelYUV& pixel)
{
    readRecord(stream, 10020, "KsPixelYUV", pixel, 3);
    return stream;
}

KsByteStream& operator<<(KsByteStream& stream, const KsPixelLCH& pixel)
{
    writeRecord(stream, 10021, &pixel, 3);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPixelLCH& pixel)
{
    readRecord(stream, 10021, "KsPixelLCH", pixel, 3);
    return stream;
}
