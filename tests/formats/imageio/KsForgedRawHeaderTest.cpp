// DNG and TIFF-based raws whose directories declare raw data that cannot be
// there: each is refused with a text naming the file and what is wrong
// before anything is decoded; damage to a preview's directory leaves the
// decode of the raw as it was.
#include "formats/imageio/DngFixture.h"
#include "SampleFolder.h"
#include "formats/imageio/KsRawDecoderDriver.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawMosaic.h"
#include "pixel/KsPlanarData.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// A file that cannot be opened gives an empty array, which the sample test takes as "sample not
// there".
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, so a path reused from an earlier round keeps no tail of the
// longer file. A short write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Entries of a little- or big-endian TIFF file's directories, to forge.
struct TiffPatch
{
    // A reference: patches change the caller's array directly, and that array must outlive this
    // object.
    QByteArray& b;
    // TIFF starts with II for little-endian and MM for big-endian, so the first byte decides.
    bool little() const { return b[0] == 'I'; }
    // Gathers the bytes from the most significant down, whichever end they are stored at. The
    // little-endian bytes 34 12 are read as 12, then 34, giving 0x1234.
    uint32_t get(int at, int width) const
    {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | uint8_t(b[at + (little() ? width - 1 - i : i)]);
        return v;
    }
    // Works from the least significant byte up. With a width of 2 the upper half of the value is
    // dropped, so 0x7FFFFFFF is stored as 0xFFFF.
    void put(int at, int width, uint32_t v)
    {
        for (int i = 0; i < width; ++i)
            b[at + (little() ? i : width - 1 - i)] = char(v >> (8 * i));
    }
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory.
    int ifd0() const { return int(get(4, 4)); }
    // The directory of IFD0's first SubIFD.
    int subIfd() const
    {
        // The value field of the entry is taken as the directory's offset, as TIFF stores it for a
        // single SubIFD. The result is -1 when the tag is absent.
        const int e = entry(ifd0(), 330);
        return e < 0 ? -1 : int(get(e + 8, 4));
    }
    // Returns the entry's byte offset in the file, or -1. A directory is a 2-byte count followed
    // by entries of 12 bytes, so in a directory at offset 8 the third entry stands at 8 + 2 + 24 =
    // 34.
    int entry(int directory, uint16_t tag) const
    {
        const int count = int(get(directory, 2));
        for (int i = 0; i < count; ++i)
            if (get(directory + 2 + 12 * i, 2) == tag)
                return directory + 2 + 12 * i;
        return -1;
    }
    // Sets the first value of a SHORT or LONG entry (the value may stand
    // in the entry or elsewhere).
    void setFirst(int directory, uint16_t tag, uint32_t value)
    {
        const int e = entry(directory, tag);
        // A fatal assertion leaves this method alone, not the calling test, which goes on with the
        // bytes unpatched and the failure recorded.
        ASSERT_GE(e, 0) << "no tag " << tag;
        // Type 3 is SHORT with 2 bytes; anything else is handled as a 4-byte LONG.
        const int width = get(e + 2, 2) == 3 ? 2 : 4;
        // Values of up to 4 bytes in total stand in the entry itself, otherwise the entry holds
        // their offset. Two SHORTs fit; three need 6 bytes and lie elsewhere.
        const int place = int(get(e + 4, 4)) * width <= 4 ? e + 8 : int(get(e + 8, 4));
        put(place, width, value);
    }
    // Finds the value by the same rule as setFirst(). A missing tag reads as 0, so callers compare
    // with a nonzero value to prove that the tag is there.
    uint32_t first(int directory, uint16_t tag) const
    {
        const int e = entry(directory, tag);
        if (e < 0)
            return 0;
        const int width = get(e + 2, 2) == 3 ? 2 : 4;
        const int place = int(get(e + 4, 4)) * width <= 4 ? e + 8 : int(get(e + 8, 4));
        return get(place, width);
    }
};

// The decode's failure, or an empty text with the mosaic when it decoded.
QString decodeFailure(const QString& path, KsRawMosaic* decoded = nullptr)
{
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    // Other exception types pass through and fail the test, since a refusal has to arrive as KsEx
    // with a text.
    try {
        driver.decodeBayer(path, mosaic, nullptr);
    } catch (const KsEx& e) {
        return e.message();
    }
    // Assigned after success alone; on failure the caller's mosaic keeps what it had.
    if (decoded)
        *decoded = mosaic;
    return QString();
}

