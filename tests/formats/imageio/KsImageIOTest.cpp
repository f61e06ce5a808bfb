/*
 * Checks how finished images are saved and how their metadata is written, using real files in
 * temporary folders. A fake source stands in for the renderer: the save asks it for its settings,
 * hands it a temporary path to fill and then puts the result in place of the output. The tests
 * then compare the file contents and the folder listing, so both a damaged output and a forgotten
 * temporary are noticed. The XMP tests embed a packet in an output file and read it back from
 * disk. The last test kills saving processes to show that the replacement happens in one step.
 */
#include "formats/imageio/KsImageIO.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsOutputSettings.h"
#include "formats/metadata/KsXmpFiles.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so a missing output fails a comparison with
// non-empty content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the test that called it. Leaving the scope closes the
// file, so the bytes are on disk for the next step.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An image whose "rendering" writes given bytes slowly, in small pieces.
class FakeSource : public KsImageIO::SaveSource
{
public:
    KsOutputSettings settings;
    QByteArray content;
    // Makes the write throw after the file is complete and closed, so the save has to discard a
    // temporary that looks finished.
    bool fail = false;
    bool shadow = false;
    // The path the save handed over, kept so that a test can check where the temporary lay.
    QString seenOutput;

    const KsOutputSettings& outputSettings() const override { return settings; }
    bool shadowXmp() const override { return shadow; }
    void writeOutputFile(const QString& outputPath, const QString& shadowPath, KsStatus*) override
    {
        seenOutput = outputPath;
        QFile f(outputPath);
        if (!f.open(QIODevice::WriteOnly))
            throw KsEx(QStringLiteral("cannot write"));
        // The flush after each 4096 bytes hands the piece to the system, so a process killed in
        // between leaves a partly filled file behind. 300000 bytes take 74 pieces, which gives the
        // kill many places to land.
        for (int i = 0; i < content.size(); i += 4096) {
            f.write(content.mid(i, 4096));
            f.flush();
        }
        f.close();
        if (shadow)
            writeAll(shadowPath, "shadow");
        if (fail)
            throw KsEx(QStringLiteral("disk full"));
    }
};

// Hidden entries are included so that leftover temporaries show up. QDir sorts by name, which the
// expected lists depend on.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(KsImageIOTest, OutputFormatBySuffix)
{
    // The suffix is compared without regard to case.
    EXPECT_EQ(KsImageIO::outputFormatOf(QStringLiteral("/o/a.JPG")), KsImageIO::OutputFormat::Jpeg);
    EXPECT_EQ(KsImageIO::outputFormatOf(QStringLiteral("/o/a.jpe")), KsImageIO::OutputFormat::Jpeg);
    EXPECT_EQ(KsImageIO::outputFormatOf(QStringLiteral("/o/a.Tiff")), KsImageIO::OutputFormat::Tiff);
    try {
        KsImageIO::outputFormatOf(QStringLiteral("/o/a.png"));
        FAIL() << "png accepted";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unsupported output file format 'png'"));
    }
    // The dot belongs to the folder name, so this path has no suffix and must be refused.
    EXPECT_THROW(KsImageIO::outputFormatOf(QStringLiteral("/o.jpg/noext")), KsEx);
}

TEST(KsImageIOTest, LevelAndOrientedSize)
{
    EXPECT_EQ(KsImageIO::outputLevel(1.0, 5), 0);
    EXPECT_EQ(KsImageIO::outputLevel(0.5, 5), 1);
    EXPECT_EQ(KsImageIO::outputLevel(0.8, 5), 0);
    // The level nearest to the scale is expected, even if it is smaller than asked for: 0.3 is
    // about 1.74 halvings, which gives level 2 at scale 0.25. 0.8 is about 0.32 halvings and stays
    // at level 0.
    EXPECT_EQ(KsImageIO::outputLevel(0.3, 5), 2);
    // Nearly ten halvings would be needed, but with 3 levels the last one is 2.
    EXPECT_EQ(KsImageIO::outputLevel(0.001, 3), 2);
    for (int o : {5, 6, 7, 8})
        EXPECT_TRUE(KsImageIO::swapsSides(o)) << o;
    // 0 and 9 lie outside the EXIF range of 1 to 8 and count as not turned.
    for (int o : {0, 1, 2, 3, 4, 9})
        EXPECT_FALSE(KsImageIO::swapsSides(o)) << o;
}

TEST(KsImageIOTest, UpperCaseSidecarIsReused)
{
    QTemporaryDir dir;
    const QString image = dir.path() + QStringLiteral("/IMG_1.CR2");
    // With no sidecar on disk the lower-case name is the answer; an existing upper-case one takes
    // over below.
    EXPECT_EQ(KsImageIO::sidecarPath(image), dir.path() + QStringLiteral("/IMG_1.xmp"));
    writeAll(dir.path() + QStringLiteral("/IMG_1.XMP"), "x");
    EXPECT_EQ(KsImageIO::sidecarPath(image), dir.path() + QStringLiteral("/IMG_1.XMP"));
}

