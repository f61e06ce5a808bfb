/*
 * Sends XMP packets out to sidecars and images and compares what comes back. Most tests fill a
 * packet with fillPacket, write it, read it into a second KsXMP and check it with expectPacket,
 * with exiftool as an independent reader where it is installed. The fixture puts PauseRecorder in
 * place of the wait between save attempts, so retries are counted without delay and a test can
 * change the disk between two of them. The pause and rename hooks and the recorder's counters
 * outlive a single test, so SetUp and TearDown reset them around each one.
 */
#include "formats/metadata/KsXmpFiles.h"
#include "XmpFixtures.h"

#include "core/KsEx.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const char* const SV = kXmpNsSv;
const char* const XMPNS = kXmpNsXmp;

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tells whether a path still leads to the same file: a rename over it changes the inode, a write
// in place does not. Gives 0 when stat fails.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A packet with a standard property of each kind and one of our own.
void fillPacket(KsXMP& x)
{
    x.setFloat(XMPNS, "Rating", 4);
    x.setString(XMPNS, "Label", "Green");
    // The two escaped bytes are one UTF-8 letter, so a step that took the text for Latin-1 would
    // show up as a mismatch in expectPacket.
    x.setString(XMPNS, "CreatorTool", QString::fromUtf8("Sorvane \xc3\xa9"));
    x.setInt(SV, "Exposure", 7);
}

// The variables start with values other than the expected ones, so a getter that reports success
// without storing anything fails too.
void expectPacket(const KsXMP& x)
{
    double rating = 0;
    QString label, tool;
    int exposure = 0;
    EXPECT_TRUE(x.getFloat(XMPNS, "Rating", rating));
    EXPECT_EQ(rating, 4);
    EXPECT_TRUE(x.getString(XMPNS, "Label", label));
    EXPECT_EQ(label, "Green");
    EXPECT_TRUE(x.getString(XMPNS, "CreatorTool", tool));
    EXPECT_EQ(tool, QString::fromUtf8("Sorvane \xc3\xa9"));
    EXPECT_TRUE(x.getInt(SV, "Exposure", exposure));
    EXPECT_EQ(exposure, 7);
}

void expectExiftoolSees(const QString& path)
{
    // A machine without exiftool still passes: only this cross-check is dropped, and the checks
    // through our own reader stand.
    if (!haveExiftool()) {
        std::cout << "exiftool not installed: cross-check skipped\n";
        return;
    }
    // Compared as a number, so "4" and "4.0" are equally good.
    EXPECT_EQ(exiftoolValue(path, "XMP-xmp:Rating").toDouble(), 4.0);
    EXPECT_EQ(exiftoolValue(path, "XMP-xmp:Label"), "Green");
    EXPECT_EQ(exiftoolValue(path, "XMP-xmp:CreatorTool"), QString::fromUtf8("Sorvane \xc3\xa9"));
}

// Counts the pauses between save attempts; runs an action at one of them.
struct PauseRecorder
{
    // Static, because the save code calls pause without an object; the values therefore carry over
    // from test to test until SetUp clears them.
    static int count;
    static int actAt;
    static std::function<void()> action;
    static void pause(int ms)
    {
        EXPECT_EQ(ms, 250);
        // The count goes up before the comparison, so actAt counts pauses from 1 and its default 0
        // never matches.
        if (++count == actAt && action)
            action();
    }
};
int PauseRecorder::count = 0;
int PauseRecorder::actAt = 0;
std::function<void()> PauseRecorder::action;

class KsXmpFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PauseRecorder::count = 0;
        PauseRecorder::actAt = 0;
        PauseRecorder::action = nullptr;
        ksSetXmpSavePause(&PauseRecorder::pause);
    }
    void TearDown() override
    {
        // Null takes the test's own functions out again; otherwise a refusing rename would spoil
        // the writes of later tests.
        ksSetXmpSavePause(nullptr);
        ksSetSafeReplaceRename(nullptr);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(KsXmpFiles, SidecarRoundTripWithoutWrapper)
{
    KsXMP x;
    fillPacket(x);
    // Neither folder exists yet, so writeFile has to create both.
    const QString sidecar = path("sub/folder/IMG_1.xmp");
    x.writeFile(sidecar, true);
    const QByteArray bytes = fileBytes(sidecar);
    EXPECT_FALSE(bytes.contains("xpacket"));
    EXPECT_TRUE(bytes.startsWith("<x:xmpmeta")) << bytes.left(40).constData();
    // The listing must hold the sidecar alone, so a temporary left under an ordinary name fails
    // here.
    EXPECT_EQ(QDir(path("sub/folder")).entryList(QDir::Files), QStringList({"IMG_1.xmp"}));

    KsXMP back;
    back.readFile(sidecar);
    expectPacket(back);
    expectExiftoolSees(sidecar);

    // A wrapped packet reads as well.
    QFile f(path("wrapped.xmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(x.serialize(true));
    f.close();
    KsXMP wrapped;
    wrapped.readFile(path("wrapped.xmp"));
    expectPacket(wrapped);
}

// A missing sidecar is no error and leaves the packet as it was, while one that exists but cannot
// be parsed throws.
TEST_F(KsXmpFiles, ReadingAMissingSidecarKeepsThePacket)
{
    KsXMP x;
    fillPacket(x);
    x.readFile(path("none.xmp"));
    expectPacket(x);

    QFile f(path("bad.xmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<x:xmpmeta><rdf:RDF broken");
    f.close();
    EXPECT_THROW(x.readFile(path("bad.xmp")), KsEx);
}

// Reports failure without touching either file, as if the system had refused the rename.
bool refuseRename(const QString&, const QString&)
{
    return false;
}

TEST_F(KsXmpFiles, FailedReplaceLeavesTheOldSidecar)
{
    const QString sidecar = path("IMG_2.xmp");
    KsXMP old;
    old.setString(XMPNS, "Label", "Red");
    old.writeFile(sidecar, false);
    const QByteArray before = fileBytes(sidecar);

    KsXMP x;
    fillPacket(x);
    // Set only after the old sidecar is written, so that the first write goes through normally.
    ksSetSafeReplaceRename(&refuseRename);
    EXPECT_THROW(x.writeFile(sidecar, true), KsEx);
    EXPECT_EQ(fileBytes(sidecar), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"IMG_2.xmp"}));
}

// Covers the three outcomes of a paste: an empty value removes the property (Label), one the paste
// lacks stays (Nickname), and one only the paste has is added (Rating).
TEST_F(KsXmpFiles, PasteToSidecarMergesAndStamps)
{
    const QString sidecar = path("IMG_3.xmp");
    KsXMP old;
    old.setString(XMPNS, "Label", "Red");
    old.setString(XMPNS, "Nickname", "keep me");
    old.writeFile(sidecar, false);

    KsXMP paste;
    paste.setFloat(XMPNS, "Rating", 2);
    paste.setString(XMPNS, "Label", "");
    paste.pasteToSidecar(sidecar, true);

    KsXMP back;
    back.readFile(sidecar);
    QString text;
    KsDate date;
    double rating = 0;
    EXPECT_FALSE(back.hasProperty(XMPNS, "Label"));
    EXPECT_TRUE(back.getString(XMPNS, "Nickname", text));
    EXPECT_TRUE(back.getFloat(XMPNS, "Rating", rating));
    EXPECT_TRUE(back.getDate(XMPNS, "MetadataDate", date));
    // Only a lower bound, since the stamp depends on the day the test runs.
    EXPECT_GE(date.year(), 2024);

    // No file yet: the packet itself is written.
    paste.pasteToSidecar(path("new/IMG_4.xmp"), true);
    KsXMP fresh;
    fresh.readFile(path("new/IMG_4.xmp"));
    EXPECT_TRUE(fresh.getFloat(XMPNS, "Rating", rating));
}

// Takes over the hooks and the temporary folder of KsXmpFiles and adds the image name as a
// parameter, so the same test runs once for each format.
class KsXmpEmbedded : public KsXmpFiles, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(KsXmpEmbedded, SaveReadsBackWithOurReaderAndExiftool)
{
    const QString image = path(GetParam());
    // The name alone picks the fixture: anything that does not end in "jpg" gets TIFF content,
    // which matters when a parameter is added below.
    if (image.endsWith("jpg"))
        writeJpegFixture(image);
    else
        writeTiffFixture(image);
    const ino_t before = inodeOf(image);

    KsXMP x;
    fillPacket(x);
    saveXmpToFile(x, image, true);
    // No pause means the first attempt succeeded.
    EXPECT_EQ(PauseRecorder::count, 0);
    // The safe update writes a new file and renames it over the original.
    EXPECT_NE(inodeOf(image), before);

    KsXMP back;
    // Set beforehand to show that reading an image replaces the packet and does not merge into it.
    back.setString(XMPNS, "Nickname", "dropped by the read");
    readXmpFromFile(back, image);
    expectPacket(back);
    EXPECT_FALSE(back.hasProperty(XMPNS, "Nickname"));
    expectExiftoolSees(image);

    // A second save replaces the whole packet.
    // A default with one translation keeps the translation through the
    // toolkit's parser.
    KsXMP second;
    // Has no Rating, so finding one after this save would mean that the first packet had been
    // merged and not replaced.
    second.setString(XMPNS, "Label", "Blue");
    KsLangAlt title;
    title.append(QStringLiteral("x-default"), QStringLiteral("Title"));
    title.append(QStringLiteral("de"), QStringLiteral("Titel"));
    second.setLangAlt(kXmpNsDc, "title", title);
    saveXmpToFile(second, image, false);
    KsXMP again;
    readXmpFromFile(again, image);
    QString label;
    EXPECT_TRUE(again.getString(XMPNS, "Label", label));
    EXPECT_EQ(label, "Blue");
    KsLangAlt titleBack;
    EXPECT_TRUE(again.getLangAlt(kXmpNsDc, "title", titleBack));
    EXPECT_EQ(titleBack, title);
    EXPECT_FALSE(again.hasProperty(XMPNS, "Rating"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KsXmpEmbedded, ::testing::Values("fixture.jpg", "fixture.tif"));

TEST_F(KsXmpFiles, ReadingAFileWithoutXmpGivesAnEmptyPacket)
{
    const QString image = path("plain.jpg");
    writeJpegFixture(image);
    KsXMP x;
    fillPacket(x);
    readXmpFromFile(x, image);
    // The element name "x:xmpmeta" does not contain "xmp:", so a count of zero means that Rating,
    // Label and CreatorTool are all gone.
    EXPECT_TRUE(x.serialize(false).count("xmp:") == 0);
    EXPECT_THROW(readXmpFromFile(x, path("missing.jpg")), KsEx);
}

// A path relative to the working folder is the file there, for reading
// and saving alike; messages name the path as it was given.
TEST_F(KsXmpFiles, RelativePathsAreTheFilesInTheWorkingFolder)
{
    const QString image = path("relative.jpg");
    writeJpegFixture(image);
    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process and is put back at the end of the test.
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(image).absolutePath()));
    KsXMP x;
    fillPacket(x);
    // Exceptions are caught here because one that escaped would skip the restore and leave later
    // tests in a folder that is deleted with the fixture.
    try {
        saveXmpToFile(x, "relative.jpg", true);
        KsXMP back;
        readXmpFromFile(back, "relative.jpg");
        expectPacket(back);
    } catch (const KsEx& e) {
        ADD_FAILURE() << e.message().toStdString();
    }
    try {
        readXmpFromFile(x, "missing.jpg");
        ADD_FAILURE();
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains("'missing.jpg'")) << e.message().toStdString();
    }
    QDir::setCurrent(before);
}

TEST_F(KsXmpFiles, SaveMakesThirteenAttemptsThenReports)
{
    const QString missing = path("missing.jpg");
    KsXMP x;
    fillPacket(x);
    try {
        saveXmpToFile(x, missing, true);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("metadata to file '%1'").arg(missing)))
            << e.message().toStdString();
    }
    // Pauses lie between attempts, with none after the last, so thirteen attempts make twelve.
    EXPECT_EQ(PauseRecorder::count, 12);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(KsXmpFiles, SaveSucceedsWhenTheFileAppearsAtTheThirdAttempt)
{
    const QString image = path("late.jpg");
    // Attempt 1 fails, pause 1, attempt 2 fails, pause 2 writes the photo, attempt 3 succeeds: two
    // pauses in all.
    PauseRecorder::actAt = 2;
    // Captures the path by value, since the static action lives on after this test until the next
    // SetUp clears it.
    PauseRecorder::action = [image] { writeJpegFixture(image); };
    KsXMP x;
    fillPacket(x);
    saveXmpToFile(x, image, true);
    EXPECT_EQ(PauseRecorder::count, 2);
    KsXMP back;
    readXmpFromFile(back, image);
    expectPacket(back);
}

