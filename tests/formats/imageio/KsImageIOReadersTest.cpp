/*
 * Pins down which reader is chosen for a file and in what order the readers are listed. The choice
 * is tested with made-up paths and hand-filled facts, so no image is opened; the facts can
 * override what the extension alone would give. The other tests rely on the fixed order of the
 * reader list, ordinary formats before raw ones, which also shapes the open filters.
 */
#include "formats/imageio/KsImageIO.h"

#include "core/KsEx.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsScanlineFormat.h"

#include <gtest/gtest.h>

namespace
{
// With ifd0 false the other fields are still filled in, so a changed choice can be due to that
// flag alone.
KsImageFileFacts monoDng(int photometric, int spp, int bps, bool ifd0 = true)
{
    KsImageFileFacts f;
    f.formatKey = QStringLiteral("DNG");
    f.hasIfd0 = ifd0;
    f.ifd0Photometric = photometric;
    f.ifd0SamplesPerPixel = spp;
    f.ifd0BitsPerSample = bps;
    return f;
}

// A null reader means that nobody takes the file; it becomes a text so that the table can expect
// it like a name.
QString nameFor(const QString& path, const KsImageFileFacts* facts)
{
    const KsFileReaderRef reader = KsImageIO::readerForFile(path, facts);
    return reader ? reader->name() : QStringLiteral("(none)");
}
} // namespace

TEST(KsImageIO, ReaderChoiceRules)
{
    struct Case
    {
        const char* path;
        KsImageFileFacts facts;
        // False passes a null pointer, which is a different input from facts that are present but
        // blank.
        bool useFacts;
        const char* reader;
    };
    // The three models differ in case or by a trailing space. Just the exact X-T2 is turned away;
    // x-t2 and "X-T2 " still get the RAF reader.
    KsImageFileFacts raf;
    raf.formatKey = QStringLiteral("RAF");
    raf.model = QStringLiteral("x-t2");
    KsImageFileFacts rafBlank = raf;
    rafBlank.model = QStringLiteral("X-T2 ");
    KsImageFileFacts rafXTrans = raf;
    rafXTrans.model = QStringLiteral("X-T2");
    KsImageFileFacts qcom;
    qcom.formatKey = QStringLiteral("QCOM");
    // The monochrome reader needs all four conditions, and each of the next four rows breaks one
    // of them. For .raw the QCOM key changes the reader from the Panasonic one. Blank facts leave
    // the extension to decide, and the dot in the folder /p.x must not be taken for one.
    const Case cases[] = {
        {"/p/a.dng", monoDng(34892, 1, 16), true, "DNG monochrome reader"},
        {"/p/a.dng", monoDng(34892, 3, 16), true, "KSRaw DNG reader"},
        {"/p/a.dng", monoDng(34892, 1, 12), true, "KSRaw DNG reader"},
        {"/p/a.dng", monoDng(34892, 1, 16, false), true, "KSRaw DNG reader"},
        {"/p/a.dng", monoDng(-1, 1, 16), true, "KSRaw DNG reader"},
        {"/p/a.raf", raf, true, "KSRaw Fuji RAF reader"},
        {"/p/a.raf", rafBlank, true, "KSRaw Fuji RAF reader"},
        {"/p/a.raf", rafXTrans, true, "(none)"},
        {"/p/a.raw", qcom, true, "KSRaw unpacked RAW reader"},
        {"/p/a.raw", {}, false, "KSRaw Panasonic raw reader"},
        {"/p/a.CR2", {}, false, "KSRaw CR2 reader"},
        {"/p.x/a.KDC", {}, true, "KSRaw Kodak raw reader"},
        {"/p/a.xyz", {}, false, "(none)"},
        {"/p/noext", {}, false, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameFor(QString::fromLatin1(c.path), c.useFacts ? &c.facts : nullptr), QLatin1String(c.reader))
            << c.path << " " << c.facts.model.toStdString();
}

TEST(KsImageIO, OpenFilters)
{
    const QStringList filters = KsImageIO::openFilters();
    // Two combined filters, for all formats and for raw formats, come before one filter for each
    // reader.
    ASSERT_EQ(filters.size(), 2 + KsImageIO::readers().size());
    // The ordinary readers come first, JPEG then TIFF, then the raw readers.
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("All formats (*.jpg *.jpeg *.jpe *.tif *.tiff *.crw *.cr2 ")));
    EXPECT_TRUE(filters[0].endsWith(QStringLiteral("*.iiq *.QCOM )")));
    EXPECT_TRUE(filters[1].startsWith(QStringLiteral("Raw formats (*.crw ")));
    EXPECT_FALSE(filters.contains(QStringLiteral("DNG (*.dng)")));
    EXPECT_EQ(KsImageIO::extensionForOpenFilter(QStringLiteral("Canon CR2 (*.cr2)")), QStringLiteral("cr2"));
    // The filter text has to match exactly, case included; an unknown one gives an empty string.
    // Suffixes, in contrast, are matched in any case, as ARW and JPG show.
    EXPECT_EQ(KsImageIO::extensionForOpenFilter(QStringLiteral("canon CR2 (*.cr2)")), QString());
    EXPECT_EQ(KsImageIO::openFilterForSuffix(QStringLiteral("ARW")), QStringLiteral("Sony raw (*.srf *.sr2 *.arw)"));
    EXPECT_TRUE(KsImageIO::canRead(QStringLiteral("nef")));
    EXPECT_FALSE(KsImageIO::canRead(QStringLiteral("xyz")));
    // Index 2 is the first reader's own filter, after the two combined ones.
    EXPECT_EQ(filters[2], QStringLiteral("JPEG (*.jpg *.jpeg *.jpe)"));
    EXPECT_TRUE(KsImageIO::canWrite(QStringLiteral("JPG")));
    EXPECT_FALSE(KsImageIO::canWrite(QStringLiteral("png")));
    EXPECT_EQ(KsImageIO::saveFilters().value(0), QStringLiteral("JPEG files (*.jpg *.jpeg *.jpe)"));
    EXPECT_EQ(KsImageIO::saveFilters().size(), 2);
}

