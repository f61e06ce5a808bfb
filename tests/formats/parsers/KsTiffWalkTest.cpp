// Hostile TIFF directories built in memory: loops, counts and offsets that
// point outside the stream, and BigTIFF offsets beyond 32 bits.
#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsMemoryStream.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A little-endian classic TIFF: header, then IFD0 at 8 with the entries
// given as (tag, type, count, value) and the next offset.
QByteArray classicTiff(const QList<std::array<uint32_t, 4>>& entries, uint32_t next, uint16_t count = 0xFFFF)
{
    KsMemoryStream s;
    s.setByteOrder(1);
    s.write("II*\0", 4);
    s.putUInt32(8);
    s.putUInt16(count == 0xFFFF ? uint16_t(entries.size()) : count);
    for (const auto& e : entries) {
        s.putUInt16(uint16_t(e[0]));
        s.putUInt16(uint16_t(e[1]));
        s.putUInt32(e[2]);
        s.putUInt32(e[3]);
    }
    s.putUInt32(next);
    const int64_t size = s.size();
    return QByteArray(reinterpret_cast<const char*>(s.data()), int(size));
}

void parse(QByteArray bytes, KsMetadata& md)
{
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    KsTiffParser().parse(stream, md);
}

} // namespace

TEST(TiffWalk, hostileDirectoriesEndWithNotedErrors)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        int directories; // records made
    };
    const QList<Case> cases = {
        {"next offset points back at itself", classicTiff({{256, 3, 1, 64}}, 8), 1},
        {"entry count far beyond the file", classicTiff({{256, 3, 1, 64}}, 0, 4000), 0},
        {"next offset outside the file", classicTiff({{256, 3, 1, 64}}, 0x7FFFFFF0u), 1},
        {"EXIF pointer outside the file", classicTiff({{34665, 4, 1, 0xFFFFFFF0u}}, 0), 1},
        {"EXIF pointer back at IFD0", classicTiff({{34665, 4, 1, 8}}, 0), 1},
        {"value block with a huge count", classicTiff({{271, 2, 0x40000000u, 20}}, 0), 1},
        {"sub-IFD list pointing at IFD0", classicTiff({{330, 4, 1, 8}}, 0), 1},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        ASSERT_NO_THROW(parse(c.bytes, md)) << c.what;
        EXPECT_EQ(md.ifds().size(), c.directories) << c.what;
        EXPECT_FALSE(md.tiff.Make.isSet()) << c.what;
    }
    KsMetadata loop;
    parse(cases[0].bytes, loop);
    EXPECT_FALSE(loop.errors().isEmpty());
}

TEST(TiffWalk, valuesInsideTheFileAreRead)
{
    QByteArray bytes = classicTiff({{271, 2, 6, 38}, {274, 3, 1, 6}}, 0);
    bytes += QByteArray("Canon\0", 6);
    KsMetadata md;
    parse(bytes, md);
    EXPECT_EQ(md.tiff.Make.valueOr(QString()), QStringLiteral("Canon"));
    EXPECT_EQ(int(md.tiff.Orientation.value), 6);
    EXPECT_EQ(md.tiff.Make.priority(), 2); // IFD0 without NewSubfileType 0

    // Offsets beyond what a float holds exactly keep every digit.
    for (uint32_t offset : {16777217u, 0xFFFFFFFFu}) {
        KsMetadata far;
        parse(classicTiff({{273, 4, 1, offset}}, 0), far);
        ASSERT_TRUE(far.tiff.StripOffsets.isSet());
        EXPECT_EQ(far.tiff.StripOffsets.value.value(0), offset);
    }
}

TEST(TiffWalk, bigTiffOffsetsBeyondThirtyTwoBitsDoNotWrap)
{
    // IFD0 offset 2^32 + 16: truncated to 32 bits it would land on 16.
    KsMemoryStream s;
    s.setByteOrder(1);
    s.write("II+\0", 4);
    s.putUInt16(8);
    s.putUInt16(0);
    s.putUInt64((uint64_t(1) << 32) + 16);
    s.putUInt64(1); // a directory of one entry at 16
    s.putUInt16(271);
    s.putUInt16(2);
    s.putUInt64(4);
    s.write("Bad\0\0\0\0\0", 8);
    s.putUInt64(0);
    const int64_t size = s.size();
    QByteArray bytes(reinterpret_cast<const char*>(s.data()), int(size));
    KsMetadata md;
    ASSERT_NO_THROW(parse(bytes, md));
    EXPECT_FALSE(md.tiff.Make.isSet());
    EXPECT_TRUE(md.ifds().isEmpty());
}