// Exact equality, bit for bit, with no tolerance: the same raw bytes must decode to the same
// floats. Missing planes on either side count as different.
bool samePlanes(const KsRawMosaic& a, const KsRawMosaic& b)
{
    // The sizes must agree before the rows are compared, since the loops below use the first
    // mosaic's size for both.
    if (!a.planes || !b.planes || a.planes->width != b.planes->width || a.planes->height != b.planes->height)
        return false;
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < a.planes->height; ++y)
            if (std::memcmp(a.planes->row(p, y), b.planes->row(p, y), size_t(a.planes->width) * sizeof(float)) != 0)
                return false;
    return true;
}

DngFixture mosaic()
{
    DngFixture dng;
    // The values run from 2000 to 2000 + 40 * 96 = 5840 and change along rows and columns, so
    // shifted or misread data would show. Row 1, column 2 gives 13 and thus 2520.
    dng.value = [](int r, int c, int) { return uint16_t(2000 + 40 * ((r * 7 + c * 3) % 97)); };
    return dng;
}

// One way to break a file: through the fixture before it is written, or through the finished
// bytes. Either function may be null, and then that step is left out.
struct Forgery
{
    const char* name;
    std::function<void(DngFixture&)> setUp; // before writing
    std::function<void(TiffPatch&)> forge;  // on the written bytes
    // Null when the text depends on where the fixture put its directory; the test then builds it
    // from the patched file.
    const char* expected; // %1 the path, %2 the file's size
};
} // namespace

// The raw is IFD0's one uncompressed strip of 64 x 48 photosites at 16
// bits (6,144 bytes), or the crop the fixture gives it.
TEST(KsForgedRawHeader, ImpossibleDeclarationsAreRefusedWithTheirReason)
{
    // The forged numbers contradict the strip's 6,144 bytes: at 32 columns the image needs 32 * 48
    // * 2 = 3,072, and at 12 bits 64 * 48 * 1.5 = 4,608. Too many bytes are refused just as too
    // few are.
    const Forgery forgeries[] = {
        {"strip offset past the end", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 273, 0xFFFFFFFFu); },
         "%1 is cut short or damaged: the raw data's strip starts at offset 4,294,967,295, past the end of the file "
         "(%2 bytes)"},
        {"strip offset at the end", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 273, uint32_t(t.b.size())); },
         "%1 is cut short or damaged: the raw data's strip starts at offset %2, past the end of the file (%2 bytes)"},
        {"strip offset on the header", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 273, 1); },
         "%1 is damaged: the raw data's strip at offset 1 lies over the file's header"},
        {"strip offset on the directory", nullptr,
         [](TiffPatch& t) { t.setFirst(t.ifd0(), 273, uint32_t(t.ifd0() + 20)); },
         nullptr}, // the text names the directory's place, below
        {"byte count past the end", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 279, 0x7FFFFFFFu); },
         "%1 declares 64 x 48 photosites at 16 bits, but its strip holds 2,147,483,647 bytes"},
        {"byte count short", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 279, 8); },
         "%1 declares 64 x 48 photosites, but its strip holds 8 bytes"},
        {"width the strip cannot hold", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 256, 32); },
         "%1 declares 32 x 48 photosites at 16 bits, but its strip holds 6,144 bytes"},
        {"fewer bits than the strip holds", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 258, 12); },
         "%1 declares 64 x 48 photosites at 12 bits, but its strip holds 6,144 bytes"},
        {"no rows a strip", nullptr, [](TiffPatch& t) { t.setFirst(t.ifd0(), 278, 0); },
         "%1 declares a raw image of 64 x 48 photosites in strips of 64 x 0"},
        {"crop outside the size",
         [](DngFixture& d) {
             // The crop keeps its full width of 64 but starts at column 8, so it would end at 72
             // in an image 64 wide.
             d.defaultCrop[0] = 8;
             d.defaultCrop[2] = 64;
             d.defaultCrop[3] = 48;
         },
         nullptr, "%1 declares a crop of 64 x 48 at (8, 0), outside its 64 x 48 active photosites"},
        {"crop larger than the size",
         [](DngFixture& d) {
             d.defaultCrop[2] = 64;
             d.defaultCrop[3] = 4096;
         },
         nullptr, "%1 declares a crop of 64 x 4096 at (0, 0), outside its 64 x 48 active photosites"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.name);
        DngFixture dng = mosaic();
        if (f.setUp)
            f.setUp(dng);
        const QString path = dir.filePath(QStringLiteral("forged.dng"));
        ASSERT_TRUE(dng.write(path));
        QByteArray bytes = readAll(path);
        TiffPatch patch{bytes};
        // Proves that IFD0 holds the expected strip before anything is changed; otherwise a patch
        // could hit the wrong directory and the refusal would mean nothing.
        ASSERT_EQ(patch.first(patch.ifd0(), 279), 6144u);
        if (f.forge)
            f.forge(patch);
        ASSERT_TRUE(writeAll(path, bytes));
        // English grouping is fixed here because the messages write offsets and byte counts as
        // 6,144 whatever the system's locale. Image dimensions such as 4096 appear without
        // grouping.
        const QString size = QLocale(QLocale::English).toString(bytes.size());
        // Offset 20 into the directory falls inside its second entry, which covers bytes 14 to 25,
        // so the strip would overlap the directory.
        const QString expected = f.expected
                               ? QString::fromLatin1(f.expected).arg(path, size)
                               : QStringLiteral("%1 is damaged: the raw data's strip at offset %2 lies over the "
                                                "directory at offset %3")
                                     .arg(path)
                                     .arg(QLocale(QLocale::English).toString(patch.ifd0() + 20))
                                     .arg(QLocale(QLocale::English).toString(patch.ifd0()));
        // The driver puts its own prefix before the reason, so the whole message is compared, not
        // just a part of it.
        EXPECT_EQ(decodeFailure(path).toStdString(), ("Failed to decode raw file: " + expected).toStdString());
    }
}

