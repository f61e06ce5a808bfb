/*
 * Checks the predicates that sort files into raw, sidecar, readable and image kinds by suffix, by
 * format name or by content. The suffix tests compare single answers and then totals over a long
 * candidate list, so that a change in one set shows up in the counts. The file test creates small
 * files in a temporary folder, and the last test calls the predicates from several threads at
 * once.
 */
#include "formats/metadata/KsFileTypePredicates.h"

#include "core/KsEx.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The kinds overlap: in the table below each raw suffix is also readable and an image, while
// sidecars are none of these. An image need not be readable, as "png" shows.
struct SuffixCase
{
    const char* suffix;
    bool raw;
    bool sidecar;
    bool readable;
    bool image;
};

// The table's suffixes in assorted letter cases, and what each is.
const SuffixCase kSuffixes[] = {
    {"nef", true, false, true, true},    {"NEF", true, false, true, true},
    {"NeF", true, false, true, true},    {"raw", true, false, true, true},
    {"dng", true, false, true, true},    {"CR2", true, false, true, true},
    {"jpg", false, false, true, true},   {"JPEG", false, false, true, true},
    {"tif", false, false, true, true},   {"tiff", false, false, true, true},
    {"btf", false, false, true, true},   {"exif", false, false, true, true},
    {"thm", false, true, false, false},  {"THM", false, true, false, false},
    {"xmp", false, true, false, false},  {"xip", false, true, false, false},
    {"png", false, false, false, true},  {"psd", false, false, false, true},
    {"cr3", false, false, false, true},  {"bmp", false, false, false, true},
    {"gpr", false, false, false, true},  {"GPR", false, false, false, true},
    // HD Photo is in the table, but no reader opens it.
    {"hdp", false, false, false, true},  {"wdp", false, false, false, true},
    {"", false, false, false, false},    {"doc", false, false, false, false},
};

TEST(KsFileTypePredicates, SuffixTable)
{
    for (const SuffixCase& c : kSuffixes) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(isRawSuffix(c.suffix), c.raw);
        EXPECT_EQ(isSidecarSuffix(c.suffix), c.sidecar);
        EXPECT_EQ(isReadableSuffix(c.suffix), c.readable);
        EXPECT_EQ(isImageSuffix(c.suffix), c.image);
    }
}

TEST(KsFileTypePredicates, SetSizesOverTheWholeTable)
{
    const QStringList candidates = {
        "crw", "mrw", "raf", "cr2", "orf", "rw2", "rwl", "raw", "3fr", "dcr", "arw", "dng", "erf",
        "hdp", "iiq", "k25", "kdc", "mef", "mos", "nef", "nrw", "pef", "sr2", "srf", "srw", "wdp",
        "jpg", "jpeg", "thm", "tif", "tiff", "exif", "btf", "cr3", "x3f", "png", "jp2", "j2k",
        "psd", "gif", "bmp", "gpr", "xmp", "xip"};
    int raw = 0, readable = 0, image = 0;
    // Each true result adds 1 to its count.
    for (const QString& s : candidates) {
        raw += isRawSuffix(s);
        readable += isReadableSuffix(s);
        image += isImageSuffix(s);
    }
    // 26 raw suffixes less the two HD Photo ones; readable adds the six
    // JPEG and TIFF suffixes; images add nine kinds that cannot be read.
    EXPECT_EQ(raw, 24);
    EXPECT_EQ(readable, 30);
    // 30 readable suffixes, the two HD Photo ones and the nine others make 41. Of the 44
    // candidates only the sidecars thm, xmp and xip are left out.
    EXPECT_EQ(image, 41);
}

// Takes format names rather than suffixes, in any letter case. HDP and WDP are not raw here
// either, in line with the suffix test.
TEST(KsFileTypePredicates, RawFormatNames)
{
    for (const char* name : {"CRW", "nef", "Nef", "QCOM", "RAW", "DNG", "IIQ", "3FR"})
        EXPECT_TRUE(isRawFormat(name)) << name;
    for (const char* name : {"JPEG", "TIFF", "BTF", "XMP", "HDP", "WDP", "", "PS:TIFF"})
        EXPECT_FALSE(isRawFormat(name)) << name;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// For most names the suffix decides. A TIFF suffix, in either case, makes the function read the
// head of the file, so IMG_0001.TIF counts as raw and scan.tif does not.
TEST(KsFileTypePredicates, RawFileLooksIntoTiffNamesOnly)
{
    QTemporaryDir dir;
    const QString cr2 = dir.filePath("IMG_0001.TIF");
    writeFile(cr2, QByteArray("II*\0\x10\0\0\0CR\x02\0\0\0\0\0\0\0\0\0", 20));
    const QString plain = dir.filePath("scan.tif");
    writeFile(plain, QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));

    EXPECT_TRUE(isRawFile(cr2));
    EXPECT_FALSE(isRawFile(plain));
    // Raw by suffix alone: the file is never opened.
    EXPECT_TRUE(isRawFile(dir.filePath("missing.nef")));
    EXPECT_FALSE(isRawFile(dir.filePath("missing.jpg")));
    EXPECT_FALSE(isRawFile(dir.filePath("no_dot_at_all")));
    // A TIFF name must be opened, so a missing file throws, where the missing .nef and .jpg above
    // still get an answer.
    EXPECT_THROW(isRawFile(dir.filePath("missing.tif")), KsEx);
}

TEST(KsFileTypePredicates, ConcurrentFirstUse)
{
    std::vector<std::thread> threads;
    // Threads only count wrong answers, and the count must be atomic because they share it by
    // reference.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (!isRawSuffix("arw") || !isImageSuffix("gif") || isReadableSuffix("thm"))
                    ++wrong;
            }
        });
    }
    // Joining comes before the check so that all 8 x 200 rounds are counted, and a std::thread
    // destroyed while still joinable would end the process.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
