// CRW (CIFF) files built in memory: the values of a small heap, and heaps
// whose tables or records point outside their parent or back at it; and
// the exposure of sample files beside exiftool's values.
#include "SampleTestSupport.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsCanonIFD.h"
#include "formats/parsers/KsCrwParser.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"

#include <QFileInfo>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

QByteArray le(uint32_t v, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

struct Rec
{
    uint16_t type;
    uint32_t size;
    uint32_t offset;
};

// A file whose root heap holds data, then its record table (count given
// apart, so that it can lie), then the table's offset.
QByteArray crw(const QByteArray& data, const QList<Rec>& records, int count = -1, int tableShift = 0)
{
    QByteArray heap = data;
    const uint32_t table = uint32_t(heap.size());
    heap += le(uint32_t(count < 0 ? records.size() : count), 2);
    for (const Rec& r : records)
        heap += le(r.type, 2) + le(r.size, 4) + le(r.offset, 4);
    heap += le(uint32_t(int(table) + tableShift), 4);
    return QByteArray("II", 2) + le(26, 4) + QByteArray("HEAPCCDR", 8) + QByteArray(12, '\0') + heap;
}

void parse(QByteArray bytes, KsMetadata& md)
{
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    KsCrwParser().parse(stream, md);
}

} // namespace

TEST(CrwParser, valuesOfTheHeap)
{
    // Make and model; a time stamp stored in the record itself; exposure.
    QByteArray data = QByteArray("Canon\0Canon EOS D30\0", 20);
    const uint32_t exposureAt = uint32_t(data.size());
    float apex[3] = {-0.5f, 7.0f, 5.0f};
    data += QByteArray(reinterpret_cast<const char*>(apex), 12);
    QByteArray stampRecord = le(0x580e, 2) + le(946782245, 4) + le(0, 4); // 2000-01-02 03:04:05
    QByteArray bytes = crw(data, {{0x080a, 20, 0}, {0x1818, 12, exposureAt}});
    // Put the in-record time stamp into the table as a third record.
    const int tableAt = bytes.size() - 4 - 2 - 20;
    bytes.insert(tableAt + 2 + 20, stampRecord);
    bytes[tableAt] = 3;
    KsMetadata md;
    parse(bytes, md);
    EXPECT_EQ(md.tiff.Make.valueOr(QString()), QStringLiteral("Canon"));
    EXPECT_EQ(md.tiff.Model.valueOr(QString()), QStringLiteral("Canon EOS D30"));
    EXPECT_FLOAT_EQ(md.exif.ShutterSpeedValue.value, 7.0f);
    EXPECT_FLOAT_EQ(md.exif.ApertureValue.value, 5.0f);
    // 2^-7 s is written 1/128 s, 2^(5/2) as f/5.7.
    EXPECT_FLOAT_EQ(md.exif.ExposureTime.valueOr(0.0f), 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(md.exif.FNumber.valueOr(0.0f), 5.7f);
    ASSERT_TRUE(md.exif.DateTimeOriginal.isSet());
    EXPECT_EQ(md.exif.DateTimeOriginal.value.toString(QLatin1Char(' ')), QStringLiteral("2000-01-02 03:04:05"));
}

TEST(CrwParser, hostileHeapsEndWithNotedErrors)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray pad(40, 'x');
    const QList<Case> cases = {
        {"table offset beyond the heap", crw(pad, {}, 0, 100000)},
        {"record count beyond the heap", crw(pad, {}, 60000)},
        {"record beyond the heap", crw(pad, {{0x080a, 0xFFFFFFF0u, 8}})},
        {"sub-heap that is its own parent, twice", crw(pad, {{0x300a, 0, 0}, {0x300a, 0, 0}})},
    };
    for (const Case& c : cases) {
        QByteArray bytes = c.bytes;
        if (QByteArray(c.what).startsWith("sub-heap")) {
            // Both records name the whole root heap.
            const uint32_t heapLength = uint32_t(bytes.size() - 26);
            for (int i = 0; i < 2; ++i)
                bytes.replace(bytes.size() - 4 - 20 + i * 10 + 2, 4, le(heapLength, 4));
        }
        KsMetadata md;
        ASSERT_NO_THROW(parse(bytes, md)) << c.what;
        EXPECT_FALSE(md.tiff.Make.isSet()) << c.what;
        if (QByteArray(c.what) != "record beyond the heap") {
            EXPECT_FALSE(md.errors().isEmpty()) << c.what;
        }
    }
    for (const QByteArray& header : {QByteArray("II\x1a\0\0\0HEAPJUNK", 14) + QByteArray(20, '\0'),
                                     QByteArray("II\xff\xff\0\0HEAPCCDR", 14) + QByteArray(20, '\0')}) {
        KsMetadata md;
        EXPECT_THROW(parse(header, md), KsEx);
    }
}

