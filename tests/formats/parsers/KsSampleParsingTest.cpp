// Every sample file through detection and parsing, its values held against
// a table made once with "exiftool -n" (exiftool_reference.csv beside this
// file, written by tools/make_exiftool_reference.sh), and mutilated copies
// of the smaller ones under the same parsers and preview loaders.
#include "SampleTestSupport.h"

#include "core/KsEx.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "formats/parsers/KsFileParsers.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Reference
{
    QString path;
    QHash<QString, QString> cells; // by the column names of the table's first line
    QString operator[](const char* column) const { return cells.value(QLatin1String(column)); }
};

QList<Reference> readReference()
{
    QFile file(QStringLiteral(SORVANE_SOURCE_DIR "/tests/formats/parsers/exiftool_reference.csv"));
    QList<Reference> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    QTextStream in(&file);
    const QStringList columns = splitCsv(in.readLine());
    while (!in.atEnd()) {
        const QStringList cells = splitCsv(in.readLine());
        if (cells.size() != columns.size())
            continue;
        Reference row;
        row.path = cells[0];
        for (int i = 1; i < cells.size(); ++i)
            row.cells.insert(columns[i], cells[i]);
        rows.append(row);
    }
    return rows;
}

// Parses bytes as a file of that suffix. True when a parser took them;
// only KsEx may leave the parser.
bool parseBytes(QByteArray bytes, const QString& suffix, KsMetadata& md)
{
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    KsFileFormat format;
    std::unique_ptr<KsFileParser> parser(detectFileParser(stream, suffix, format));
    if (!parser)
        return false;
    try {
        parser->parse(stream, md);
    } catch (const KsEx&) {
    }
    return true;
}

// The position of the frame header's height in the JPEG stream at `at`,
// found by walking its segments; -1 when there is none before the scan.
int frameHeightAt(const QByteArray& bytes, int at, int length)
{
    const int end = qMin(bytes.size(), at + length);
    int pos = at + 2;
    while (pos + 9 <= end && uint8_t(bytes[pos]) == 0xFF) {
        const int marker = uint8_t(bytes[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            return -1;
        if (marker >= 0xC0 && marker <= 0xC2)
            return pos + 5;
        pos += 2 + (uint8_t(bytes[pos + 2]) << 8 | uint8_t(bytes[pos + 3]));
    }
    return -1;
}

QByteArray withFrameSize(QByteArray bytes, int heightAt, int width, int height)
{
    bytes[heightAt] = char(height >> 8);
    bytes[heightAt + 1] = char(height & 0xFF);
    if (width > 0) {
        bytes[heightAt + 2] = char(width >> 8);
        bytes[heightAt + 3] = char(width & 0xFF);
    }
    return bytes;
}

class SampleParsing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksRegisterFileParsers();
        if (!haveSamples())
            GTEST_SKIP() << missingSamples();
    }
};

// Where exiftool's value is its composite from the maker note, not the
// EXIF value these parsers store.
bool fromMakernote(const QString& path, const QString& what)
{
    return (path.endsWith(QLatin1String("exiftool_Pentax.jpg")) && what == QLatin1String("ISO"))
        || (path.endsWith(QLatin1String("exiftool_Kodak.jpg")) && what == QLatin1String("FNumber"));
}

float number(const QString& text) { return text.section(QLatin1Char(' '), 0, 0).toFloat(); }

void expectNear(const QString& what, const QString& expected, const KsItem<float>& item, const QString& path)
{
    if (expected.isEmpty() || !item.isSet() || fromMakernote(path, what))
        return;
    // A CRW's f-number and time come from APEX values, rounded as cameras
    // write them (f/5.7 for 5.657, 1/54 s for 1/53.8 s); the CRW parser's
    // own test holds them against exiftool's printed values.
    const bool rounded = path.endsWith(QLatin1String(".crw"), Qt::CaseInsensitive);
    EXPECT_NEAR(item.value, number(expected), (rounded ? 0.02 : 0.002) * std::max(1.0f, number(expected)))
        << what.toStdString() << " of " << path.toStdString();
}