TEST_F(KsXmpFiles, PasteIntoFileMergesInOneAttempt)
{
    const QString image = path("paste.jpg");
    writeJpegFixture(image);
    KsXMP original;
    fillPacket(original);
    saveXmpToFile(original, image, true);

    KsXMP paste;
    paste.setString(XMPNS, "Label", "");
    paste.setInt(SV, "Exposure", 9);
    pasteXmpToFile(paste, image, true);

    KsXMP back;
    readXmpFromFile(back, image);
    int exposure = 0;
    double rating = 0;
    KsDate date;
    EXPECT_FALSE(back.hasProperty(XMPNS, "Label"));
    EXPECT_TRUE(back.getInt(SV, "Exposure", exposure));
    EXPECT_EQ(exposure, 9);
    EXPECT_TRUE(back.getFloat(XMPNS, "Rating", rating));
    EXPECT_TRUE(back.getDate(XMPNS, "MetadataDate", date));

    EXPECT_THROW(pasteXmpToFile(paste, path("missing.jpg"), true), KsEx);
    // The failed paste must not have paused either: unlike saveXmpToFile, pasteXmpToFile does not
    // retry on a missing file.
    EXPECT_EQ(PauseRecorder::count, 0);
}

// Letter case does not matter, and a raw file or a name without an extension gives no hint.
TEST_F(KsXmpFiles, FileFormatHintByExtension)
{
    EXPECT_EQ(xmpFileFormatForPath("/a/IMG.JPG"), XMP_FT_JPEG);
    EXPECT_EQ(xmpFileFormatForPath("/a/IMG.jpeg"), XMP_FT_JPEG);
    EXPECT_EQ(xmpFileFormatForPath("/a/IMG.Tif"), XMP_FT_TIFF);
    EXPECT_EQ(xmpFileFormatForPath("/a/IMG.tiff"), XMP_FT_TIFF);
    EXPECT_EQ(xmpFileFormatForPath("/a/IMG.nef"), XMP_FT_UNKNOWN);
    EXPECT_EQ(xmpFileFormatForPath("/a/IMG"), XMP_FT_UNKNOWN);
}

