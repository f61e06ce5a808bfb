// Files that once sent LibRaw's identification round without end: 64-byte
// Phase One-style headers with forged directory values, found by the
// unpacked-raw fuzz target from the sample IIQ. Identification and
// decoding must end with an answer, and must not hold up another thread's
// identification meanwhile.
#include "core/KsEx.h"
#include "formats/imageio/DngFixture.h"
#include "SampleFolder.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsLibRawDecoder.h"
#include "formats/parsers/KsLibRawInfo.h"
#include "formats/parsers/KsUnpackedParser.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
// Its Phase One directory begins 4 bytes before the end of the file.
const char* const kForgedDirectory = SORVANE_SOURCE_DIR "/tests/formats/parsers/data/phase_one_forged_directory.iiq";
// Its directory fits; LibRaw's walk of the block goes on without end.
const char* const kEntryLoop = SORVANE_SOURCE_DIR "/tests/formats/parsers/data/phase_one_entry_loop.iiq";

QByteArray readAll(const char* path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(KsLibRawBounds, HangFixturesEndWithKsEx)
{
    for (const char* path : {kForgedDirectory, kEntryLoop}) {
        SCOPED_TRACE(path);
        QByteArray bytes = readAll(path);
        ASSERT_EQ(bytes.size(), 64);

        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        KsUnpackedParser parser;
        EXPECT_TRUE(parser.detect(stream).isEmpty());
        KsMetadata md;
        EXPECT_THROW(parser.parse(stream, md), KsEx);

        KsLibRawDecoder decoder;
        try {
            decoder.decode(QString::fromUtf8(path), nullptr);
            ADD_FAILURE() << "decoded";
        } catch (const KsEx& e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Cannot decode file"))) << e.message().toStdString();
        }
    }
}

// While one thread identifies the hostile files over and over, another
// identifies a sample raw: it gets its answer, and the hostile loop is
// still going (it stops only once the sample is done).
TEST(KsLibRawBounds, OtherIdentificationsAreNotHeldUp)
{
    // The sample KDC where present, else a mosaic DNG of the tests' own.
    QTemporaryDir dir;
    QString sample = ksSamplePath(QStringLiteral("raw/Kodak/DC50_DC0008L.KDC"));
    QString expectedModel = QStringLiteral("DC50");
    if (!QFileInfo::exists(sample)) {
        DngFixture fixture;
        fixture.value = [](int r, int c, int) { return uint16_t(700 + (r * 13 + c * 7) % 9000); };
        sample = dir.filePath(QStringLiteral("mosaic.dng"));
        ASSERT_TRUE(fixture.write(sample));
        expectedModel = QString::fromStdString(fixture.model);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> hostileRounds{0};
    std::thread hostile([&] {
        QByteArray a = readAll(kEntryLoop), b = readAll(kForgedDirectory);
        for (int round = 0; round < 100000 && !stop.load(); ++round) {
            QByteArray& bytes = round % 2 ? a : b;
            KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
            KsLibRawIdentity identity;
            ksLibRawIdentify(stream, identity);
            ++hostileRounds;
        }
    });
    // Starts the sample's identifications once the hostile loop runs.
    while (hostileRounds.load() == 0)
        std::this_thread::yield();
    std::future<QString> answer = std::async(std::launch::async, [&] {
        QString model;
        for (int i = 0; i < 3; ++i) {
            KsMemoryMappedStream stream(sample, true);
            KsLibRawIdentity identity;
            if (ksLibRawIdentify(stream, identity))
                model = identity.model;
        }
        return model;
    });
    const bool answered = answer.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    stop = true;
    hostile.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.get(), expectedModel);
    EXPECT_GT(hostileRounds.load(), 0);
}
