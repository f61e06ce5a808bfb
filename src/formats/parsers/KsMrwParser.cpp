/*
 * Walks a chain of blocks, each a four-byte name and a big-endian length followed by its data, and
 * stores what the known ones hold. White-balance levels are kept until the walk ends, because
 * their order depends on the camera model. A wrong signature throws; a truncated block ends the
 * walk with a recorded error.
 */
#include "formats/parsers/KsMrwParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsByteStream.h"

#include <cstring>

namespace {

const char kSignature[] = "\0MRM";

} // namespace

QList<KsFileFormat> KsMrwParser::formats() const
{
    return ksMrwParserFormats();
}

QList<KsFileFormat> KsMrwParser::detect(KsByteStream& stream)
{
    if (stream.size() < 8 || !stream.matchesAt(0, kSignature, 4))
        return {};
    return ksMrwParserFormats();
}

QList<float> KsMrwParser::readLevels(KsByteStream& s, uint64_t data)
{
    // Four scale bytes, then four 16-bit levels.
    s.seek(int64_t(data + 4));
    QList<float> levels;
    for (int i = 0; i < 4; ++i)
        levels.append(s.getUInt16());
    return levels;
}

void KsMrwParser::storeLevels(const QList<float>& v, KsMetadata& md)
{
    // R, G, G, B; the DiMAGE A200 stores G, B, R, G. The model is known
    // only once the TIFF block, which follows, is read.
    if (v.size() != 4)
        return;
    // A stored G, B, R, G is picked as elements 2, 0, 3, 1 to give R, G, G, B.
    if (md.tiff.Model.valueOr(QString()).contains(QLatin1String("A200")))
        md.aux.WBLevels.set({v[2], v[0], v[3], v[1]}, 1);
    else
        md.aux.WBLevels.set(v, 1);
}

void KsMrwParser::parse(KsByteStream& s, KsMetadata& md)
{
    if (s.size() < 8 || !s.matchesAt(0, kSignature, 4))
        throw KsEx(QStringLiteral("Invalid signature in MRW file"));
    s.setByteOrder(0);
    s.seek(4);
    // The declared length counts from byte 8; the 64-bit sum cannot wrap, and the stream's size
    // caps it.
    const uint64_t end = qMin<uint64_t>(8 + uint64_t(s.getUInt32()), uint64_t(s.size()));
    uint64_t pos = 8;
    QList<float> levels;
    while (pos + 8 <= end) {
        s.seek(int64_t(pos));
        char name[4];
        s.read(name, 4);
        const uint32_t length = s.getUInt32();
        const uint64_t data = pos + 8;
        // The loop condition guarantees data <= end, so this subtraction cannot underflow.
        if (length > end - data) {
            md.addError(QStringLiteral("MRW block at %1 is cut short").arg(pos));
            break;
        }
        if (std::memcmp(name, "\0PRD", 4) == 0 && length >= 16) {
            s.seek(int64_t(data + 8));
            md.tiff.ImageLength.set(s.getUInt16(), 1);
            md.tiff.ImageWidth.set(s.getUInt16(), 1);
        } else if (std::memcmp(name, "\0WBG", 4) == 0 && length >= 12) {
            levels = readLevels(s, data);
        } else if (std::memcmp(name, "\0TTW", 4) == 0) {
            // A failure inside the TIFF block is recorded and the walk goes on, so levels already
            // read are still stored.
            try {
                KsTiffParser::parseBlock(s, int64_t(data), md);
            } catch (const KsEx& e) {
                md.addError(e.message());
            }
        }
        pos = data + length;
    }
    storeLevels(levels, md);
}
