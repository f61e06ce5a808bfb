// Broken copies of the sample raws, made in a temporary folder: each must
// fail with a clear error instead of decoding as if whole.
#include "formats/imageio/KsRawDecoderDriver.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawMosaic.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

namespace
{
QString samplePath(const char* name) { return ksSamplePath(QStringLiteral("raw/")) + QLatin1String(name); }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The decode's failure, or an empty text when it decoded.
QString decodeFailure(const QString& path)
{
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    try {
        driver.decodeBayer(path, mosaic, nullptr);
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

// TIFF values of the byte order at hand.
struct Tiff
{
    QByteArray& b;
    bool little() const { return b[0] == 'I'; }
    uint32_t get(int at, int width) const
    {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | uint8_t(b[at + (little() ? width - 1 - i : i)]);
        return v;
    }
    void put(int at, int width, uint32_t v)
    {
        for (int i = 0; i < width; ++i)
            b[at + (little() ? i : width - 1 - i)] = char(v >> (8 * i));
    }
};

// Multiplies the given dimension tag (256 width, 257 height) of every
// full-size directory (NewSubFileType 0) of a TIFF-based file, IFD0's
// chain and SubIFDs; false when none was found.
bool scaleDimension(QByteArray& bytes, uint16_t tag, double factor)
{
    Tiff t{bytes};
    std::vector<uint32_t> pending{t.get(4, 4)};
    bool changed = false;
    for (int guard = 0; !pending.empty() && guard < 32; ++guard) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at == 0 || int(at) + 2 > bytes.size())
            continue;
        const int count = int(t.get(int(at), 2));
        int dimension = -1, subfile = 0;
        for (int i = 0; i < count; ++i) {
            const int e = int(at) + 2 + 12 * i;
            const uint32_t entryTag = t.get(e, 2), n = t.get(e + 4, 4);
            if (entryTag == tag)
                dimension = e;
            if (entryTag == 254)
                subfile = int(t.get(e + 8, 4));
            if (entryTag == 330)
                for (uint32_t k = 0; k < n; ++k)
                    pending.push_back(n == 1 ? t.get(e + 8, 4) : t.get(int(t.get(e + 8, 4) + 4 * k), 4));
        }
        if (dimension >= 0 && subfile == 0) {
            const int width = t.get(dimension + 2, 2) == 3 ? 2 : 4;
            t.put(dimension + 8, width, uint32_t(t.get(dimension + 8, width) * factor));
            changed = true;
        }
        pending.push_back(t.get(int(at) + 2 + 12 * count, 4));
    }
    return changed;
}
// A size raised in a TIFF-based file's directories.
std::function<bool(QByteArray&)> raise(uint16_t tag, double factor)
{
    return [=](QByteArray& b) { return (b.startsWith("II*") || b.startsWith("MM")) && scaleDimension(b, tag, factor); };
}
} // namespace

