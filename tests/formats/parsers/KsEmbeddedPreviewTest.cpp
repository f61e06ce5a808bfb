// The embedded previews of the sample files against where exiftool finds
// them (exiftool_previews.csv beside this file, written once by
// tools/make_preview_reference.sh), and hostile positions and lengths.
#include "SampleTestSupport.h"

#include "core/KsEx.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "formats/parsers/KsFileParsers.h"
#include "formats/parsers/KsPreviewRecord.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"
#include "support/ExceptionMessage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// Parses the file with the parser that detects it; false when none does
// (formats these parsers do not read, such as X3F).
bool parseFile(const QString& path, KsMetadata& md)
{
    std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
    KsFileFormat format;
    std::unique_ptr<KsFileParser> parser(detectFileParser(*stream, QFileInfo(path).suffix(), format));
    if (!parser)
        return false;
    try {
        parser->parse(*stream, md);
    } catch (const KsEx&) {
        // Cut-short samples may end in a container error; what was read
        // before it counts.
    }
    return true;
}

struct Expected
{
    QString path;
    QList<QPair<qint64, qint64>> streams; // position, length
};

QList<Expected> readTable()
{
    QFile file(QStringLiteral(SORVANE_SOURCE_DIR "/tests/formats/parsers/exiftool_previews.csv"));
    QList<Expected> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    QTextStream in(&file);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList cells = in.readLine().split(QLatin1Char(','));
        if (cells.size() != 7)
            continue;
        Expected row;
        row.path = cells[0];
        for (int i = 1; i + 1 < 7; i += 2)
            if (!cells[i].isEmpty() && !cells[i + 1].isEmpty())
                row.streams.append({cells[i].toLongLong(), cells[i + 1].toLongLong()});
        rows.append(row);
    }
    return rows;
}

// exiftool also lists streams that lie past the end of a cut-short file
// and the stand-in texts of its own test files: only whole JPEG streams
// must be found.
bool isWholeJpeg(const QString& path, qint64 position, qint64 length)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || position + length > f.size() || !f.seek(position))
        return false;
    return f.read(3) == QByteArray("\xFF\xD8\xFF", 3);
}

class EmbeddedPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksRegisterFileParsers();
        if (!haveSamples())
            GTEST_SKIP() << missingSamples();
    }
};

TEST_F(EmbeddedPreview, FindsAndDecodesEveryStreamExiftoolLists)
{
    const QList<Expected> table = readTable();
    ASSERT_FALSE(table.isEmpty());
    int checked = 0;
    for (const Expected& row : table) {
        const QString path = samples() + QLatin1Char('/') + row.path;
        if (!QFile::exists(path))
            continue;
        KsMetadata md;
        if (!parseFile(path, md))
            continue;
        QList<KsEmbeddedJpeg> found = ksEmbeddedJpegs(md, path, true) + ksEmbeddedJpegs(md, path, false);
        bool any = false;
        for (const auto& s : row.streams) {
            if (!isWholeJpeg(path, s.first, s.second))
                continue;
            any = true;
            ++checked;
            bool listed = false;
            for (const KsEmbeddedJpeg& j : found)
                listed = listed || (j.position == s.first && j.length == s.second);
            EXPECT_TRUE(listed) << row.path.toStdString() << ": the stream at " << s.first << " of " << s.second
                                << " bytes";
        }
        if (!any)
            continue;
        for (int size : {160, 640, 1920}) {
            const QImage image = loadEmbeddedPreview(md, path, size, KsColorProfile::sRGB());
            ASSERT_FALSE(image.isNull()) << row.path.toStdString() << " at " << size;
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            EXPECT_LE(qMax(image.width(), image.height()), size) << row.path.toStdString();
        }
    }
    EXPECT_GT(checked, 0);
}