// Null leaves HasExtendedXMP out altogether, while an empty string writes the property with an
// empty value; the cases below need both.
QByteArray mainPacket(const char* announced)
{
    KsXMP x;
    x.setString(XMPNS, "Label", "Main");
    if (announced)
        x.setString(kXmpNsXmpNote, "HasExtendedXMP", announced);
    return x.serialize(true);
}

// Uses two namespaces, so the test sees whether the whole extension arrives or only part of it.
QByteArray extendedPacket()
{
    KsXMP x;
    x.setString(kXmpNsPhotoshop, "History", "a long history");
    x.setString(XMPNS, "Nickname", "from the extension");
    return x.serialize(false);
}

TEST_F(KsXmpFiles, ExtendedXmpMergesOnlyUnderItsWholeGuid)
{
    // The GUID that comes with the extension. It has to equal the announced text in full, so two
    // matching halves of 16 characters are not enough, nor are two empty texts.
    const QByteArray guid = "0123456789ABCDEF0123456789ABCDEF";
    struct Case
    {
        const char* announced;
        QByteArray guid;
        bool merged;
    } cases[] = {
        {"0123456789ABCDEF0123456789ABCDEF", guid, true},
        {"FFFF456789ABCDEF0123456789ABCDEF", guid, false},
        // A shorter text is no match for the whole GUID, nor an empty one.
        {"0123456789ABCDEF", guid, false},
        {"0123456789ABCDEF0123456789ABCDEF", guid.left(16), false},
        {"", QByteArray(), false},
        {"0123456789ABCDEF0123456789ABCDEF", QByteArray(), false},
        {nullptr, guid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced ? c.announced : "(none)");
        KsXMP x;
        // Left from before the parse; it must be gone in every case, merged or not.
        x.setString(XMPNS, "Rating", "stale");
        parseXmpWithExtension(x, mainPacket(c.announced), extendedPacket(), c.guid);
        QString label;
        EXPECT_TRUE(x.getString(XMPNS, "Label", label));
        EXPECT_FALSE(x.hasProperty(XMPNS, "Rating"));
        EXPECT_EQ(x.hasProperty(XMPNS, "Nickname"), c.merged);
        EXPECT_EQ(x.hasProperty(kXmpNsPhotoshop, "History"), c.merged);
        // The announcement goes once the extension is merged and stays when it is not, even if its
        // value is empty. With a null announcement there is nothing to keep.
        EXPECT_EQ(x.hasProperty(kXmpNsXmpNote, "HasExtendedXMP"), !c.merged && c.announced);
    }
}

} // namespace
