// Every sample file through detection and parsing, its values held against
// a table made once with "exiftool -n" (exiftool_reference.csv beside this
// file), and mutilated copies of the smaller ones under the same parsers.
#include "core/KsEx.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

QString samples() { return QStringLiteral(SORVANE_SAMPLES_DIR); }

struct Reference
{
    QString path;
    QStringList fields; // Make, Model, ExposureTime, FNumber, ISO, FocalLength, DateTimeOriginal, Orientation
};

// One CSV line; quoted cells may hold commas and doubled quotes.
QStringList splitCsv(const QString& line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
            cell += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells << cell;
    return cells;
}

QList<Reference> readReference()
{
    QFile file(QStringLiteral(SORVANE_SOURCE_DIR "/tests/formats/parsers/exiftool_reference.csv"));
    QList<Reference> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    QTextStream in(&file);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList cells = splitCsv(in.readLine());
        if (cells.size() >= 9)
            rows.append({cells[0], cells.mid(1, 8)});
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

class SampleParsing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksRegisterFileParsers();
        if (!QDir(samples()).exists())
            GTEST_SKIP() << "sample folder " << samples().toStdString() << " is missing";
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
    EXPECT_NEAR(item.value, number(expected), 0.002 * std::max(1.0f, number(expected)))
        << what.toStdString() << " of " << path.toStdString();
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
        const QStringList& f = row.fields;
        if (!f[0].isEmpty()) {
            EXPECT_EQ(md.tiff.Make.valueOr(QString()).trimmed(), f[0].trimmed()) << row.path.toStdString();
        }
        if (!f[1].isEmpty()) {
            EXPECT_EQ(md.tiff.Model.valueOr(QString()).trimmed(), f[1].trimmed()) << row.path.toStdString();
        }
        expectNear("ExposureTime", f[2], md.exif.ExposureTime, row.path);
        expectNear("FNumber", f[3], md.exif.FNumber, row.path);
        if (!f[4].isEmpty() && md.exif.ISOSpeedRatings.isSet() && !fromMakernote(row.path, "ISO")) {
            EXPECT_EQ(md.exif.ISOSpeedRatings.value.speed1, int(number(f[4]))) << row.path.toStdString();
        }
        expectNear("FocalLength", f[5], md.exif.FocalLength, row.path);
        if (!f[6].isEmpty() && md.exif.DateTimeOriginal.isSet()) {
            EXPECT_EQ(md.exif.DateTimeOriginal.value.toDateTime().toString("yyyy:MM:dd HH:mm:ss"), f[6].left(19))
                << row.path.toStdString();
        }
        if (!f[7].isEmpty()) {
            EXPECT_EQ(int(md.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))), int(number(f[7])))
                << row.path.toStdString();
        }
    }
    EXPECT_GT(parsed, 40);
}

TEST_F(SampleParsing, mutilatedCopiesEndWithoutCrashOrHang)
{
    const QList<Reference> rows = readReference();
    for (const Reference& row : rows) {
        QFile file(samples() + QLatin1Char('/') + row.path);
        if (file.size() > 200000 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray whole = file.readAll();
        const QString suffix = QFileInfo(row.path).suffix();
        KsMetadata probe;
        if (!parseBytes(whole, suffix, probe))
            continue;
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
}
