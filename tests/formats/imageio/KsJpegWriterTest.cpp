/*
 * Checks the JPEG writer by rendering a synthetic gradient image to a file and reading it back
 * with the project's reader, with libjpeg's header parser and, where installed, with exiftool and
 * identify. Expected computes the pixels a file should hold without going through JPEG. The static
 * segment functions are tested without a file: they write into a Recorder, whose list shows the
 * marker and bytes of each segment. Each test fills a KsMetadata record with setOutput, changes
 * single fields afterwards, and passes the same record to the image and to the writer.
 */
#include "KsJpegTestSupport.h"

#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsJPEGWriter.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsOutputSettings.h"
#include "pixel/KsPixelSpans.h"
#include "color/KsColorTransform.h"
#include "raster/KsCalcStatus.h"

#include <QCryptographicHash>

#include <cstdio>
#include <jpeglib.h>

namespace {


// Output settings for the whole image at level 0.
void setOutput(KsMetadata& record, int width, int height, int quality, int filter)
{
    // Changes the record's settings in place and sets sRGB, so a test that wants another profile
    // or a resolution assigns it after this call. Fields not named here keep what they had.
    KsOutputSettings& o = record.output;
    o.outputWidth = width;
    o.outputHeight = height;
    o.outputLevel = 0;
    o.quality = quality;
    o.metadataFilter = filter;
    o.profile = KsColorProfile::sRGB();
    o.embedProfile = true;
}

// What the writer should have put at an output pixel: the source pixel
// over grey through the output profile.
class Expected
{
public:
    // Pixel format, data type and profile are all given before initFromInternal, which sets up the
    // conversion from them.
    Expected(const KsColorProfileRef& profile, bool gray) : m_gray(gray)
    {
        m_transform.setPixelFormat(gray ? KsColorTransform::Gray : KsColorTransform::RGB);
        m_transform.setDataType(KsColorTransform::UInt8);
        m_transform.setProfile(profile);
        m_transform.initFromInternal();
    }
    std::vector<uint8_t> operator()(const KsPixel& source) const
    {
        KsPixel flat;
        // The backdrop is opaque mid grey, so a pixel with alpha 0, as in the source's top left
        // square, comes out as 128, 128, 128 before the profile conversion, whatever its own
        // colour.
        ksFlattenPixels(&source, &flat, 1, KsPixel(128.0f, 128.0f, 128.0f, 256.0f));
        // Three bytes are reserved for either kind; for grey the result is cut to the single byte
        // that counts, so callers may index only element 0.
        std::vector<uint8_t> out(3);
        m_transform.transform(&flat, static_cast<void*>(out.data()), 1);
        out.resize(m_gray ? 1 : 3);
        return out;
    }

private:
    KsColorTransform m_transform;
    bool m_gray;
};

// The initial values are what readHeader returns when the file cannot be opened. The -1 of
// densityUnit cannot come from a file, where 0 is a valid unit.
struct JpegHeader
{
    int width = 0, height = 0, components = 0, hSampling = 0, densityUnit = -1, xDensity = 0, yDensity = 0;
    bool jfif = false;
};

// Reads the header without starting decompression. Everything needed is copied out before
// jpeg_destroy_decompress, which frees the component table that comp_info points to.
JpegHeader readHeader(const QString& path)
{
    JpegHeader h;
    FILE* f = fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return h;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    h.width = int(cinfo.image_width);
    h.height = int(cinfo.image_height);
    h.components = cinfo.num_components;
    // The first component is the brightness channel of a colour file. Its factor is 2 when chroma
    // is stored at half the horizontal resolution and 1 when it is stored in full.
    h.hSampling = cinfo.comp_info[0].h_samp_factor;
    h.jfif = cinfo.saw_JFIF_marker;
    h.densityUnit = cinfo.density_unit;
    h.xDensity = cinfo.X_density;
    h.yDensity = cinfo.Y_density;
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return h;
}

// Keeps segments in the order they are written. The data is what follows the marker and length in
// a file, so offsets in the tests count from the segment's identifying name.
class Recorder : public KsJPEGWriter::MarkerSink
{
public:
    void writeMarker(int code, const QByteArray& data) override { segments.emplace_back(code, data); }
    std::vector<std::pair<int, QByteArray>> segments;
};

// Google Test builds a new fixture for each test, so each has its own temporary folder, removed
// with the fixture. Cases within one test reuse a file name and overwrite the file.
class KsJpegWriterTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    void write(JpegTestImage& image, KsMetadata& output, const QString& file)
    {
        KsJPEGWriter writer;
        writer.write(image, file, output, nullptr);
    }