// Each stream decodes at its frame's size, and the large preview at full
// size is the largest of them.
TEST_F(EmbeddedPreview, LargePreviewIsTheLargestStream)
{
    const QString path = samples() + QStringLiteral("/meta/Sony/imagemeta_SLT-A55V_truncated.arw");
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample missing";
    KsMetadata md;
    ASSERT_TRUE(parseFile(path, md));
    const QList<KsEmbeddedJpeg> large = ksEmbeddedJpegs(md, path, false);
    const QList<KsEmbeddedJpeg> thumbs = ksEmbeddedJpegs(md, path, true);
    ASSERT_FALSE(large.isEmpty());
    ASSERT_FALSE(thumbs.isEmpty());
    const QImage full = loadLargePreview(md, path, 0, KsColorProfileRef());
    EXPECT_EQ(full.width(), large[0].width);
    EXPECT_EQ(full.height(), large[0].height);
    // A 160-pixel image loses its one-pixel border in the decoder.
    const QImage thumb = loadThumbnail(md, path, 0, KsColorProfileRef());
    EXPECT_EQ(thumb.size(), QSize(thumbs[0].width - 2, thumbs[0].height - 2));
    EXPECT_LT(thumb.width(), full.width());
}

// A JPEG file without embedded previews is its own large preview; its
// thumbnail is the Exif one.
TEST_F(EmbeddedPreview, JpegFileIsItsOwnLargePreview)
{
    const QString path = samples() + QStringLiteral("/jpeg/Canon_PowerShotG2_IMG_0307.jpg");
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample missing";
    KsMetadata md;
    ASSERT_TRUE(parseFile(path, md));
    const QImage large = loadEmbeddedPreview(md, path, 640, KsColorProfile::sRGB());
    EXPECT_EQ(qMax(large.width(), large.height()), 640);
    const QImage thumb = loadEmbeddedPreview(md, path, 160, KsColorProfile::sRGB());
    ASSERT_FALSE(thumb.isNull());
    EXPECT_LE(qMax(thumb.width(), thumb.height()), 160);
    const QList<KsEmbeddedJpeg> thumbs = ksEmbeddedJpegs(md, path, true);
    ASSERT_EQ(thumbs.size(), 1);
    EXPECT_EQ(thumbs[0].name, QStringLiteral("IFD1"));
}