TEST(KsImageIOTest, SaveReplacesOnlyWithCompleteOutput)
{
    QTemporaryDir dir;
    // The folder "out" does not exist yet, so the save has to create it.
    const QString out = dir.path() + QStringLiteral("/out/render.jpg");
    FakeSource image;
    image.settings.outputPath = out;
    image.settings.embedSettings = false;
    image.content = QByteArray(20000, 'n');
    KsImageIO::saveImage(image, nullptr);
    EXPECT_EQ(readAll(out), image.content);
    // The temporary output lay in a private folder beside the output.
    EXPECT_EQ(QFileInfo(QFileInfo(image.seenOutput).path()).path(), dir.path() + QStringLiteral("/out"));
    EXPECT_EQ(entries(dir.path() + QStringLiteral("/out")), QStringList{QStringLiteral("render.jpg")});

    image.content = QByteArray(5000, 'f');
    image.fail = true;
    EXPECT_THROW(KsImageIO::saveImage(image, nullptr), KsEx);
    // The failed save had written 5000 bytes of its own, yet the earlier 20000 must still be
    // there.
    EXPECT_EQ(readAll(out), QByteArray(20000, 'n'));
    EXPECT_EQ(entries(dir.path() + QStringLiteral("/out")), QStringList{QStringLiteral("render.jpg")});

    image.settings.outputPath = dir.path() + QStringLiteral("/out/render.png");
    EXPECT_THROW(KsImageIO::saveImage(image, nullptr), KsEx);
    EXPECT_EQ(entries(dir.path() + QStringLiteral("/out")), QStringList{QStringLiteral("render.jpg")});
}

// The save replaces the name it was given whatever it names: a pipe
// nobody writes to is not waited on, a link is replaced and its target
// kept.
TEST(KsImageIOTest, SaveReplacesPipeOrLinkByTheOutput)
{
    QTemporaryDir dir;
    const QString pipe = dir.path() + QStringLiteral("/pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString target = dir.path() + QStringLiteral("/target.jpg");
    writeAll(target, "kept");
    const QString link = dir.path() + QStringLiteral("/link.jpg");
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString& out : {pipe, link}) {
        FakeSource image;
        image.settings.outputPath = out;
        image.settings.embedSettings = false;
        image.content = QByteArray(9000, 'p');
        KsImageIO::saveImage(image, nullptr);
        const QFileInfo info(out);
        // isFile follows links and is true for a link to a file, so the link test is needed to
        // prove that the link itself was replaced.
        EXPECT_TRUE(info.isFile() && !info.isSymLink()) << out.toStdString();
        EXPECT_EQ(readAll(out), image.content) << out.toStdString();
    }
    // Writing through the link would have changed this file.
    EXPECT_EQ(readAll(target), QByteArray("kept"));
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("link.jpg"), QStringLiteral("pipe.jpg"),
                                                QStringLiteral("target.jpg")}));
}

TEST(KsImageIOTest, ShadowKeptOnlyWhileAskedFor)
{
    QTemporaryDir dir;
    FakeSource image;
    image.settings.outputPath = dir.path() + QStringLiteral("/a.b.tif");
    image.settings.embedSettings = true;
    image.shadow = true;
    image.content = "tiff";
    KsImageIO::saveImage(image, nullptr);
    // The name the metadata loader looks for first.
    const QString shadow = dir.path() + QStringLiteral("/_Sorvane/a.b.tif.shadow_xmp");
    EXPECT_EQ(readAll(shadow), QByteArray("shadow"));
    image.shadow = false;
    KsImageIO::saveImage(image, nullptr);
    EXPECT_FALSE(QFile::exists(shadow));

    // A shadow file under the older name goes as well.
    const QString legacy = dir.path() + QStringLiteral("/_Sorvane/a_b_tif.shadow_xmp");
    // The older name has underscores where the newer one keeps the dots of "a.b.tif".
    writeAll(legacy, "old");
    KsImageIO::saveImage(image, nullptr);
    EXPECT_FALSE(QFile::exists(legacy));

    // A shadow that cannot be removed (here a folder in its place) is
    // reported, and the save goes on.
    ASSERT_TRUE(QDir().mkpath(shadow + QStringLiteral("/inside")));
    // The folder now at the shadow path is not empty, so removing it as a file or as an empty
    // folder fails. The log is cleared so that the warning must come from this save.
    KsMessageLog::clear();
    image.content = "tiff 2";
    KsImageIO::saveImage(image, nullptr);
    EXPECT_EQ(readAll(image.settings.outputPath), QByteArray("tiff 2"));
    EXPECT_TRUE(KsMessageLog::toHtml().contains(QStringLiteral("Unable to remove shadow XMP file")));
}