// A date-time that exiftool lists must be read, to the second.
void expectDate(const char* what, const QString& expected, const KsItem<KsDate>& item, const QString& path)
{
    if (expected.left(19).count(QLatin1Char(':')) != 4 || expected.startsWith(QLatin1String("0000")))
        return;
    ASSERT_TRUE(item.isSet()) << what << " of " << path.toStdString();
    EXPECT_EQ(item.value.toDateTime().toString("yyyy:MM:dd HH:mm:ss"), expected.left(19))
        << what << " of " << path.toStdString();
}

void expectCoord(const char* what, const QString& degrees, const QString& ref,
                 const KsItem<KsMeta_gps::GPSCoord>& item, const QString& path)
{
    if (degrees.isEmpty())
        return;
    ASSERT_TRUE(item.isSet()) << what << " of " << path.toStdString();
    EXPECT_NEAR(item.value.degrees, degrees.toDouble(), 1e-7) << what << " of " << path.toStdString();
    if (!ref.isEmpty()) {
        EXPECT_EQ(item.value.ref, ref.at(0).toLatin1()) << what << " of " << path.toStdString();
    }
}

// The values of the GPS directory. exiftool lists the time stamp and the
// date stamp apart; without a date stamp the time still has to agree.
void expectGps(const Reference& row, const KsMeta_gps& gps)
{
    expectCoord("GPSLatitude", row["GPSLatitude"], row["GPSLatitudeRef"], gps.GPSLatitude, row.path);
    expectCoord("GPSLongitude", row["GPSLongitude"], row["GPSLongitudeRef"], gps.GPSLongitude, row.path);
    if (!row["GPSAltitude"].isEmpty()) {
        ASSERT_TRUE(gps.GPSAltitude.isSet()) << row.path.toStdString();
        EXPECT_NEAR(gps.GPSAltitude.value, row["GPSAltitude"].toFloat(), 1e-3) << row.path.toStdString();
    }
    if (!row["GPSAltitudeRef"].isEmpty()) {
        EXPECT_EQ(int(gps.GPSAltitudeRef.valueOr(KsMeta_gps::AltitudeEnum(-1))), row["GPSAltitudeRef"].toInt())
            << row.path.toStdString();
    }
    const QString time = row["GPSTimeStamp"];
    if (time.isEmpty())
        return;
    ASSERT_TRUE(gps.GPSTimeStamp.isSet()) << row.path.toStdString();
    const KsDate& stamp = gps.GPSTimeStamp.value;
    const QStringList hms = time.split(QLatin1Char(':'));
    ASSERT_EQ(hms.size(), 3);
    EXPECT_EQ(stamp.hour(), hms[0].toInt()) << row.path.toStdString();
    EXPECT_EQ(stamp.minute(), hms[1].toInt()) << row.path.toStdString();
    EXPECT_NEAR(stamp.seconds(), hms[2].toFloat(), 0.01) << row.path.toStdString();
    EXPECT_EQ(stamp.zoneState(), int(KsDate::ZoneUtcOnly)) << row.path.toStdString();
    const QString date = row["GPSDateStamp"];
    if (!date.isEmpty()) {
        EXPECT_EQ(QStringLiteral("%1:%2:%3").arg(stamp.year(), 4, 10, QLatin1Char('0'))
                      .arg(stamp.month(), 2, 10, QLatin1Char('0')).arg(stamp.day(), 2, 10, QLatin1Char('0')),
                  date) << row.path.toStdString();
    }
}