    QTemporaryDir dir;
};

// Upright and turned images come back with the source's pixels, within
// JPEG precision, at the output's size.
TEST_F(KsJpegWriterTest, RoundTripKeepsPixelsUprightAndTurned)
{
    struct Case
    {
        // Orientation 6 as an example: the output is 300 x 200, and its pixel (299, 0) shows
        // source column 0 and row 300 - 1 - 299 = 0. The source's top left corner thus lands at
        // the top right.
        int orientation;
        int outW, outH;
        // Output pixel (x, y) shows source pixel (sx, sy).
        int (*sx)(int x, int y, int srcW, int srcH);
        int (*sy)(int x, int y, int srcW, int srcH);
    };
    const Case cases[] = {
        {1, 200, 300, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
        // Rotated 90 degrees clockwise for display.
        {6, 300, 200, [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
        {3, 200, 300, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
    };
    for (const Case& c : cases) {
        KsMetadata record;
        record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(c.orientation), 1);
        setOutput(record, c.outW, c.outH, 100, 2);
        // The image is given a pointer to the record, which is declared first and therefore
        // destroyed last. Its own size stays 200 x 300 for every orientation; only the output size
        // turns.
        JpegTestImage image(200, 300, &record);
        const QString file = path("round.jpg");
        write(image, record, file);
        const JpegPixels p = readJpeg(file);
        ASSERT_EQ(p.width, c.outW);
        ASSERT_EQ(p.height, c.outH);
        ASSERT_EQ(p.channels, 3);
        const Expected expected(record.output.profile, false);
        int worst = 0;
        // The steps 7 and 5 are odd, so the samples fall on every position inside the 8 x 8 blocks
        // instead of hitting the same one each time.
        for (int y = 0; y < p.height; y += 7)
            for (int x = 0; x < p.width; x += 5) {
                // The gradient is evaluated at the mapped source position, so a wrong turn or a
                // mirrored axis gives large differences and not just rounding errors.
                const KsPixel s = JpegTestSource::value(c.sx(x, y, 200, 300), c.sy(x, y, 200, 300), 200, 300);
                const std::vector<uint8_t> e = expected(s);
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(p.at(x, y)[k]) - int(e[size_t(k)])));
            }
        EXPECT_LE(worst, 4) << "orientation " << c.orientation;
    }
}

TEST_F(KsJpegWriterTest, QualityChoosesChromaSamplingAndGreyProfileOneComponent)
{
    struct Case
    {
        int quality;
        bool gray;
        int components;
        int hSampling;
    };
    // Qualities 95 and 96 lie on the two sides of the switch from halved to full chroma. A grey
    // file has no chroma, so its single component has factor 1 even at quality 50.
    const Case cases[] = {{95, false, 3, 2}, {96, false, 3, 1}, {50, true, 1, 1}};
    for (const Case& c : cases) {
        KsMetadata record;
        setOutput(record, 64, 40, c.quality, 2);
        if (c.gray)
            record.output.profile = KsColorProfile::grayscaleGamma22();
        JpegTestImage image(64, 40, &record);
        const QString file = path("q.jpg");
        write(image, record, file);
        const JpegHeader h = readHeader(file);
        EXPECT_EQ(h.components, c.components) << c.quality;
        EXPECT_EQ(h.hSampling, c.hSampling) << c.quality;
        if (c.gray) {
            const JpegPixels p = readJpeg(file);
            ASSERT_EQ(p.channels, 1);
            // Pixel (40, 30) lies outside the transparent square, with red 240 * 40 / 63 + 8,
            // about 160, and green 240 * 30 / 39 + 8, about 193. The wider tolerance of 6 allows
            // for the low quality.
            const KsPixel s = JpegTestSource::value(40, 30, 64, 40);
            EXPECT_NEAR(p.at(40, 30)[0], Expected(record.output.profile, true)(s)[0], 6);
        }
    }
}

// A conversion built ahead serves only a write to its own profile and
// kind: every write has the pixels of one that built its own.
TEST_F(KsJpegWriterTest, PreparedConversionServesOnlyItsOwnOutput)
{
    // Writes one image with the given profile and returns its decoded bytes. A non-null second
    // profile is prepared first, with settings that match the write in everything but the profile.
    const auto pixels = [this](const KsColorProfileRef& profile, const KsColorProfileRef& prepared) {
        KsMetadata record;
        setOutput(record, 48, 40, 100, 2);
        record.output.profile = profile;
        if (prepared) {
            KsOutputSettings ahead = record.output;
            ahead.profile = prepared;
            KsJPEGWriter::prepareConversion(ahead);
        }
        JpegTestImage image(48, 40, &record);
        const QString file = path("prepared.jpg");
        write(image, record, file);
        return readJpeg(file).bytes;
    };
    const KsColorProfileRef srgb = KsColorProfile::sRGB();
    const KsColorProfileRef wide = KsColorProfile::wideGamutRGB();
    const KsColorProfileRef grey = KsColorProfile::grayscaleGamma22();
    // The reference results come from calls that prepare nothing themselves.
    const std::vector<uint8_t> ownSrgb = pixels(srgb, nullptr);
    const std::vector<uint8_t> ownWide = pixels(wide, nullptr);
    const std::vector<uint8_t> ownGrey = pixels(grey, nullptr);
    // If both profiles gave equal bytes, using the wrong conversion would go unnoticed below.
    ASSERT_NE(ownSrgb, ownWide);
    EXPECT_EQ(pixels(srgb, srgb), ownSrgb);
    // From here matching and mismatched pairs alternate. A mismatch must give the bytes of the
    // write's own profile; the last pair also differs in kind, one component prepared against
    // three written.
    EXPECT_EQ(pixels(srgb, wide), ownSrgb);
    EXPECT_EQ(pixels(wide, srgb), ownWide);
    EXPECT_EQ(pixels(grey, grey), ownGrey);
    EXPECT_EQ(pixels(srgb, grey), ownSrgb);
}

// Bands compressed ahead while a cached top stage develops: only bands
// whose rows are made are compressed, nothing is computed for the others,
// and the write that takes them makes the file of a write that renders
// every band. Bands made for other settings, or before the source
// changed, are dropped by the write.
TEST_F(KsJpegWriterTest, BandsCompressedAheadMakeTheSameFile)
{
    KsMetadata record;
    setOutput(record, 64, 600, 95, 2);
    // The last argument makes the source cached, so tiles computed below can stay valid until
    // compressAhead looks for them.
    JpegTestImage image(64, 600, &record, true);
    JpegTestSource& source = *image.source;
    // Compares files from the start-of-scan marker on, which leaves out the header segments and
    // keeps the compressed pixels.
    const auto scan = [](const QString& file) {
        const QByteArray bytes = readAll(file);
        return bytes.mid(bytes.indexOf(QByteArray("\xFF\xDA", 2)));
    };
    // Each call that returns true has compressed one band; false means nothing more can be done
    // now. The count therefore tells how many bands were ready.
    const auto compressAll = [&image](const KsOutputSettings& settings) {
        int bands = 0;
        while (KsJPEGWriter::compressAhead(image, settings))
            ++bands;
        return bands;
    };
    {
        // Tile rows 1 and 2 (image rows 256 to 599) are made.
        KsReadLocker lock(image.lock());
        ASSERT_EQ(source.tileHeight(), 256);
        // Starting at 1 leaves tile row 0 uncomputed on purpose. The 600 rows make three tile
        // rows, the last one covering rows 512 to 599.
        for (int row = 1; row < source.tilesDown(0); ++row) {
            KsCalcStatus status;
            source.ensureTile(0, row, 0, status, lock);
        }
    }
    // Bands of 128 rows: 2, 3 and 4 lie in the made rows, band 1 does not,
    // and band 0 is the write's own.
    EXPECT_EQ(compressAll(record.output), 3);
    // The tile is still missing after the calls, which shows that compressing ahead did not render
    // it.
    EXPECT_FALSE(source.isTileValid(0, 0, 0, KsCalcStatus().requiredQuality));
    // The first write finds three bands waiting. Nothing is compressed ahead between the two
    // writes, so the second gives the reference file.
    write(image, record, path("ahead.jpg"));
    write(image, record, path("plain.jpg"));
    EXPECT_EQ(scan(path("ahead.jpg")), scan(path("plain.jpg")));
    // Two unreadable files would also compare equal, as empty arrays.
    EXPECT_FALSE(scan(path("plain.jpg")).isEmpty());

    KsOutputSettings other = record.output;
    other.quality = 80;
    // At least one band at quality 80 must be waiting, or the next write at quality 95 would have
    // nothing to reject.
    EXPECT_GT(compressAll(other), 0);
    write(image, record, path("other.jpg"));
    EXPECT_EQ(scan(path("other.jpg")), scan(path("plain.jpg")));

    // Bands made before the source changes are not taken after it.
    EXPECT_EQ(compressAll(record.output), 4);
    {
        KsReadLocker lock(image.lock());
        // The new shift is stored before the invalidation, so tiles made afterwards use it.
        source.shift = 32.0f;
        source.invalidate(lock);
        // Every tile is valid again before the write, so valid tiles alone cannot reveal that the
        // waiting bands show the old colours.
        for (int row = 0; row < source.tilesDown(0); ++row) {
            KsCalcStatus status;
            source.ensureTile(0, row, 0, status, lock);
        }
    }
    write(image, record, path("changed.jpg"));
    write(image, record, path("changedPlain.jpg"));
    EXPECT_EQ(scan(path("changed.jpg")), scan(path("changedPlain.jpg")));
    // Shows that the shift reached the file; the comparison above would also hold if the change
    // had been lost in both writes.
    EXPECT_NE(scan(path("changed.jpg")), scan(path("plain.jpg")));
}

TEST_F(KsJpegWriterTest, ResolutionBecomesJfifDensityUnlessFullMetadata)
{
    struct Case
    {
        int unit, filter;
        bool jfif;
        int densityUnit;
    };
    // The metadata unit counts none, inch and centimetre as 1, 2 and 3, and JFIF counts them as 0,
    // 1 and 2, so each expected unit is one lower. The last case uses metadata filter 3 and must
    // have no JFIF marker; its -1 is not compared.
    const Case cases[] = {{2, 2, true, 1}, {3, 2, true, 2}, {1, 2, true, 0}, {2, 3, false, -1}};
    for (const Case& c : cases) {
        KsMetadata record;
        setOutput(record, 16, 16, 90, c.filter);
        // Different values for the two axes make an exchange of x and y visible.
        record.output.xResolution = 300;
        record.output.yResolution = 240;
        record.output.resolutionUnit = c.unit;
        JpegTestImage image(16, 16, &record);
        const QString file = path("dpi.jpg");
        write(image, record, file);
        const JpegHeader h = readHeader(file);
        EXPECT_EQ(h.jfif, c.jfif) << c.unit << " " << c.filter;
        // Without a JFIF marker the density fields hold the library's defaults and say nothing
        // about the file.
        if (c.jfif) {
            EXPECT_EQ(h.densityUnit, c.densityUnit);
            EXPECT_EQ(h.xDensity, 300);
            EXPECT_EQ(h.yDensity, 240);
        }
    }
}

TEST(KsJpegSegments, ProfileChunksOfAtMost65486Bytes)
{
    // A profile larger than one chunk: tabulated curves of 12000 entries.
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<cmsUInt16Number> table(12000);
        // The three curves end at 65535, 65534 and 65533, so no two tables are equal. With 12000
        // two-byte entries each they take about 72000 bytes, more than one chunk and less than
        // two.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = cmsUInt16Number(i * (65535 - c) / (table.size() - 1));
        curves[c] = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    }
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    // The first call has no buffer and only reports the size; the second fills the array allocated
    // from it.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    QByteArray icc(int(size), '\0');
    cmsSaveProfileToMem(h, icc.data(), &size);
    cmsCloseProfile(h);
    for (cmsToneCurve* curve : curves)
        cmsFreeToneCurve(curve);
    // These bounds guarantee exactly two chunks, which the rest of the test relies on.
    ASSERT_GT(icc.size(), 65486);
    ASSERT_LT(icc.size(), 2 * 65486);
    KsColorProfileRef profile(new KsColorProfile);
    profile->loadFromMemory(icc.constData(), unsigned(icc.size()));

    Recorder r;
    KsJPEGWriter::writeProfileSegments(profile, r);
    ASSERT_EQ(r.segments.size(), 2u);
    QByteArray joined;
    for (size_t i = 0; i < 2; ++i) {
        // A chunk begins with the 12-byte name including its zero byte, then its number counted
        // from 1, then the number of chunks. Profile data starts at byte 14.
        const QByteArray& d = r.segments[i].second;
        EXPECT_EQ(r.segments[i].first, 0xE2);
        EXPECT_TRUE(d.startsWith(QByteArray("ICC_PROFILE\0", 12)));
        EXPECT_EQ(int(uint8_t(d[12])), int(i) + 1);
        EXPECT_EQ(int(uint8_t(d[13])), 2);
        joined += d.mid(14);
    }
    // The first chunk is filled completely, 65500 bytes with its header, and the second takes the
    // rest.
    EXPECT_EQ(r.segments[0].second.size(), 14 + 65486);
    EXPECT_EQ(joined, icc);

    // A null profile object and an empty reference both have to produce no segment, not one
    // without data.
    Recorder none;
    KsJPEGWriter::writeProfileSegments(KsColorProfile::nullProfile(), none);
    KsJPEGWriter::writeProfileSegments(KsColorProfileRef(), none);
    EXPECT_TRUE(none.segments.empty());
}

