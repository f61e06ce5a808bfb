/*
 * Checks how an EXIF block copied from a camera file is fitted to a rendered output: the thumbnail
 * goes, and orientation and pixel sizes are set anew. A small builder writes TIFF blocks in both
 * byte orders, with IFD1 before or after the maker note. Each block is stripped first and fitted
 * second, then parsed again to see what a reader would find. Damaged and cut blocks go through the
 * same two calls to show that they neither grow nor fail.
 */
#include "formats/imageio/KsJpegExif.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Builds classic TIFF blocks entry by entry, in either byte order.
class TiffBuilder
{
public:
    explicit TiffBuilder(bool little) : m_little(little)
    {
        // The header takes 8 bytes: the order mark, 42 and the offset of the first directory. That
        // offset starts as 0 and is filled in with set32(4, ...).
        m_bytes = little ? QByteArray("II", 2) : QByteArray("MM", 2);
        put16(42);
        put32(0);
    }

    int size() const { return m_bytes.size(); }
    QByteArray bytes() const { return m_bytes; }

    void put16(uint32_t v)
    {
        if (m_little)
            m_bytes.append(char(v)).append(char(v >> 8));
        else
            m_bytes.append(char(v >> 8)).append(char(v));
    }
    void put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char(m_little ? v >> (8 * i) : v >> (24 - 8 * i)));
    }
    // Overwrites four bytes that have already been written; used for offsets known only later.
    void set32(int at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = char(m_little ? v >> (8 * i) : v >> (24 - 8 * i));
    }
    void append(const QByteArray& raw) { m_bytes.append(raw); }

    struct Entry
    {
        uint16_t tag, type;
        // Holds the value itself or, where it does not fit into four bytes, its offset from the
        // start of the block.
        uint32_t count, value;
    };
    // A directory here; returns the position of its next-offset word.
    int directory(const std::vector<Entry>& entries)
    {
        put16(uint32_t(entries.size()));
        for (const Entry& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            // A single SHORT sits in the first two bytes of the value field in both byte orders.
            // Written as one 32-bit number it would land in the last two of a big-endian block.
            if (e.type == 3 && e.count == 1) {
                put16(e.value);
                put16(0);
            } else {
                put32(e.value);
            }
        }
        // The position is returned so that the caller can link the next directory once its place
        // is known. Until then 0 ends the chain.
        const int next = size();
        put32(0);
        return next;
    }

private:
    bool m_little;
    QByteArray m_bytes;
};

const QByteArray kMakernote("MAKERNOTE-BYTES!", 16);
const QByteArray kThumbnail = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, 't');

struct Layout
{
    // The finished bytes; the two positions below are offsets into them.
    QByteArray block;
    int makernoteAt = 0;
    int ifd1At = 0;
};

// IFD0 (Orientation 6, ImageWidth 4000 as a LONG, Exif pointer), the
// Exif IFD (pixel sizes, a maker note), then IFD1 with its resolution
// and thumbnail, at the end or in front of the maker note.
Layout cameraBlock(bool little, bool thumbnailLast)
{
    TiffBuilder b(little);
    b.set32(4, 8);
    // A directory of three entries takes 2 + 36 + 4 = 42 bytes, so the Exif IFD starts at 8 + 42 =
    // 50.
    const int ifd0Next = b.directory({{256, 4, 1, 4000}, {274, 3, 1, 6}, {34665, 4, 1, 8 + 2 + 3 * 12 + 4}});
    const int exifAt = b.size();
    const int exifSize = 2 + 3 * 12 + 4;
    Layout out;
    const int ifd1Size = 2 + 3 * 12 + 4;
    const int ifd1Values = 8;
    const int tail = ifd1Size + ifd1Values + kThumbnail.size();
    // These positions are worked out before anything is written there, so the appends below must
    // follow the same order. The tail is 42 + 8 + 64 = 114 bytes: with the thumbnail last, the
    // maker note is at 92 and IFD1 at 108; otherwise IFD1 is at 92 and the maker note at 206.
    out.makernoteAt = exifAt + exifSize + (thumbnailLast ? 0 : tail);
    out.ifd1At = thumbnailLast ? out.makernoteAt + kMakernote.size() : exifAt + exifSize;
    b.directory({{40962, 3, 1, 3000}, {40963, 4, 1, 2000}, {37500, 7, uint32_t(kMakernote.size()), uint32_t(out.makernoteAt)}});
    auto writeIfd1 = [&] {
        // The resolution, 72/1 in 8 bytes, follows the directory, and the thumbnail follows the
        // resolution.
        const int values = out.ifd1At + ifd1Size;
        b.directory({{282, 5, 1, uint32_t(values)},
                     {513, 4, 1, uint32_t(values + ifd1Values)},
                     {514, 4, 1, uint32_t(kThumbnail.size())}});
        b.put32(72);
        b.put32(1);
        b.append(kThumbnail);
    };
    if (!thumbnailLast)
        writeIfd1();
    b.append(kMakernote);
    if (thumbnailLast)
        writeIfd1();
    // Links IFD1 behind IFD0; without this a parser following the chain would not reach the
    // thumbnail.
    b.set32(ifd0Next, uint32_t(out.ifd1At));
    out.block = b.bytes();
    return out;
}