// The as-shot white-balance levels (R, G, G, B) of the maker notes, where
// exiftool lists them: red and blue alone for Nikon and Olympus, all four
// for the rest. The files named here must carry them.
void expectLevels(const Reference& row, const KsMeta_aux& aux)
{
    static const QStringList required = {
        "exiftool_CanonRaw_EOS350D.cr2", "hachoir_EOS_T5i_truncated.cr2", "imagemeta_EOS-1DsMkIII_truncated.cr2",
        "Canon_5DMkIII__K6A7945.jpg", "exiftool_Canon1DmkIII.jpg", "exiftool_DiMAGE_A2.mrw"};
    const QString name = QFileInfo(row.path).fileName();
    const QStringList rb = row["WB_RBLevels"].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList rggb = row["WB_RGGBLevels"].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (rb.size() >= 2 || required.contains(name)) {
        ASSERT_TRUE(aux.WBLevels.isSet()) << row.path.toStdString();
    }
    if (!aux.WBLevels.isSet())
        return;
    const QList<float>& levels = aux.WBLevels.value;
    ASSERT_EQ(levels.size(), 4) << row.path.toStdString();
    if (rb.size() >= 2) {
        EXPECT_NEAR(levels[0], rb[0].toFloat(), 1e-4) << row.path.toStdString();
        EXPECT_NEAR(levels[3], rb[1].toFloat(), 1e-4) << row.path.toStdString();
    } else if (rggb.size() == 4) {
        // A DNG's levels may come from its AsShotNeutral, scaled so that
        // the greens are 1 (one green for both): the white they give is
        // what counts.
        const float green = 0.5f * (levels[1] + levels[2]);
        const float referenceGreen = 0.5f * (rggb[1].toFloat() + rggb[2].toFloat());
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(levels[i] / green, rggb[i].toFloat() / referenceGreen, 2e-3)
                << row.path.toStdString() << " level " << i;
    }
}

// The white level of a Sony raw file's private directory. The head-only
// ZV-E10 file is too short for LibRaw, which reads it for us.
void expectWhiteLevel(const Reference& row, const KsMeta_aux& aux)
{
    if (row["WhiteLevel"].isEmpty())
        return;
    if (!row.path.endsWith(QLatin1String("_head.arw"))) {
        ASSERT_TRUE(aux.WhiteLevel.isSet()) << row.path.toStdString();
    }
    if (!aux.WhiteLevel.isSet())
        return;
    EXPECT_EQ(aux.WhiteLevel.value, int(number(row["WhiteLevel"]))) << row.path.toStdString();
}

} // namespace

TEST_F(SampleParsing, valuesAgreeWithTheReferenceTable)
{
    const QList<Reference> rows = readReference();
    ASSERT_FALSE(rows.isEmpty());
    int parsed = 0;
    for (const Reference& row : rows) {
        const QString path = samples() + QLatin1Char('/') + row.path;
        std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
        KsFileFormat format;
        std::unique_ptr<KsFileParser> parser(detectFileParser(*stream, QFileInfo(path).suffix(), format));
        if (!parser)
            continue; // a container these parsers do not read (CR3, X3F, ...)
        KsMetadata md;
        try {
            parser->parse(*stream, md);
        } catch (const KsEx& e) {
            ADD_FAILURE() << row.path.toStdString() << ": " << e.message().toStdString();
            continue;
        }
        ++parsed;
        if (!row["Make"].isEmpty()) {
            EXPECT_EQ(md.tiff.Make.valueOr(QString()).trimmed(), row["Make"].trimmed()) << row.path.toStdString();
        }
        if (!row["Model"].isEmpty()) {
            EXPECT_EQ(md.tiff.Model.valueOr(QString()).trimmed(), row["Model"].trimmed()) << row.path.toStdString();
        }
        expectNear("ExposureTime", row["ExposureTime"], md.exif.ExposureTime, row.path);
        expectNear("FNumber", row["FNumber"], md.exif.FNumber, row.path);
        if (!row["ISO"].isEmpty() && md.exif.ISOSpeedRatings.isSet() && !fromMakernote(row.path, "ISO")) {
            // A Nikon maker note's ISO is a pair, the speed second.
            EXPECT_EQ(md.exif.ISOSpeedRatings.value.speed1, row["ISO"].section(QLatin1Char(' '), -1).toInt())
                << row.path.toStdString();
        }
        expectNear("FocalLength", row["FocalLength"], md.exif.FocalLength, row.path);
        expectDate("DateTimeOriginal", row["DateTimeOriginal"], md.exif.DateTimeOriginal, row.path);
        expectDate("CreateDate", row["CreateDate"], md.exif.DateTimeDigitized, row.path);
        expectDate("ModifyDate", row["ModifyDate"], md.xmpBasic.ModifyDate, row.path);
        if (!row["Orientation"].isEmpty()) {
            EXPECT_EQ(int(md.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))), int(number(row["Orientation"])))
                << row.path.toStdString();
        }
        expectGps(row, md.gps);
        expectLevels(row, md.aux);
        expectWhiteLevel(row, md.aux);
        // Maker notes that we do not read are kept, not walked: no sample's
        // note, whatever its layout, is reported as a broken directory.
        for (const QString& error : md.errors()) {
            EXPECT_FALSE(error.startsWith(QLatin1String("Maker note"))) << row.path.toStdString() << ": "
                                                                          << error.toStdString();
        }
    }
    EXPECT_GT(parsed, 40);
}

