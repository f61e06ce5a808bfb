/*
 * Packs a maker note into a fixed 18-byte header plus its bytes and unpacks it again; both
 * directions must keep the same field order and widths.
 */
#include "formats/metadata/KsMakernote.h"

#include "io/KsMemoryStream.h"

namespace {

const uint32_t kHeaderBytes = 8 + 4 + 4 + 1 + 1;

} // namespace

void KsMakernote::serialize(QByteArray& out) const
{
    KsMemoryStream stream(kHeaderBytes + uint32_t(data.size()));
    stream.setByteOrder(1);
    stream.putUInt64(offset);
    stream.putInt32(byteOrder);
    // Taken from the data, not from byteCount, so the count matches what follows.
    stream.putUInt32(uint32_t(data.size()));
    stream.putUInt8(isMerged ? 1 : 0);
    stream.putUInt8(isStoredCopy ? 1 : 0);
    if (!data.isEmpty())
        stream.write(data.constData(), uint32_t(data.size()));
    const int64_t size = stream.size();
    out = QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

bool KsMakernote::deserialize(const QByteArray& in)
{
    clear();
    if (uint32_t(in.size()) < kHeaderBytes)
        return false;
    QByteArray copy = in;
    KsMemoryStream stream(copy.data(), uint32_t(copy.size()));
    stream.setByteOrder(1);
    KsMakernote note;
    note.offset = stream.getUInt64();
    note.byteOrder = stream.getInt32();
    note.byteCount = stream.getUInt32();
    note.isMerged = stream.getUInt8() != 0;
    note.isStoredCopy = stream.getUInt8() != 0;
    // With 118 bytes in, the count must be 100. The size check above keeps the subtraction from
    // wrapping, and on a mismatch the record stays cleared because only the local note was filled.
    if (uint64_t(note.byteCount) != uint64_t(in.size()) - kHeaderBytes)
        return false;
    note.data = in.mid(int(kHeaderBytes));
    *this = note;
    return true;
}