// The raw in IFD0's SubIFD, a small preview in IFD0 (NewSubfileType 1):
// whatever is done to the preview's strip, the raw decodes as before.
TEST(KsForgedRawHeader, DamagedPreviewLeavesTheRawAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DngFixture dng = mosaic();
    dng.rawInSubIfd = true;
    const QString whole = dir.filePath(QStringLiteral("whole.dng"));
    ASSERT_TRUE(dng.write(whole));
    KsRawMosaic reference;
    // The undamaged file has to decode first; its mosaic is the measure for all the damaged
    // copies.
    ASSERT_EQ(decodeFailure(whole, &reference).toStdString(), "");
    const QByteArray original = readAll(whole);
    const uint32_t size = uint32_t(original.size());
    // The edges of what an offset or count can be: nothing, inside the header, the last byte,
    // exactly the end, well past it, and the largest signed and unsigned 32-bit numbers.
    const uint32_t values[] = {0, 1, size - 1, size, 2 * size, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // The same tags that get a raw refused when they stand in its own directory. Here they belong
    // to the preview, so all 28 combinations must decode.
    for (uint16_t tag : {uint16_t(273), uint16_t(279), uint16_t(256), uint16_t(258)}) {
        for (uint32_t value : values) {
            SCOPED_TRACE("tag " + std::to_string(tag) + " = " + std::to_string(value));
            // The copy shares its data with the original until the first patched byte, when Qt
            // detaches it, so each round starts from whole bytes.
            QByteArray bytes = original;
            TiffPatch patch{bytes};
            // The value 1 marks IFD0 as a reduced image, confirming that the raw really is in the
            // SubIFD.
            ASSERT_EQ(patch.first(patch.ifd0(), 254), 1u);
            patch.setFirst(patch.ifd0(), tag, value);
            const QString path = dir.filePath(QStringLiteral("preview.dng"));
            ASSERT_TRUE(writeAll(path, bytes));
            KsRawMosaic decoded;
            ASSERT_EQ(decodeFailure(path, &decoded).toStdString(), "");
            EXPECT_TRUE(samePlanes(reference, decoded));
            // The gain is kept beside the planes, so equal planes alone would not show that it
            // survived.
            EXPECT_EQ(reference.greenGain, decoded.greenGain);
        }
    }
}

// The forgeries that the replay of mutilated sample raws found rendered as
// pictures: each is refused now. Skips without the samples.
TEST(KsForgedRawHeader, ForgedSampleHeadersAreRefused)
{
    const QString root = ksSamplePath(QStringLiteral("raw/"));
    // A single changed value in a real file. In the third row, 3 x 1182 photosites at 14 bits need
    // about 6,206 bytes, far from the 3,905,328 the strip holds.
    struct Case
    {
        const char* file;
        int directory; // 0 IFD0, 1 its first SubIFD
        uint16_t tag;
        // Which value of an entry with several, counted from 0, such as one tile's offset out of
        // two.
        int index;
        uint32_t value;
        const char* expected; // %1 the path
    } cases[] = {
        {"Canon/EOS_Kiss_X4_colorchart.dng", 0, 273, 0, 0xFFFFFFFFu,
         "%1 is cut short or damaged: the raw data's strip starts at offset 4,294,967,295, past the end of the file "
         "(3,906,864 bytes)"},
        {"Canon/EOS_Kiss_X4_colorchart.dng", 0, 273, 0, 0,
         "%1 is damaged: the raw data's strip at offset 0 lies over the file's header"},
        {"Canon/EOS_Kiss_X4_colorchart.dng", 0, 256, 0, 3,
         "%1 declares 3 x 1182 photosites at 14 bits, but its strip holds 3,905,328 bytes"},
        {"Kodak/DC120_P003908.KDC", 1, 273, 0, 0xFFFFFFFFu,
         "%1 is cut short or damaged: the raw data's strip starts at offset 4,294,967,295, past the end of the file "
         "(843,328 bytes)"},
        {"Kodak/DC120_P003908.KDC", 1, 279, 0, 8, "%1 declares 848 x 976 photosites, but its strip holds 8 bytes"},
        {"Blackmagic/BMPCC_cinemadng_test.dng", 0, 324, 0, 188280,
         "%1 is damaged: the raw data's tile 1 of 2 at offset 188,280 holds no JPEG data"},
        {"Blackmagic/BMPCC_cinemadng_test.dng", 0, 323, 0, 0x7FFFFFFFu,
         "%1 declares 976 x 2147483647 photosites at 12 bits a tile, but its tile 1 of 2 holds JPEG data of 1085312 "
         "samples at 12 bits"},
        {"Blackmagic/BMPCC_cinemadng_test.dng", 0, 277, 0, 2,
         "%1 declares 2 samples a photosite for its colour filter array, which has one"},
        {"Blackmagic/BMPCC_cinemadng_test.dng", 0, 257, 0, 556,
         "%1 declares a crop of 1920 x 1080 at (16, 16), outside its 1952 x 556 active photosites"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int tried = 0;
    for (const Case& c : cases) {
        const QByteArray original = readAll(root + QLatin1String(c.file));
        // A missing sample is passed over, so a partial collection still tests what it has.
        if (original.isEmpty())
            continue;
        SCOPED_TRACE(std::string(c.file) + " tag " + std::to_string(c.tag));
        QByteArray bytes = original;
        TiffPatch patch{bytes};
        const int directory = c.directory == 0 ? patch.ifd0() : patch.subIfd();
        // A file without a SubIFD gives -1 and stops the test here, before the entry search can
        // read from a negative place.
        ASSERT_GT(directory, 0);
        const int e = patch.entry(directory, c.tag);
        ASSERT_GE(e, 0);
        const int width = patch.get(e + 2, 2) == 3 ? 2 : 4;
        const int count = int(patch.get(e + 4, 4));
        // The same rule as in TiffPatch::setFirst(), repeated because the index has to be added in
        // units of the value's width.
        const int place = count * width <= 4 ? e + 8 : int(patch.get(e + 8, 4));
        patch.put(place + c.index * width, width, c.value);
        // The forged copy goes to the temporary folder under the sample's own name, so the sample
        // itself is never written.
        const QString path = dir.filePath(QFileInfo(QLatin1String(c.file)).fileName());
        ASSERT_TRUE(writeAll(path, bytes));
        EXPECT_EQ(decodeFailure(path).toStdString(),
                  ("Failed to decode raw file: " + QString::fromLatin1(c.expected).arg(path)).toStdString());
        ++tried;
    }
    // Skipped when no sample was found at all, so that an empty loop does not pass as a success.
    if (tried == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}