TEST(KsJpegSegments, MakernoteChunksCarrySizeOffsetAndDigest)
{
    // The stored form adds 18 bytes in front of the maker-note bytes.
    for (int total : {65457, 65458}) {
        KsMakernote note;
        note.data = QByteArray(total - 18, 'm');
        note.byteCount = uint32_t(note.data.size());
        QByteArray serialized;
        note.serialize(serialized);
        ASSERT_EQ(serialized.size(), total);
        Recorder r;
        KsJPEGWriter::writeMakernoteSegments(note, r);
        ASSERT_EQ(r.segments.size(), total == 65457 ? 1u : 2u);
        // The header takes 43 bytes, so a full segment is 43 + 65457 = 65500 bytes.
        EXPECT_EQ(r.segments[0].second.size(), 65500);
        // The digest covers the whole serialized note, not the single chunk, and is therefore the
        // same in every segment.
        const QByteArray digest = QCryptographicHash::hash(serialized, QCryptographicHash::Md5);
        QByteArray joined;
        for (size_t i = 0; i < r.segments.size(); ++i) {
            // Header layout: 19 bytes of name with its zero byte, the total size at 19, this
            // chunk's offset at 23, the 16-byte digest at 27, and data from 43.
            const QByteArray& d = r.segments[i].second;
            EXPECT_EQ(r.segments[i].first, 0xE1);
            EXPECT_TRUE(d.startsWith(QByteArray("ORIGINAL_MAKERNOTE\0", 19)));
            // Reads four bytes, highest first. The cast to uint8_t keeps bytes above 127 from
            // being sign-extended where char is signed.
            const auto be = [&d](int at) {
                return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16
                    | uint32_t(uint8_t(d[at + 2])) << 8 | uint32_t(uint8_t(d[at + 3]));
            };
            EXPECT_EQ(be(19), uint32_t(total));
            EXPECT_EQ(be(23), uint32_t(i * 65457));
            EXPECT_EQ(d.mid(27, 16), digest);
            joined += d.mid(43);
        }
        if (total == 65458) {
            // The second segment carries the single byte left over: 43 + 1 = 44.
            EXPECT_EQ(r.segments[1].second.size(), 44);
        }
        EXPECT_EQ(joined, serialized);
    }
    Recorder none;
    KsJPEGWriter::writeMakernoteSegments(KsMakernote(), none);
    EXPECT_TRUE(none.segments.empty());
}