TEST(KsImageIO, RawReadersRefuseScanlinesAndCrwHasItsThumbnail)
{
    // The raw readers follow the ordinary ones, CRW first.
    const QList<KsFileReaderRef>& readers = KsImageIO::readers();
    int first = 0;
    // Stops at the end of the list if there is no raw reader; the count below would then be 0 and
    // fail the test.
    while (first < readers.size() && !readers[first]->isRaw())
        ++first;
    ASSERT_EQ(readers.size() - first, 16);
    EXPECT_EQ(readers[0]->name(), QStringLiteral("JPEG reader"));
    for (int i = first; i < readers.size(); ++i) {
        const KsFileReaderRef& reader = readers[i];
        KsScanlineFormat format;
        EXPECT_TRUE(reader->isRaw());
        try {
            // Opens a clone, so the shared reader in the list is left as it was. The refusal must
            // come for a path that does not exist, before any attempt to read it.
            reader->clone()->open(QStringLiteral("/x.raw"), format, nullptr);
            // Reached when open() returns normally, which is the failure. The explicit try block
            // is there because the message is compared too.
            ADD_FAILURE() << reader->name().toStdString();
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral("KsRawReader: Scanline interface not supported"));
        }
    }
    // The name is cut at its first dot, so IMG.1.CRW leads to IMG.thm and not IMG.1.thm. The CR2
    // reader after it has no companion and returns an empty string.
    EXPECT_EQ(readers[first]->companionFile(QStringLiteral("/p/IMG.1.CRW")), QStringLiteral("/p/IMG.thm"));
    EXPECT_EQ(readers[first + 1]->companionFile(QStringLiteral("/p/IMG.CR2")), QString());
    // A fixed place in the middle of the list: moving, adding or removing a raw reader before it
    // shifts the index.
    EXPECT_EQ(readers[first + 12]->name(), QStringLiteral("Samsung raw reader"));
}
