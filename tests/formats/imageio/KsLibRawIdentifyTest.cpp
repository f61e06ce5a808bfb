#include "core/KsEx.h"
#include "SampleFolder.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/parsers/KsLibRawInfo.h"
#include "io/KsFileStream.h"
#include "io/KsMemoryMappedStream.h"

#include "DngFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The process's resident size and its peak, in bytes (/proc/self/status).
int64_t statusField(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts a new peak at the present resident size; false where the kernel
// does not allow it.
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// How much the peak resident size grew over the present one while the
// action ran.
int64_t peakGrowth(const std::function<void()>& action)
{
    if (!resetPeak())
        return -1;
    const int64_t before = statusField("VmRSS:");
    action();
    return statusField("VmHWM:") - before;
}

std::unique_ptr<KsByteStream> openStream(const QString& path, bool mapped)
{
    if (mapped)
        return std::make_unique<KsMemoryMappedStream>(path, true);
    auto stream = std::make_unique<KsFileStream>();
    stream->open(path, KsFileDevice::ReadOnly);
    return stream;
}

// What one decode gives, reduced to compare runs.
struct Outcome
{
    QString make;
    QString model;
    int width = 0;
    int height = 0;
    // A hash of the decoded planes, or the decode's failure.
    QString decoded;
    bool operator==(const Outcome& o) const
    {
        return make == o.make && model == o.model && width == o.width && height == o.height && decoded == o.decoded;
    }
};

Outcome identify(const QString& path, bool mapped)
{
    Outcome outcome;
    std::unique_ptr<KsByteStream> stream = openStream(path, mapped);
    KsLibRawIdentity identity;
    if (ksLibRawIdentify(*stream, identity)) {
        outcome.make = identity.make;
        outcome.model = identity.model;
        outcome.width = identity.width;
        outcome.height = identity.height;
    }
    return outcome;
}

QString decode(const QString& path)
{
    KsRawMosaic mosaic;
    try {
        KsRawDecoderDriver().decodeBayer(path, mosaic, nullptr);
    } catch (const KsEx& e) {
        return e.message();
    }
    uint64_t hash = 1469598103934665603ull;
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < mosaic.planes->height; ++y)
            for (int x = 0; x < mosaic.planes->width; ++x) {
                uint32_t bits = 0;
                std::memcpy(&bits, &mosaic.planes->row(p, y)[x], sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
    return QString::number(hash);
}
} // namespace

// Identification reads the file a piece at a time: no copy of the whole
// file, whether the stream is mapped or reads through the file.
TEST(KsLibRawIdentify, LargeRawKeepsPeakMemoryNearTheMappedSize)
{
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.width = 5600;
    fixture.height = 5600; // over 60 MB of samples
    fixture.value = [](int r, int c, int) { return uint16_t(600 + (r * 7 + c * 3) % 9000); };
    const QString path = dir.filePath(QStringLiteral("large.dng"));
    ASSERT_TRUE(fixture.write(path));
    const int64_t size = QFileInfo(path).size();
    ASSERT_GT(size, int64_t(60000000));
    const int64_t slack = int64_t(8) << 20;

    for (bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "read through the file");
        Outcome outcome;
        const int64_t growth = peakGrowth([&] { outcome = identify(path, mapped); });
        if (growth < 0)
            GTEST_SKIP() << "the peak resident size cannot be reset here";
        RecordProperty(mapped ? "mapped_peak_growth" : "read_peak_growth", std::to_string(growth));
        EXPECT_EQ(outcome.width, 5600);
        EXPECT_EQ(outcome.height, 5600);
        // A mapped file counts with the pages that are read; a stream that
        // reads through the file holds no more than LibRaw's own tables.
        EXPECT_LT(growth, (mapped ? size : 0) + slack) << growth << " bytes over " << size;
    }
}

// Parsers identify and readers decode on many threads at once: each
// thread gets what a lone run gets. Run under ThreadSanitizer.
TEST(KsLibRawIdentify, ManyThreadsIdentifyAndDecodeAtOnce)
{
    const char* names[] = {"Canon/EOS_D30.CRW", "Canon/PowerShot_G2_CRW_0305.CRW", "Kodak/DC50_DC0008L.KDC",
                           "Canon/EOS_6D_reduced_linear.dng", "Google/Pixel7_test.dng"};
    std::vector<QString> paths;
    for (const char* name : names) {
        const QString path = ksSamplePath(QStringLiteral("raw/")) + QLatin1String(name);
        if (QFileInfo::exists(path))
            paths.push_back(path);
    }
    if (paths.empty())
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";

    std::vector<Outcome> expected;
    for (const QString& path : paths) {
        Outcome outcome = identify(path, true);
        EXPECT_FALSE(outcome.make.isEmpty()) << path.toStdString();
        outcome.decoded = decode(path);
        expected.push_back(outcome);
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < paths.size(); ++i) {
                const size_t k = (i + size_t(t)) % paths.size();
                Outcome outcome = identify(paths[k], t % 2 == 0);
                outcome.decoded = decode(paths[k]);
                if (!(outcome == expected[k]))
                    ++mismatches;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