// The shot information's aperture, time and ISO speed, as exiftool prints
// them, of the whole sample CRWs and two head-only ones. The EOS cameras
// name no ISO speed in their camera settings: theirs comes from the shot
// information alone.
TEST(CrwParser, exposureOfSampleFilesAgreesWithExiftool)
{
    struct Row
    {
        const char* path;
        float fNumber;
        float exposureTime;
        int iso;
    };
    const Row rows[] = {
        {"raw/Canon/EOS_D30.CRW", 5.7f, 5.0f, 100},
        {"raw/Canon/PowerShot_G2_CRW_0305.CRW", 4.0f, 1.0f / 54.0f, 50},
        {"meta/Canon/exiftool_CanonRaw_DigitalRebel.crw", 3.6f, 1.0f / 64.0f, 100},
        {"meta/Canon/exiv2_PowerShotS40.crw", 2.9f, 1.0f / 15.0f, 100},
    };
    for (const Row& row : rows) {
        const QString path = samples() + QLatin1Char('/') + QLatin1String(row.path);
        if (!QFileInfo::exists(path))
            GTEST_SKIP() << "no sample " << path.toStdString();
        SCOPED_TRACE(row.path);
        std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
        KsMetadata md;
        KsCrwParser().parse(*stream, md);
        ASSERT_TRUE(md.exif.FNumber.isSet());
        ASSERT_TRUE(md.exif.ExposureTime.isSet());
        ASSERT_TRUE(md.exif.ISOSpeedRatings.isSet());
        EXPECT_FLOAT_EQ(md.exif.FNumber.value, row.fNumber);
        EXPECT_FLOAT_EQ(md.exif.ExposureTime.value, row.exposureTime);
        EXPECT_EQ(md.exif.ISOSpeedRatings.value.speed1, row.iso);
    }
}

// Canon's exposure values count 32 a stop, with codes for the thirds;
// the times and f-numbers they give are rounded as cameras write them.
TEST(CrwParser, canonExposureValuesAndTheirRounding)
{
    struct Case
    {
        int16_t code;
        double ev;
        float fNumber;
        float time;
    };
    const Case cases[] = {
        {160, 5.0, 5.7f, 1.0f / 32.0f},
        {128, 4.0, 4.0f, 1.0f / 16.0f},
        {184, 5.75, 7.3f, 1.0f / 54.0f},
        {-76, -7.0 / 3.0, 0.0f, 5.0f},         // 5.04 s; no lens opens beyond f/0.5
        {0x0c, 1.0 / 3.0, 1.1f, 0.8f},         // a third of a stop: 0.79 s
        {0x14, 2.0 / 3.0, 1.3f, 0.6f},         // two thirds: 0.63 s
        {-32, -1.0, 0.7f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const double ev = KsCanonIFD::canonEv(c.code);
        EXPECT_NEAR(ev, c.ev, 1e-12);
        EXPECT_FLOAT_EQ(KsMeta_exif::fNumberFromApex(ev), c.fNumber);
        EXPECT_FLOAT_EQ(KsMeta_exif::exposureTimeFromApex(ev), c.time);
    }
    EXPECT_EQ(KsMeta_exif::fNumberFromApex(std::nan("")), 0.0f);
    EXPECT_EQ(KsMeta_exif::exposureTimeFromApex(1e9), 0.0f);
}