// Which camera metadata a full-metadata output carries.
TEST(KsJpegSegments, CameraMetadataFollowsSourceAndSidecarFlags)
{
    // A minimal Exif segment. Whether it holds a maker note is told by the flag set for each case,
    // not by these bytes.
    KsJpegSegment exif;
    exif.marker = 0xE1;
    exif.data = QByteArray("Exif\0\0", 6) + QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    KsMakernote note;
    note.data = QByteArray(100, 'n');
    struct Case
    {
        const char* what;
        bool hasExif, exifHoldsNote, exifFromSidecar, hasNote, noteMerged, inherit;
        int expectExif, expectNote;
    };
    // Exif that holds the maker note is written and makes the separate note unnecessary. Exif
    // without one is left out, and here the note is left out with it. With no Exif, a merged note
    // needs the inherit flag and an unmerged one is written with the flag set. In the last case
    // the sidecar's Exif is dropped without inheritance, while the unmerged note still goes out.
    const Case cases[] = {
        {"exif with maker note", true, true, false, true, false, true, 1, 0},
        {"exif without maker note", true, false, false, true, false, true, 0, 0},
        {"raw source with maker note", false, false, false, true, false, true, 0, 1},
        {"merged maker note, not inherited", false, false, false, true, true, false, 0, 0},
        {"merged maker note, inherited", false, false, false, true, true, true, 0, 1},
        {"sidecar exif, not inherited", true, true, true, true, false, false, 0, 1},
    };
    for (const Case& c : cases) {
        KsMetadata record;
        record.output.inheritMakernote = c.inherit;
        if (c.hasExif) {
            KsJpegSegment s = exif;
            s.holdsMakernote = c.exifHoldsNote;
            s.fromSidecar = c.exifFromSidecar;
            record.setExifSegment(s);
        }
        if (c.hasNote) {
            KsMakernote n = note;
            n.isMerged = c.noteMerged;
            record.setMakernote(n);
        }
        Recorder r;
        KsJPEGWriter::writeCameraMetadata(record, 10, 10, r);
        // Segments are told apart by their leading name, because Exif and maker-note segments
        // share one marker. Other segments are not counted.
        int exifs = 0, notes = 0;
        for (const auto& s : r.segments) {
            exifs += s.second.startsWith("Exif") ? 1 : 0;
            notes += s.second.startsWith("ORIGINAL_MAKERNOTE") ? 1 : 0;
        }
        EXPECT_EQ(exifs, c.expectExif) << c.what;
        EXPECT_EQ(notes, c.expectNote) << c.what;
    }
}