// Every decodable sample, cut short or with a size raised beyond its data,
// fails with a text that names the file (or says it is no raw file at
// all, where the cut took the directories); none decodes.
TEST(KsBrokenRaw, MutilatedSamplesFailClearly)
{
    const char* files[] = {"Blackmagic/BMPCC_cinemadng_test.dng", "Canon/EOS_Kiss_X4_colorchart.dng",
                           "Google/Pixel7_test.dng",              "Canon/EOS_D30.CRW",
                           "Canon/PowerShot_G2_CRW_0305.CRW",     "Kodak/DC120_P003908.KDC",
                           "Kodak/DC120_P003913.KDC",             "Kodak/DC50_DC0008L.KDC",
                           "Kodak/DC50_DC0010S.KDC"};
    struct Mutilation
    {
        const char* name;
        std::function<bool(QByteArray&)> apply; // false: not for this kind
    } mutilations[] = {
        {"height raised", raise(257, 1.5)},
        {"height raised far", raise(257, 40)},
        {"width raised", raise(256, 1.5)},
        {"cut at 90 %", [](QByteArray& b) { b.truncate(int(b.size() * 0.9)); return true; }},
        {"cut at 50 %", [](QByteArray& b) { b.truncate(b.size() / 2); return true; }},
        {"cut at 11 %", [](QByteArray& b) { b.truncate(int(b.size() * 0.11)); return true; }},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int tried = 0;
    for (const char* name : files) {
        const QByteArray original = readAll(samplePath(name));
        if (original.isEmpty())
            continue;
        for (const Mutilation& m : mutilations) {
            QByteArray bytes = original;
            if (!m.apply(bytes))
                continue;
            SCOPED_TRACE(std::string(name) + ", " + m.name);
            // The KDC files keep their layout in LibRaw's own tables, not in
            // their directories: a raised size changes nothing there.
            if (QByteArray(name).contains("KDC") && QByteArray(m.name).contains("raised"))
                continue;
            const QString path = dir.filePath(QFileInfo(QLatin1String(name)).fileName());
            ASSERT_TRUE(writeAll(path, bytes));
            const QString failure = decodeFailure(path);
            ASSERT_FALSE(failure.isEmpty()) << "decoded as if whole";
            const bool noRawFile = failure == QLatin1String("Failed to decode raw file: Cannot decode file");
            EXPECT_TRUE(failure.contains(path) || noRawFile) << failure.toStdString();
            EXPECT_FALSE(failure.contains(QLatin1String("offset -1"))) << failure.toStdString();
            ++tried;
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}

// Files that are no raw file, one cut inside its data and one whose data
// LibRaw finds corrupt say what is wrong; none speaks of an I/O error or
// of an offset LibRaw did not know.
TEST(KsBrokenRaw, ErrorTextsSayWhatIsWrong)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray dng = readAll(samplePath("Canon/EOS_Kiss_X4_colorchart.dng"));
    // Markers strewn over the middle of a lossless JPEG tile.
    QByteArray marked = readAll(samplePath("Blackmagic/BMPCC_cinemadng_test.dng"));
    for (int i = 600000; i < 600400 && i < marked.size(); ++i)
        marked[i] = i % 2 ? char(0x01) : char(0xff);
    struct Case
    {
        const char* file;
        QByteArray bytes;
        const char* expected; // %1 the path
    } cases[] = {
        {"notes.CR2", QByteArray("These are notes about a shoot, not a raw file.\n").repeated(40),
         "Failed to decode raw file: Cannot decode file"},
        {"empty.NEF", QByteArray(), "Failed to decode raw file: Cannot decode file"},
        {"short.dng", dng.left(dng.size() - 200000),
         "Failed to decode raw file: The raw data of %1 is cut short: the file ends 200000 bytes before its data "
         "does"},
        {"marked.dng", marked, "Failed to decode raw file: Corrupt data near offset 600002 of %1"},
        // A real Sony raw, cut after its directories.
        {"truncated.arw", readAll(ksSamplePath(QStringLiteral("meta/Sony/imagemeta_SLT-A55V_truncated.arw"))),
         "Failed to decode raw file: %1 is cut short or damaged: the raw data's strip starts at offset 1,310,720, "
         "past the end of the file (1,293,760 bytes)"},
    };
    // A CRW's directory ends the file: a cut one says so, made here and
    // from the sample.
    QByteArray crw("II\x1a\0\0\0HEAPCCDR\x02\0\x01\0", 18);
    crw += QByteArray(8, '\0') + QByteArray(4000, char(0x5a));
    const QByteArray d30 = readAll(samplePath("Canon/EOS_D30.CRW"));
    const Case crwCases[] = {
        {"cut.crw", crw,
         "Failed to decode raw file: The raw data of %1 is cut short: the directory that ends a whole CRW file is "
         "missing"},
        {"half.CRW", d30.left(d30.size() / 2),
         "Failed to decode raw file: The raw data of %1 is cut short: the directory that ends a whole CRW file is "
         "missing"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(crwCases), std::end(crwCases));
    for (const Case& c : all) {
        if (c.bytes.isEmpty() && QByteArray(c.file) != "empty.NEF")
            continue; // the sample is missing
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QLatin1String(c.file));
        ASSERT_TRUE(writeAll(path, c.bytes));
        QString expected = QString::fromLatin1(c.expected);
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(path);
        EXPECT_EQ(decodeFailure(path).toStdString(), expected.toStdString());
    }
}