TEST(KsImageIOTest, OutputXmpLinksTheOriginalUpright)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/o.jpg");
    // The packet is embedded in the file, so this test needs a real JPEG and not made-up bytes.
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(out, "JPEG"));
    KsMetadata record;
    // The record still says 6, the turned camera image. The output must say 1, since a viewer
    // would otherwise turn upright pixels again.
    record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 1);
    record.output.fileName = QStringLiteral("IMG_1.CR2");
    record.xmp().setString(kXmpNsSv, "Stale", QStringLiteral("x"));
    KsImageIO::OutputXmp what;
    what.sourceIsRaw = true;
    // The link stores the bare file name without the folder, and under the raw property because
    // sourceIsRaw is set.
    what.sourceFileName = QStringLiteral("/shoot/IMG_1.CR2");
    bool settingsWritten = false;
    what.writeSettings = [&](KsXMP& x) {
        settingsWritten = true;
        x.setInt(kXmpNsSvLink, "Exposure", 3);
    };
    KsImageIO::writeOutputXmp(record, what, out, QString());
    EXPECT_TRUE(settingsWritten);

    KsXMP back;
    readXmpFromFile(back, out);
    QString link;
    EXPECT_TRUE(back.getString(kXmpNsSvLink, "OriginalRawFile", link));
    EXPECT_EQ(link, QStringLiteral("IMG_1.CR2"));
    int orientation = 0;
    EXPECT_TRUE(back.getInt(kXmpNsTiff, "Orientation", orientation));
    EXPECT_EQ(orientation, 1);
    EXPECT_FALSE(back.hasProperty(kXmpNsSv, "Stale"));

    // Without embedded settings neither namespace nor link is written.
    KsMetadata plain;
    // This goes to the same file as before, so the link namespace written by the first call has to
    // disappear and not merely stay unwritten.
    KsImageIO::OutputXmp none;
    none.embedSettings = false;
    none.sourceFileName = QStringLiteral("a.jpg");
    KsImageIO::writeOutputXmp(plain, none, out, QString());
    KsXMP again;
    readXmpFromFile(again, out);
    EXPECT_FALSE(again.hasNamespace(kXmpNsSvLink));
    EXPECT_FALSE(again.hasProperty(kXmpNsSvLink, "OriginalFile"));
}

TEST(KsImageIOTest, EmbeddingFailureIsReported)
{
    QTemporaryDir dir;
    KsMetadata record;
    KsImageIO::OutputXmp what;
    // An empty function takes the place of the pause while the write to the missing file fails.
    // The hook outlives this test, so it is reset at the end.
    ksSetXmpSavePause([](int) {});
    try {
        KsImageIO::writeOutputXmp(record, what, dir.path() + QStringLiteral("/missing.jpg"), QString());
        FAIL() << "no error";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Metadata update failed for"))) << e.message().toStdString();
    }
    ksSetXmpSavePause(nullptr);
}

// A child saves again and again and is killed at a random moment; the
// output is always the old or the new content whole, and what a killed
// save left behind goes with the next save.
TEST(KsImageIOTest, KilledSaveLeavesOldOrNewOutputWhole)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/k.jpg");
    const QByteArray oldContent(300000, 'o');
    const QByteArray newContent(300000, 'N');
    writeAll(out, oldContent);
    // The fixed seed gives the same series of delays in each run; where the kill lands still
    // depends on the machine.
    std::mt19937 rng(31);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FakeSource image;
            image.settings.outputPath = out;
            image.settings.embedSettings = false;
            // The child must not return into the test framework, so it loops until it is killed.
            // If a save throws, _exit ends it without running the exit handlers or flushing the
            // buffers it copied from the parent.
            for (;;) {
                image.content = (rand() & 1) ? newContent : oldContent;
                try {
                    KsImageIO::saveImage(image, nullptr);
                } catch (...) {
                    _exit(3);
                }
            }
        }
        // Waits between 200 and 20199 microseconds.
        usleep(200 + rng() % 20000);
        kill(child, SIGKILL);
        int statusCode = 0;
        // The child has to be gone before the output is read, or it could still be replacing it. A
        // child that left through _exit(3) was not signalled and fails the next check.
        waitpid(child, &statusCode, 0);
        ASSERT_TRUE(WIFSIGNALED(statusCode)) << "the child stopped on its own";
        const QByteArray now = readAll(out);
        ASSERT_TRUE(now == oldContent || now == newContent) << "round " << round << " size " << now.size();
    }
    FakeSource image;
    image.settings.outputPath = out;
    image.settings.embedSettings = false;
    image.content = newContent;
    // One undisturbed save must clear away what the killed ones left, so the output is the sole
    // entry in the folder.
    KsImageIO::saveImage(image, nullptr);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("k.jpg")});
}

} // namespace
