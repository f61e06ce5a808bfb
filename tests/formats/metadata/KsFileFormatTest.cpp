/*
 * Checks the table of file formats and the detection of raw files that carry a TIFF suffix. The
 * table tests pin the number, order and shared suffixes of the records. The detection tests pass
 * short hand-made file heads through a memory stream and expect a format name, or an empty record
 * when no raw container is recognised.
 */
#include "formats/metadata/KsFileFormat.h"
#include "formats/metadata/KsFormatDetection.h"

#include "io/KsMemoryStream.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace {

int countWhere(const QList<KsFileFormat>& formats, const std::function<bool(const KsFileFormat&)>& test)
{
    int n = 0;
    for (const KsFileFormat& f : formats)
        n += test(f) ? 1 : 0;
    return n;
}

TEST(KsFileFormat, TableHoldsThirtyFiveRecordsInParserOrder)
{
    const QList<KsFileFormat> all = allFileFormats();
    // Stops the test on a wrong size, because at() below needs indexes up to 34.
    ASSERT_EQ(all.size(), 35);
    EXPECT_EQ(ksTiffParserFormats().size(), 28);
    // TIFF parser first, then JPEG, CRW, RAF, MRW and the unpacked raw.
    EXPECT_EQ(all.at(0).suffix, "tif");
    // The 28 TIFF parser records fill indexes 0 to 27, so JPEG starts at 28; three JPEG and four
    // single records make 35.
    EXPECT_EQ(all.at(28).suffix, "jpg");
    EXPECT_EQ(all.at(30).suffix, "thm");
    EXPECT_EQ(all.at(31).name, "CRW");
    EXPECT_EQ(all.at(32).name, "RAF");
    EXPECT_EQ(all.at(33).name, "MRW");
    EXPECT_EQ(all.at(34).name, "QCOM");

    EXPECT_EQ(countWhere(all, [](const KsFileFormat& f) { return f.mimeType == "image/x-raw"; }), 28);
    EXPECT_EQ(countWhere(all, [](const KsFileFormat& f) { return f.suffix == "raw"; }), 3);
    for (const KsFileFormat& f : all)
        EXPECT_EQ(f.suffix, f.suffix.toLower());
}

TEST(KsFileFormat, SharedSuffixesAndNames)
{
    QStringList rawNames;
    QStringList rawDescriptions;
    for (const KsFileFormat& f : allFileFormats()) {
        if (f.suffix == "raw") {
            rawNames << f.name;
            rawDescriptions << f.description;
        }
        if (f.suffix == "thm") {
            EXPECT_EQ(f.name, "JPEG");
        }
        if (f.suffix == "btf") {
            EXPECT_EQ(f.mimeType, "image/x-tiff-big");
        }
    }
    EXPECT_EQ(rawNames, QStringList({"RAW", "RAW", "QCOM"}));
    EXPECT_EQ(rawDescriptions, QStringList({"Panasonic RAW", "Kyocera RAW", "Qualcomm"}));

    const KsFileFormat unknown = ksUnknownTiffFormat();
    EXPECT_EQ(unknown.suffix, "unknown_tiff");
    EXPECT_EQ(unknown.name, "Unknown");
    EXPECT_EQ(unknown.mimeType, "image/tiff");
    EXPECT_TRUE(KsFileFormat().name.isEmpty());
}

KsFileFormat detect(const QByteArray& head)
{
    // The stream takes a writable pointer, so it works on a local copy that outlives it.
    QByteArray bytes = head;
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    return detectFileFormat(stream, "tif");
}

TEST(KsFormatDetection, RecognisesRawContainersBehindTiffNames)
{
    // The explicit length is needed because the data holds zero bytes, which would end a C string
    // early.
    const QByteArray cr2("II*\0\x10\0\0\0CR\x02\0\0\0\0\0\0\0\0\0", 20);
    EXPECT_EQ(detect(cr2).name, "CR2");
    const QByteArray iiq("IIII\0\0\0\0Raw \0\0\0\0\0\0\0\0", 20);
    EXPECT_EQ(detect(iiq).name, "IIQ");
    const QByteArray plain("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
    EXPECT_TRUE(detect(plain).name.isEmpty());
    // A head too short for any marker gives an empty record, not an exception.
    EXPECT_TRUE(detect(QByteArray("II*", 3)).name.isEmpty());
}

} // namespace