TEST_F(SampleParsing, mutilatedCopiesEndWithoutCrashOrHang)
{
    const QList<Reference> rows = readReference();
    int damagedFiles = 0;
    for (const Reference& row : rows) {
        QFile file(samples() + QLatin1Char('/') + row.path);
        if (file.size() > 200000 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray whole = file.readAll();
        const QString suffix = QFileInfo(row.path).suffix();
        KsMetadata probe;
        if (!parseBytes(whole, suffix, probe))
            continue;
        ++damagedFiles;
        // Cut short at many places, and every 97th byte turned over.
        for (int cut = 1; cut < whole.size(); cut += qMax(1, whole.size() / 61)) {
            KsMetadata md;
            parseBytes(whole.left(cut), suffix, md);
        }
        for (int seed = 0; seed < 8; ++seed) {
            QByteArray damaged = whole;
            for (int i = 8 + seed * 13; i < damaged.size(); i += 97)
                damaged[i] = char(~uint8_t(damaged[i]) ^ seed);
            KsMetadata md;
            parseBytes(damaged, suffix, md);
        }
    }
    // Only KsEx may leave a parser; the table must have reached some files.
    EXPECT_GT(damagedFiles, 0);
}

// Every embedded preview of the samples with a forged frame size: twice its
// lines (the data break off; only for streams of several rows of blocks),
// 42072 lines, and the largest frame there is.
// Loaded alone, each ends in a KsEx that names the file.
TEST_F(SampleParsing, previewsWithForgedSizesEndInAClearError)
{
    const QList<Reference> rows = readReference();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int forged = 0;
    for (const Reference& row : rows) {
        const QString original = samples() + QLatin1Char('/') + row.path;
        QFile file(original);
        if (file.size() > 4000000 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray whole = file.readAll();
        KsMetadata md;
        if (!parseBytes(whole, QFileInfo(row.path).suffix(), md))
            continue;
        QList<KsEmbeddedJpeg> streams;
        try {
            streams = ksEmbeddedJpegs(md, original, true) + ksEmbeddedJpegs(md, original, false);
        } catch (const KsEx&) {
            continue;
        }
        for (const KsEmbeddedJpeg& j : streams) {
            if (j.position < 0 || j.mainImage)
                continue;
            const int heightAt = frameHeightAt(whole, int(j.position), int(j.length));
            if (heightAt < 0)
                continue;
            const int lines = (uint8_t(whole[heightAt]) << 8) | uint8_t(whole[heightAt + 1]);
            QList<QPair<int, int>> sizes = {{0, 42072}, {65535, 65535}};
            if (lines >= 64 && 2 * lines <= 65535)
                sizes.prepend({0, 2 * lines});
            for (const auto& size : sizes) {
                const QString path = dir.filePath(QStringLiteral("forged.") + QFileInfo(row.path).suffix());
                QFile copy(path);
                ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
                copy.write(withFrameSize(whole, heightAt, size.first, size.second));
                copy.close();
                // The stream as the only candidate: a record of a raw file,
                // whose own image is no preview.
                KsMetadata alone;
                alone.output.formatKey = QStringLiteral("NEF");
                auto record = std::make_unique<KsMeta_tiff>();
                record->DirectoryName.set(j.name, 1);
                record->JPEGInterchangeFormat.set(unsigned(j.position), 1);
                record->JPEGInterchangeFormatLength.set(j.length, 1);
                record->IsMakernotePreview.set(true, 1);
                alone.addIfd(record.release());
                QString message;
                try {
                    loadLargePreview(alone, path, 0, KsColorProfileRef());
                } catch (const KsEx& e) {
                    message = e.message();
                }
                EXPECT_TRUE(message.contains(path)) << row.path.toStdString() << ", " << j.name.toStdString()
                                                    << " forged to " << size.first << " x " << size.second << ": "
                                                    << message.toStdString();
                ++forged;
            }
        }
    }
    EXPECT_GT(forged, 0);
}