QByteArray smallJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 40));
    KsMemoryStream out;
    ksQImageToJpeg(image, KsRgb24Transform(), out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Records that point outside the file, at non-JPEG bytes or at a cut-off
// stream: nothing is read outside the file; a null image or a KsEx.
TEST(EmbeddedPreviewHostile, BadPositionsAndLengths)
{
    QTemporaryDir dir;
    QByteArray bytes(64, 'x');
    const int at = bytes.size();
    bytes += smallJpeg(40, 30);
    const QString path = writeFile(dir, bytes);
    struct Case
    {
        const char* what;
        qint64 position, length;
        bool decodes, throws;
    } cases[] = {
        {"whole stream", at, bytes.size() - at, true, false},
        {"past the end", at, bytes.size() - at + 1, false, false},
        {"start past the end", bytes.size() + 10, 100, false, false},
        {"huge length", at, 0xFFFFFFF0, false, false},
        {"not a JPEG", 0, 64, false, false},
        {"cut off inside the scan", at, bytes.size() - at - 40, false, true},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        md.tiff.Make.set(QStringLiteral("Test"), 1);
        auto record = std::make_unique<KsMeta_tiff>();
        record->DirectoryName.set(QStringLiteral("IFD0"), 1);
        record->JPEGInterchangeFormat.set(unsigned(c.position), 1);
        record->JPEGInterchangeFormatLength.set(unsigned(c.length), 1);
        record->IsMakernotePreview.set(true, 1);
        md.addIfd(record.release());
        if (c.throws) {
            EXPECT_THROW(loadLargePreview(md, path, 0, KsColorProfileRef()), KsEx) << c.what;
            continue;
        }
        const QImage image = loadEmbeddedPreview(md, path, 640, KsColorProfileRef());
        EXPECT_EQ(!image.isNull(), c.decodes) << c.what;
        if (c.decodes) {
            EXPECT_EQ(image.size(), QSize(40, 30)) << c.what;
        }
    }
}

// A gradient with some noise: about as many bytes as a camera's preview
// of that size takes.
QByteArray noisyJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 200 / width + int(random() & 15), y * 200 / height + int(random() & 15), 90));
    KsMemoryStream out;
    ksQImageToJpeg(image, KsRgb24Transform(), out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

// The stream with the frame header's height and width replaced.
QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// Streams whose frame header claims more than their data hold: refused
// before decoding when the data could not hold the claim, else stopped
// where the data break off; either way a KsEx naming the file, and no
// image of the claimed size.
TEST(EmbeddedPreviewHostile, ForgedFrameSizesEndInAClearError)
{
    const QByteArray preview = noisyJpeg(640, 480);
    ASSERT_LT(preview.size(), 150000);
    struct Case
    {
        const char* what;
        QByteArray stream;
        bool thumbnail;
        const char* message;
    };
    const QList<Case> cases = {
        {"42072 lines", withFrameSize(preview, 640, 42072), false, "cannot be held in"},
        {"the largest frame", withFrameSize(preview, 65535, 65535), false, "cannot be held in"},
        {"twice the lines", withFrameSize(preview, 640, 960), false, "Corrupt JPEG data"},
        {"a thumbnail of a preview's size", noisyJpeg(1600, 1200), true, "larger than any thumbnail"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QByteArray bytes = QByteArray(64, 'x') + c.stream;
        const QString path = writeFile(dir, bytes);
        KsMetadata md;
        md.tiff.Make.set(QStringLiteral("Test"), 1);
        auto record = std::make_unique<KsMeta_tiff>();
        record->DirectoryName.set(QStringLiteral("PreviewIFD"), 1);
        record->JPEGInterchangeFormat.set(64u, 1);
        record->JPEGInterchangeFormatLength.set(unsigned(c.stream.size()), 1);
        (c.thumbnail ? record->IsThumbnail : record->IsMakernotePreview).set(true, 1);
        md.addIfd(record.release());
        for (int size : {0, 160, 1024}) {
            const QString message = messageOf([&] { loadEmbeddedPreview(md, path, size, KsColorProfileRef()); });
            EXPECT_TRUE(message.contains(path) && message.contains(QLatin1String(c.message)))
                << c.what << ", size " << size << ": " << message.toStdString();
        }
    }
}

// A maker note's stream outside the file makes no record, only an error.
TEST(EmbeddedPreviewHostile, RecordOutsideTheFileIsRefused)
{
    KsMetadata md;
    EXPECT_FALSE(KsPreviewRecord::add(md, "NikonPreview", 1000, 900, 101, KsPreviewRecord::MakernotePreview));
    EXPECT_FALSE(KsPreviewRecord::add(md, "NikonPreview", 1000, -1, 10, KsPreviewRecord::MakernotePreview));
    EXPECT_FALSE(KsPreviewRecord::add(md, "NikonPreview", 1000, 0, 0, KsPreviewRecord::MakernotePreview));
    EXPECT_TRUE(md.ifds().isEmpty());
    EXPECT_EQ(md.errors().size(), 2);
    EXPECT_TRUE(KsPreviewRecord::add(md, "OlympusThumbnail", 1000, 900, 100, KsPreviewRecord::Thumbnail));
    ASSERT_EQ(md.ifds().size(), 1);
    EXPECT_TRUE(md.ifds()[0]->IsThumbnail.value);
}

TEST(OrientByMetadata, TurnsByTheTiffOrientation)
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(0, 0, qRgb(255, 0, 0)); // top left red
    struct Case
    {
        int orientation; // 0: unset
        QSize size;
        QPoint red;
    } cases[] = {
        {0, {4, 2}, {0, 0}}, {1, {4, 2}, {0, 0}}, {9, {4, 2}, {0, 0}},
        {2, {4, 2}, {3, 0}}, {3, {4, 2}, {3, 1}}, {4, {4, 2}, {0, 1}},
        {5, {2, 4}, {0, 0}}, {6, {2, 4}, {1, 0}}, {7, {2, 4}, {1, 3}}, {8, {2, 4}, {0, 3}},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        if (c.orientation)
            md.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(c.orientation), 1);
        const QImage turned = ksOrientByMetadata(image, md);
        ASSERT_EQ(turned.size(), c.size) << c.orientation;
        EXPECT_EQ(turned.pixel(c.red), qRgb(255, 0, 0)) << c.orientation;
    }
}

} // namespace