// A camera JPEG turned 270 degrees, with a Canon maker note and a
// thumbnail: the output's Exif says upright and the output size, keeps the
// maker note and carries no thumbnail; the XMP added afterwards, the ICC
// profile and the pixels all survive, for our reader and for other tools.
TEST_F(KsJpegWriterTest, ExifFromCameraJpegIsUprightWithoutThumbnail)
{
    const QString sample = jpegSamplesDir() + QStringLiteral("/Canon_5DMkIII__K6A7945.jpg");
    if (!QFile::exists(sample))
        GTEST_SKIP() << "sample files missing: " << sample.toStdString();
    KsMetadata record;
    record.load(sample, 0);
    // The checks below mean something only if the sample really has a maker note and is turned, so
    // both are required first.
    ASSERT_TRUE(record.exifSegment().holdsMakernote);
    ASSERT_EQ(int(record.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1))), 8);
    // Orientation 8 exchanges the axes, so the 64 x 48 source gives a 48 x 64 output. The call
    // comes after load, so the test's settings are the ones in force.
    setOutput(record, 48, 64, 92, 3);
    record.output.profile = KsColorProfile::adobeRGB();
    JpegTestImage image(64, 48, &record);
    const QString file = path("camera.jpg");
    write(image, record, file);
    KsImageIO::OutputXmp what;
    what.embedSettings = false;
    record.dc.format.set(QStringLiteral("image/jpeg"), 1);
    // The XMP is added to the finished file, so this step must follow the write. Everything
    // checked below has to survive it.
    KsImageIO::writeOutputXmp(record, what, file, QString());

    const QByteArray bytes = readAll(file);
    const QByteArray source = readAll(sample);
    // The old thumbnail's bytes are gone.
    const int thumb = source.indexOf(QByteArray("\xFF\xD8\xFF", 3), 4);
    ASSERT_GT(thumb, 0);
    // Looks for 200 bytes of the old thumbnail, taken from just behind its start marker.
    EXPECT_EQ(bytes.indexOf(source.mid(thumb + 2, 200)), -1);

    const JpegPixels p = readJpeg(file);
    EXPECT_EQ(p.width, 48);
    EXPECT_EQ(p.height, 64);

    KsMetadata back;
    back.load(file, 0);
    // The fallback 0 differs from the expected 1, so a missing tag fails the check; the same holds
    // for the two dimensions below.
    EXPECT_EQ(int(back.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))), 1);
    EXPECT_EQ(back.exif.PixelXDimension.valueOr(0), 48);
    EXPECT_EQ(back.exif.PixelYDimension.valueOr(0), 64);
    EXPECT_TRUE(back.exifSegment().holdsMakernote);
    EXPECT_EQ(back.tiff.Model.valueOr(QString()), record.tiff.Model.valueOr(QString()));
    EXPECT_FALSE(back.iccProfileData().isEmpty());

    const QByteArray tags = runTool(QStringLiteral("exiftool"),
                                    {QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-s"), file});
    // A null result also comes from a tool that runs longer than 60 seconds. By now the checks
    // with the project's own reader are done, and only those with outside tools are skipped.
    if (tags.isNull())
        GTEST_SKIP() << "exiftool not installed";
    EXPECT_TRUE(tags.contains("[IFD0]          Orientation                     : Horizontal (normal)")) << tags.constData();
    EXPECT_TRUE(tags.contains("ExifImageWidth                  : 48"));
    EXPECT_TRUE(tags.contains("ExifImageHeight                 : 64"));
    // IFD1 is the Exif directory that describes a thumbnail, so it has to be gone together with
    // the thumbnail data.
    EXPECT_FALSE(tags.contains("[IFD1]"));
    EXPECT_FALSE(tags.contains("ThumbnailLength"));
    EXPECT_TRUE(tags.contains("[Canon]"));
    EXPECT_TRUE(tags.contains("Adobe RGB"));
    EXPECT_TRUE(tags.contains("[XMP-dc]        Format                          : image/jpeg"));
    EXPECT_FALSE(tags.contains("[ExifTool]      Warning")) << tags.constData();
    const QByteArray verbose = runTool(QStringLiteral("identify"), {QStringLiteral("-verbose"), file});
    if (verbose.isNull())
        GTEST_SKIP() << "ImageMagick identify not installed";
    EXPECT_TRUE(verbose.contains("Geometry: 48x64+0+0")) << verbose.constData();
    EXPECT_TRUE(verbose.contains("Orientation: TopLeft"));
    EXPECT_TRUE(verbose.contains("exif:PixelXDimension: 48"));
    EXPECT_TRUE(verbose.contains("Profile-icc:"));
    EXPECT_TRUE(verbose.contains("Profile-xmp:"));
}

// A raw source's maker note travels in ORIGINAL_MAKERNOTE segments and
// comes back whole through the JPEG parser; other tools still read the
// file.
TEST_F(KsJpegWriterTest, StoredMakernoteRoundTrip)
{
    KsMetadata record;
    setOutput(record, 40, 30, 90, 3);
    KsMakernote note;
    note.offset = 1234;
    note.byteOrder = 0;
    // With the 18 bytes added for storage this makes 70018 bytes: one chunk of 65457 and one of
    // 4561.
    note.data = QByteArray(70000, '\0');
    for (int i = 0; i < note.data.size(); ++i)
        note.data[i] = char(i * 31 + 7);
    // Set from the final data size, as the stored form is made from the note as it stands.
    note.byteCount = uint32_t(note.data.size());
    record.setMakernote(note);
    JpegTestImage image(40, 30, &record);
    const QString file = path("raw.jpg");
    write(image, record, file);

    int chunks = 0;
    // Exif and XMP use the same marker 0xE1, so the name at the start has to match too.
    for (const auto& s : jpegSegments(readAll(file)))
        chunks += s.first == 0xE1 && s.second.startsWith("ORIGINAL_MAKERNOTE") ? 1 : 0;
    EXPECT_EQ(chunks, 2);
    KsMetadata back;
    back.load(file, 0);
    EXPECT_EQ(back.makernote().data, note.data);
    EXPECT_EQ(back.makernote().offset, 1234u);
    EXPECT_EQ(back.makernote().byteOrder, 0);
    // The flag was not set on the note above; it marks one read back from stored segments.
    EXPECT_TRUE(back.makernote().isStoredCopy);

    const QByteArray verbose = runTool(QStringLiteral("identify"), {QStringLiteral("-verbose"), file});
    if (verbose.isNull())
        GTEST_SKIP() << "ImageMagick identify not installed";
    EXPECT_TRUE(verbose.contains("Geometry: 40x30+0+0"));
}

TEST_F(KsJpegWriterTest, FailuresLeaveNoFile)
{
    KsMetadata record;
    setOutput(record, 32, 32, 90, 2);
    JpegTestImage image(32, 32, &record);
    // One writer serves every failing call below, so each failure must leave it usable for the
    // next.
    KsJPEGWriter writer;

    const QString missingFolder = path("no/such/folder/x.jpg");
    try {
        writer.write(image, missingFolder, record, nullptr);
        // Reached only if the write did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to open file ") + missingFolder + ": "));
    }

    const QString failing = path("failing.jpg");
    image.source->failing = true;
    EXPECT_THROW(writer.write(image, failing, record, nullptr), KsEx);
    EXPECT_FALSE(QFile::exists(failing));
    // Switched off again, so the failures with bad sizes further down cannot come from the source.
    image.source->failing = false;

    // A band far down fails while the bands around it are in flight.
    KsMetadata tall;
    setOutput(tall, 48, 4000, 90, 2);
    JpegTestImage tallImage(48, 4000, &tall);
    // Requests that end at or above row 2500 still render, so the write is well under way when the
    // first one reaching past it throws.
    tallImage.source->failFromRow = 2500;
    EXPECT_THROW(writer.write(tallImage, failing, tall, nullptr), KsEx);
    EXPECT_FALSE(QFile::exists(failing));

    // A zero width, a negative height, and a width of 70000, which does not fit the 16-bit size
    // field of a JPEG frame.
    for (const auto& size : {std::make_pair(0, 32), std::make_pair(32, -1), std::make_pair(70000, 32)}) {
        record.output.outputWidth = size.first;
        record.output.outputHeight = size.second;
        const QString bad = path("size.jpg");
        EXPECT_THROW(writer.write(image, bad, record, nullptr), KsEx);
        EXPECT_FALSE(QFile::exists(bad));
    }
}

TEST(KsJpegSegments, JpegSuffixes)
{
    // Letter case does not matter, but the whole suffix must match: the empty string, a shorter
    // one and a longer one are all rejected.
    for (const char* s : {"jpg", "JPG", "jpeg", "JpE"})
        EXPECT_TRUE(ksIsJpegSuffix(QLatin1String(s))) << s;
    for (const char* s : {"", "jp", "jpgx", "tif"})
        EXPECT_FALSE(ksIsJpegSuffix(QLatin1String(s))) << s;
}

} // namespace