void parse(const QByteArray& block, KsMetadata& md)
{
    QByteArray copy = block;
    KsMemoryStream stream(copy.data(), uint32_t(copy.size()));
    KsTiffParser::parseBlock(stream, 0, md);
}

TEST(KsJpegExif, ThumbnailDroppedOrientationAndSizeFitted)
{
    for (bool little : {true, false})
        for (bool last : {true, false}) {
            const Layout l = cameraBlock(little, last);
            QByteArray tiff = l.block;
            KsTiffParser::stripThumbnail(tiff);
            KsJpegExif::fitToOutput(tiff, 480, 640);
            SCOPED_TRACE(std::string(little ? "II" : "MM") + (last ? " thumbnail last" : " thumbnail first"));
            // The maker note stays where it was, byte for byte.
            EXPECT_EQ(tiff.mid(l.makernoteAt, kMakernote.size()), kMakernote);
            // Looks for 20 of the filler bytes, so it is not enough to drop the pointer and leave
            // the thumbnail data in the block.
            EXPECT_EQ(tiff.indexOf(kThumbnail.mid(4, 20)), -1);
            // A thumbnail at the end is cut off, from 222 bytes to 108. In front of the maker note
            // the length has to stay 222, because closing the gap would move the note.
            if (last)
                EXPECT_EQ(tiff.size(), l.ifd1At);
            else
                EXPECT_EQ(tiff.size(), l.block.size());
            KsMetadata md;
            parse(tiff, md);
            EXPECT_EQ(int(md.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))), 1);
            EXPECT_EQ(md.tiff.ImageWidth.valueOr(0), 480);
            // Width is stored here as a SHORT and height as a LONG, so both field types are
            // rewritten.
            EXPECT_EQ(md.exif.PixelXDimension.valueOr(0), 480);
            EXPECT_EQ(md.exif.PixelYDimension.valueOr(0), 640);
            EXPECT_EQ(md.findIfd(QStringLiteral("IFD1")), nullptr);
        }
}

TEST(KsJpegExif, OddBlocksAreLeftAloneOrCutSafely)
{
    // An IFD0 of more than 2000 entries is not touched.
    TiffBuilder big(true);
    big.set32(4, 8);
    big.put16(2001);
    big.append(QByteArray(2001 * 12 + 4, '\x01'));
    QByteArray tiff = big.bytes();
    KsTiffParser::stripThumbnail(tiff);
    EXPECT_EQ(tiff, big.bytes());

    // An IFD1 that claims IFD0's own table keeps it.
    TiffBuilder self(true);
    self.set32(4, 8);
    const int next = self.directory({{274, 3, 1, 8}});
    // The next-offset word at 22 points back to IFD0 at 8. Clearing IFD1 blindly would wipe the
    // main table, so the bytes in front of that word must survive.
    self.set32(next, 8);
    tiff = self.bytes();
    KsTiffParser::stripThumbnail(tiff);
    EXPECT_EQ(tiff.left(next), self.bytes().left(next));

    // Every prefix of a real layout, and junk, go through without harm.
    const QByteArray whole = cameraBlock(false, true).block;
    // Cuts the 222-byte block at each length from 0 up, so the end falls inside the header, the
    // directories, the maker note and the thumbnail in turn.
    for (int n = 0; n <= whole.size(); ++n) {
        QByteArray cut = whole.left(n);
        KsTiffParser::stripThumbnail(cut);
        KsJpegExif::fitToOutput(cut, 10, 10);
        EXPECT_LE(cut.size(), n);
    }
    // The lengths are given because the literals contain zero bytes, at which a plain string would
    // end.
    const QByteArray junks[] = {QByteArray(), QByteArray("II", 2), QByteArray("MM\0*", 4),
                                QByteArray("II*\0\xFF\xFF\xFF\x7F", 8), QByteArray("XX*\0\x08\0\0\0\0\0\0\0", 12)};
    for (const QByteArray& junk : junks) {
        QByteArray j = junk;
        KsTiffParser::stripThumbnail(j);
        KsJpegExif::fitToOutput(j, 1, 1);
        // Unlike the prefixes above, which may be shortened, these blocks must come back
        // unchanged.
        EXPECT_EQ(j, junk);
    }
}

} // namespace
