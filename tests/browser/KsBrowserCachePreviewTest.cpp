/*
 * Checks which stored preview a lookup hands out, when it calls one stale, and how previews get to
 * disk. A preview lives in a cache record, one per image and size class (160, 640, 1920), or as a
 * JPEG in a "_Sorvane" folder beside the image. The tests open m_cache, plant records and files
 * with chosen bytes, times and fingerprints, then see from the returned bytes or class which
 * source won. Times matter most: the check flag makes a lookup compare a record with the image and
 * with the subfolder file, and the settings fingerprint decides when the image is newer.
 */
#include "BrowserCacheFixture.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsXmpFiles.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <vector>

namespace {

// The payload decides the encoded bytes, so tests can tell records apart by content. The time is
// set by hand to place a record before or after the image and the subfolder preview.
KsCachedPreview timed(int sizeClass, int payload, const QDateTime& time, const QByteArray& fingerprint = {})
{
    KsCachedPreview p = BrowserCacheFixture::preview(sizeClass, payload);
    p.setTime(time);
    p.setFingerprint(fingerprint);
    return p;
}

// The pixels are 96 x 64 although the class is 1920, so a test can tell a size read from the image
// from the class it is filed under.
KsCachedPreview real1920(const QByteArray& fingerprint)
{
    KsCachedPreview p;
    p.encodedImage() = BrowserCacheFixture::jpegBytes(96, 64);
    p.setSize(96, 64);
    p.setSizeClass(1920);
    p.setUpToDate(true);
    p.setFingerprint(fingerprint);
    return p;
}

// Loads the settings alone, as stored in the image at this moment. A record given this fingerprint
// passes the settings test, and one given another text fails it.
QByteArray fingerprintOf(const QString& image)
{
    KsMetadata metadata;
    metadata.load(image, KsMetadata::SettingsOnly);
    return metadata.settingsFingerprint();
}

} // namespace

using KsBrowserCachePreviewTest = BrowserCacheFixture;

// Unreadable records make the lookup try one class after the other, which lays open its whole
// search order.
TEST_F(KsBrowserCachePreviewTest, ClassOrderByWantedSize)
{
    m_cache.open(m_appData);
    const QString image = makeImage("order.jpg");
    for (int sizeClass : {160, 640, 1920})
        writeAll(m_cache.recordPath(image, sizeClass), QByteArray(64, '\0')); // damaged: every class is read
    // The hook is set on the class, not on m_cache, and reports the size class of a record read.
    // The vector therefore holds the order in which the lookup went through the classes.
    std::vector<int> read;
    KsBrowserCache::setRecordReadHook([&](int sizeClass) { read.push_back(sizeClass); });
    // The search starts at the smallest class that is not below the wanted size, goes up, and then
    // falls back to smaller ones, largest first. Wanted 161 is too big for 160, so it reads 640,
    // 1920, 160; wanted 641 starts at 1920 and then goes down through 640 to 160.
    const std::pair<int, std::vector<int>> cases[] = {
        {160, {160, 640, 1920}}, {161, {640, 1920, 160}}, {640, {640, 1920, 160}}, {641, {1920, 640, 160}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        read.clear();
        KsCachedPreview got;
        // Three damaged records end in a plain miss. The reason goes to the log, and the caller
        // sees false rather than an exception.
        EXPECT_FALSE(m_cache.lookupPreview(image, c.first, true, got));
        EXPECT_EQ(read, c.second);
    }
    EXPECT_TRUE(log().contains("KsBrowserCache::lookupPreview() failed: "));
}

// With both sources present, the subfolder setting decides which one serves the 1920 class. The
// other source stays a fallback.
TEST_F(KsBrowserCachePreviewTest, SubfolderPreviewAgainstThe1920Record)
{
    m_cache.open(m_appData);
    const QString image = makeImage("sub.jpg");
    const QDateTime now = QDateTime::currentDateTime();
    // This record's bytes differ from the JPEG saved to the subfolder next, so comparing bytes is
    // enough to see where a result came from.
    m_cache.insertPreview(image, 1920, timed(1920, 30, now));
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920("\x01\xab")));
    const QByteArray previewBytes = readAll(KsBrowserCache::subfolderPreviewPath(image));
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        KsBrowserCache::setSavePreviewsInSubfolders(on);
        KsCachedPreview got;
        ASSERT_TRUE(m_cache.lookupPreview(image, 1920, false, got));
        // Both values of the setting are covered by one line: with it on the bytes must be those
        // of the subfolder file, with it off they must not be. The loop ends with the setting off,
        // which the steps after it rely on.
        EXPECT_EQ(got.encodedImage() == previewBytes, on);
    }
    // Setting off and no 1920 record: the subfolder preview.
    QFile::remove(m_cache.recordPath(image, 1920));
    KsCachedPreview got;
    ASSERT_TRUE(m_cache.lookupPreview(image, 1920, false, got));
    EXPECT_EQ(got.encodedImage(), previewBytes);
    // The fingerprint holds bytes outside ASCII and has to come back from the file unchanged.
    EXPECT_EQ(got.fingerprint(), QByteArray("\x01\xab"));
    EXPECT_EQ(got.sizeClass(), 1920u);
    EXPECT_EQ(got.width(), 96u);
    EXPECT_EQ(got.height(), 64u);
    // The path names the image the preview belongs to, not the preview file it was read from.
    EXPECT_EQ(got.path(), image);
    EXPECT_TRUE(got.isUpToDate());
    EXPECT_FALSE(got.isProxy());
}

// A record can be newer than its image and still be passed over, because the subfolder preview was
// saved after it.
TEST_F(KsBrowserCachePreviewTest, CheckSkipsRecordsOlderThanTheSubfolderPreview)
{
    m_cache.open(m_appData);
    const QString image = makeImage("skip.jpg");
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    // The image is two hours old and the record one hour, so the image never outdates the record.
    // What changes the results below is the subfolder preview, saved at the present time.
    setModified(image, old.addSecs(-3600));
    m_cache.insertPreview(image, 160, timed(160, 10, old));
    // The folder has no "_Sorvane" yet; the next lookup sees the one made.
    KsCachedPreview got;
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
    EXPECT_EQ(got.sizeClass(), 160u);
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920("")));
    // Without the check flag the times are not compared, and the older 160 record is still good
    // enough. With the flag, the next lookup skips it and reaches the 1920 class.
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, false, got));
    EXPECT_EQ(got.sizeClass(), 160u);
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
    EXPECT_EQ(got.sizeClass(), 1920u);
    // A 640 record newer than the subfolder preview passes.
    m_cache.insertPreview(image, 640, timed(640, 20, QDateTime::currentDateTime().addSecs(60)));
    // The 160 record is still an hour old and is skipped again. The 640 record is dated a minute
    // ahead, so it passes before the search gets to 1920.
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
    EXPECT_EQ(got.sizeClass(), 640u);
    EXPECT_TRUE(KsBrowserCache::subfolderPreviewIsNewer(image, old));
    // An invalid time counts as older than the file, so a record without a time gives way to the
    // subfolder preview.
    EXPECT_TRUE(KsBrowserCache::subfolderPreviewIsNewer(image, QDateTime()));
    EXPECT_FALSE(KsBrowserCache::subfolderPreviewIsNewer(image, QDateTime::currentDateTime().addSecs(60)));
}

// A lookup resolves the image's folder its own way (through the folder's
// descriptor); it must find the records filed under the keys of stores.
TEST_F(KsBrowserCachePreviewTest, LookupsFindRecordsThroughLinksAndDotDot)
{
    m_cache.open(m_appData);
    QDir().mkpath(m_images + "/other");
    const QString image = makeImage("other/photo.jpg");
    // The record of the shortcut made below gets the same payload, 33, so one expectation serves
    // all the paths in the loop.
    m_cache.insertPreview(image, 160, preview(160, 33));
    ASSERT_TRUE(QFile::link(m_images + "/other", m_images + "/linked"));
    ASSERT_TRUE(QFile::link(image, m_images + "/shortcut.jpg"));
    // A linked file has records of its own name in its target's folder.
    const QString shortcut = m_images + "/shortcut.jpg";
    m_cache.insertPreview(shortcut, 160, preview(160, 33));
    EXPECT_EQ(QFileInfo(m_cache.recordPath(shortcut, 160)).path(), QFileInfo(m_cache.recordPath(image, 160)).path());
    // "linked/.." leads to the images folder whether it is shortened as text or followed through
    // the link, since "other" lies directly in that folder. The last path therefore names the same
    // photo either way.
    const QString paths[] = {image, m_images + "/linked/photo.jpg", shortcut, m_images + "/other/../other/photo.jpg",
                             m_images + "/linked/../other/photo.jpg"};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        for (bool check : {false, true}) {
            KsCachedPreview got;
            ASSERT_TRUE(m_cache.lookupPreview(path, 160, check, got));
            EXPECT_EQ(got.encodedImage(), preview(160, 33).encodedImage());
        }
    }
    KsCachedPreview got;
    // An image that does not exist is an ordinary miss. It must not be reported as a failed
    // lookup, which the log is searched for next.
    EXPECT_FALSE(m_cache.lookupPreview(m_images + "/other/missing.jpg", 160, true, got));
    EXPECT_FALSE(log().contains("lookupPreview() failed")) << log().toStdString();
}

// Lookups keep the record folders open; folders removed and made again
// (by a clear, by hand, by the next store) are found again, and more
// folders than are kept open are read as well.
TEST_F(KsBrowserCachePreviewTest, RecordFoldersRemovedMeanwhileAreFoundAgain)
{
    m_cache.open(m_appData);
    const QString image = makeImage("kept.jpg");
    m_cache.insertPreview(image, 160, preview(160, 1));
    KsCachedPreview got;
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
    // The folder is taken from the record's own path, so the test does not depend on how record
    // folders are named.
    const QString folder = QFileInfo(m_cache.recordPath(image, 160)).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The lookup before may have left this folder open. It must notice that the record is gone and
    // must not go on serving it.
    EXPECT_FALSE(m_cache.lookupPreview(image, 160, true, got));
    // The payload changes from 1 to 2 and later to 3, so content left over from a removed folder
    // would show up as wrong bytes.
    m_cache.insertPreview(image, 160, preview(160, 2));
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
    EXPECT_EQ(got.encodedImage(), preview(160, 2).encodedImage());
    m_cache.clear();
    EXPECT_FALSE(m_cache.lookupPreview(image, 160, true, got));
    m_cache.insertPreview(image, 160, preview(160, 3));
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
    EXPECT_EQ(got.encodedImage(), preview(160, 3).encodedImage());

    QStringList images;
    for (int i = 0; i < 12; ++i) {
        QDir().mkpath(m_images + QString("/f%1").arg(i));
        images << makeImage(QString("f%1/p.jpg").arg(i));
        m_cache.insertPreview(images.back(), 160, preview(160, 10 + i));
    }
    // The second round returns to the first folders after all the others have been used, when an
    // early one may have been closed to make room. The payload 10 + i differs for each image, so
    // reading from the wrong folder would fail the comparison.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < images.size(); ++i) {
            ASSERT_TRUE(m_cache.lookupPreview(images[i], 160, false, got));
            EXPECT_EQ(got.encodedImage(), preview(160, 10 + i).encodedImage());
        }
    }
    EXPECT_FALSE(log().contains("lookupPreview() failed")) << log().toStdString();
}

// A record older than its image is not dropped at once: the image's settings fingerprint is
// compared with the stored one, which costs a metadata load. The hook counts those loads.
TEST_F(KsBrowserCachePreviewTest, SettingsTestOfOlderRecords)
{
    m_cache.open(m_appData);
    const QString image = makeJpeg("look.jpg", 32, 32, "warm");
    const QByteArray fingerprint = fingerprintOf(image);
    ASSERT_FALSE(fingerprint.isEmpty());
    const QDateTime now = QDateTime::currentDateTime();
    // The image is ten minutes old and the stored records one hour, so the image is newer and the
    // settings test is due.
    setModified(image, now.addSecs(-600));
    int loads = 0;
    KsBrowserCache::setMetadataLoadHook([&](const QString&) { ++loads; });

    struct Case {
        const char* name;
        QByteArray fingerprint;
        bool proxy;
        bool upToDate;
        int loads;
        bool touched;
    };
    // A matching fingerprint costs one load, and the record gets a new time. A different one also
    // costs a load, but the time stays. A proxy is accepted without a load, even though its
    // fingerprint differs.
    const Case cases[] = {
        {"matching", fingerprint, false, true, 1, true},
        {"changed", "other", false, false, 1, false},
        {"proxy", "other", true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loads = 0;
        KsCachedPreview stored = timed(160, 10, now.addSecs(-3600), c.fingerprint);
        stored.setProxy(c.proxy);
        m_cache.insertPreview(image, 160, stored);
        // The touch must fall between this time and the one taken after the lookup. The lower
        // bound gets one millisecond of slack.
        const QDateTime before = QDateTime::currentDateTime();
        KsCachedPreview got;
        ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_EQ(got.isUpToDate(), c.upToDate);
        EXPECT_EQ(loads, c.loads);
        KsCachedPreview file;
        ASSERT_TRUE(m_cache.readPreview(image, 160, file));
        // The verdict belongs to the returned copy. The record on disk still says it is up to
        // date, even in the "changed" case.
        EXPECT_TRUE(file.isUpToDate());
        if (c.touched) {
            EXPECT_GE(file.time(), before.addMSecs(-1));
            EXPECT_LE(file.time(), after);
            // The next lookup has nothing to test.
            loads = 0;
            // The time written by the first lookup is now later than the image's, so the
            // fingerprint is not needed again.
            ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
            EXPECT_EQ(loads, 0);
        } else {
            EXPECT_EQ(file.time(), stored.time());
        }
    }
    // One metadata load serves every class of a lookup: 160 and 640 fail
    // the test and give way to the subfolder preview, which is then not
    // tested again.
    m_cache.insertPreview(image, 160, timed(160, 10, now.addSecs(-3600), "other"));
    m_cache.insertPreview(image, 640, timed(640, 10, now.addSecs(-3600), "other"));
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920("other")));
    // At half an hour old the subfolder preview is newer than both records but older than the
    // image. It thus outranks the records and is itself due for the test, so a second load would
    // show in the count.
    setModified(KsBrowserCache::subfolderPreviewPath(image), now.addSecs(-1800));
    {
        loads = 0;
        KsCachedPreview got;
        ASSERT_TRUE(m_cache.lookupPreview(image, 160, true, got));
        EXPECT_EQ(got.sizeClass(), 1920u);
        EXPECT_FALSE(got.isUpToDate());
        EXPECT_EQ(loads, 1);
    }
    QFile::remove(KsBrowserCache::subfolderPreviewPath(image));
    // Without the check flag nothing is tested.
    loads = 0;
    m_cache.insertPreview(image, 160, timed(160, 10, now.addSecs(-3600), "other"));
    KsCachedPreview got;
    ASSERT_TRUE(m_cache.lookupPreview(image, 160, false, got));
    // The stored fingerprint is "other" and the image is newer, yet the preview is reported as up
    // to date: the caller did not ask for a test.
    EXPECT_TRUE(got.isUpToDate());
    EXPECT_EQ(loads, 0);
}

// For the subfolder file, passing the settings test moves its modification time and leaves its
// bytes alone.
TEST_F(KsBrowserCachePreviewTest, SubfolderPreviewSettingsTestTouchesWithoutRewriting)
{
    m_cache.open(m_appData);
    const QString image = makeJpeg("touch.jpg", 32, 32, "cool");
    const QByteArray fingerprint = fingerprintOf(image);
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920(fingerprint)));
    const QString file = KsBrowserCache::subfolderPreviewPath(image);
    const QByteArray bytes = readAll(file);
    const QDateTime now = QDateTime::currentDateTime();
    // Saving gives the file the present time, so it has to be set back behind the image before the
    // load. The same is done again after the second save below.
    setModified(file, now.addSecs(-3600));
    setModified(image, now.addSecs(-600));
    KsCachedPreview got;
    ASSERT_TRUE(m_cache.loadSubfolderPreview(image, true, got));
    EXPECT_TRUE(got.isUpToDate());
    // One second of slack leaves room for file systems that keep coarse time stamps.
    EXPECT_GE(QFileInfo(file).lastModified(), now.addSecs(-1));
    EXPECT_EQ(readAll(file), bytes);

    // A different fingerprint: not up to date, the file keeps its time.
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920("stale")));
    setModified(file, now.addSecs(-3600));
    ASSERT_TRUE(m_cache.loadSubfolderPreview(image, true, got));
    EXPECT_FALSE(got.isUpToDate());
    // The file was set back by 3600 seconds. A limit of 3000 seconds ago holds if that time was
    // kept and fails if the load touched the file.
    EXPECT_LT(QFileInfo(file).lastModified(), now.addSecs(-3000));
}

// One rendered image fills the largest class asked for and the smaller ones below it.
TEST_F(KsBrowserCachePreviewTest, RenderedPreviewsFillTheSizeClasses)
{
    QImage render(1920, 1280, QImage::Format_RGB32);
    render.fill(qRgb(90, 120, 200));
    struct Case {
        int largest;
        bool skip1920;
        QSize sizes[3]; // 1920, 640, 160; empty: no record
    };
    // Halving 1920 x 1280 once gives 960 x 640, and two more halvings give 240 x 160, so the
    // shorter side ends at 640 and 160. Skipping 1920 leaves the smaller sizes as they were.
    const Case cases[] = {
        {1920, false, {QSize(1920, 1280), QSize(960, 640), QSize(240, 160)}},
        {1920, true, {QSize(), QSize(960, 640), QSize(240, 160)}},
        {640, false, {QSize(), QSize(960, 640), QSize(240, 160)}},
        {160, false, {QSize(), QSize(), QSize(240, 160)}},
    };
    // The order must match that of the sizes in each case, because both are read with the same
    // index.
    const int classes[] = {1920, 640, 160};
    m_cache.open(m_appData);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.largest << " skip " << c.skip1920);
        const QString image = makeImage(QStringLiteral("render%1.jpg").arg(n++));
        m_cache.insertRenderedPreview(image, render, c.largest, "fp", true, KsColorProfile::sRGB(), c.skip1920);
        for (int i = 0; i < 3; ++i) {
            KsCachedPreview got;
            const bool found = m_cache.readPreview(image, classes[i], got);
            // A default QSize is invalid and stands for a class that must have no record, so a
            // surplus record fails here as well as a missing one.
            ASSERT_EQ(found, c.sizes[i].isValid()) << classes[i];
            if (!found)
                continue;
            EXPECT_EQ(QSize(int(got.width()), int(got.height())), c.sizes[i]);
            EXPECT_EQ(got.sizeClass(), uint32_t(classes[i]));
            EXPECT_TRUE(got.isProxy());
            EXPECT_TRUE(got.isUpToDate());
            EXPECT_EQ(got.fingerprint(), QByteArray("fp"));
            EXPECT_FALSE(got.image(KsColorProfileRef(), classes[i]).isNull());
        }
    }
    // With the subfolder setting on, the 1920 class goes to the subfolder;
    // a null image has no bytes to save there and leaves an empty record.
    KsBrowserCache::setSavePreviewsInSubfolders(true);
    const QString sub = makeImage("subrender.jpg");
    m_cache.insertRenderedPreview(sub, render, 1920, "fp", false, KsColorProfile::sRGB(), false);
    EXPECT_TRUE(QFileInfo::exists(KsBrowserCache::subfolderPreviewPath(sub)));
    KsCachedPreview got;
    // The 1920 preview went to the subfolder instead of the cache, not in addition to it.
    EXPECT_FALSE(m_cache.readPreview(sub, 1920, got));
    const QString null = makeImage("null.jpg");
    m_cache.insertRenderedPreview(null, QImage(), 1920, "fp", false, KsColorProfile::sRGB(), false);
    EXPECT_FALSE(QFileInfo::exists(KsBrowserCache::subfolderPreviewPath(null)));
    ASSERT_TRUE(m_cache.readPreview(null, 1920, got));
    EXPECT_TRUE(got.encodedImage().isEmpty());
    // A sliver that halving cannot shrink ends the loop.
    QImage sliver(4000, 4, QImage::Format_RGB32);
    sliver.fill(Qt::white);
    m_cache.insertRenderedPreview(null, sliver, 640, "", false, KsColorProfileRef(), false);
    EXPECT_TRUE(m_cache.readPreview(null, 160, got));
}

// The preview file is a normal JPEG with the fingerprint as hexadecimal text in its XMP. After a
// rename the new base name replaces all but the last suffix: "a.b.jpg" renamed to "c" gives
// "c.jpg.preview".
TEST_F(KsBrowserCachePreviewTest, SubfolderPreviewFileForm)
{
    m_cache.open(m_appData);
    const QString image = makeImage("form.jpg");
    // The zero byte in front would cut the fingerprint short if it were handled as a C string.
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920(QByteArray::fromHex("00ff10ab"))));
    const QString file = KsBrowserCache::subfolderPreviewPath(image);
    EXPECT_EQ(file, m_images + "/_Sorvane/form.jpg.preview");
    // Only the preview is left in the subfolder: no temporary.
    EXPECT_EQ(QDir(m_images + "/_Sorvane").entryList(QDir::Files | QDir::Hidden), QStringList{"form.jpg.preview"});
    // An independent program reads the file, so the form is not checked with the code that wrote
    // it. It has to be installed and on the search path, or the wait below fails.
    QProcess exiftool;
    exiftool.start("exiftool", {"-s3", "-XMP:PreviewFingerprint", "-FileType", file});
    ASSERT_TRUE(exiftool.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"00ff10ab", "JPEG"}));

    // Without the property the fingerprint is empty.
    writeAll(file, jpegBytes(50, 40));
    KsCachedPreview got;
    ASSERT_TRUE(m_cache.loadSubfolderPreview(image, false, got));
    EXPECT_TRUE(got.fingerprint().isEmpty());
    // Width and height come from the JPEG itself: the file was replaced by a bare 50 x 40 image.
    EXPECT_EQ(got.width(), 50u);
    EXPECT_EQ(got.height(), 40u);

    // Names: the whole file name, carried over a rename.
    EXPECT_EQ(KsBrowserCache::subfolderPreviewPathAfterRename(m_images + "/a.b.jpg", "c"),
              m_images + "/_Sorvane/c.jpg.preview");
}

// The older name puts an underscore in place of the dot, so "photo.jpg" and a file called
// "photo_jpg" would share "photo_jpg.preview". It is accepted while no such second file exists.
TEST_F(KsBrowserCachePreviewTest, OlderNamesAreReadOnlyWhenUnshared)
{
    m_cache.open(m_appData);
    const QString image = makeImage("photo.jpg");
    writeAll(m_images + "/_Sorvane/photo_jpg.preview", jpegBytes(20, 20));
    EXPECT_EQ(KsBrowserCache::existingSubfolderPreviewPath(image), m_images + "/_Sorvane/photo_jpg.preview");
    KsCachedPreview got;
    EXPECT_TRUE(m_cache.loadSubfolderPreview(image, false, got));
    // Once "photo_jpg" exists too, the old name belongs to neither.
    makeImage("photo_jpg");
    // Nothing tells which of the two images the preview shows, so neither gets it, rather than one
    // getting a wrong picture.
    EXPECT_TRUE(KsBrowserCache::existingSubfolderPreviewPath(image).isEmpty());
    EXPECT_FALSE(m_cache.loadSubfolderPreview(image, false, got));
    // The own name always wins.
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920("")));
    EXPECT_EQ(KsBrowserCache::existingSubfolderPreviewPath(image), KsBrowserCache::subfolderPreviewPath(image));
}

// Damaged preview files must neither throw nor keep a lookup from reaching the records.
TEST_F(KsBrowserCachePreviewTest, HostileSubfolderPreviewsMiss)
{
    m_cache.open(m_appData);
    const QString image = makeImage("hostile.jpg");
    // This record is the fallback: with the subfolder file unusable and no 1920 record, a lookup
    // for 1920 can still find 640.
    m_cache.insertPreview(image, 640, preview(640, 12));
    ASSERT_TRUE(m_cache.saveSubfolderPreview(image, real1920("ab")));
    const QString file = KsBrowserCache::subfolderPreviewPath(image);
    const QByteArray good = readAll(file);
    QByteArray badXmp = QByteArray::fromHex("FFD8FFE1");
    const QByteArray packet = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta><rdf:RDF><broken";
    // A JPEG segment length counts its own two bytes and is stored high byte first. The packet has
    // 56 bytes, so the length is 58, written as 0 and 58.
    const int length = packet.size() + 2;
    badXmp.append(char(length >> 8)).append(char(length & 255)).append(packet);
    // The start marker is already in place from the first line, so the two bytes of this JPEG's
    // own are dropped.
    badXmp.append(jpegBytes(16, 16).mid(2));
    const std::pair<const char*, QByteArray> cases[] = {
        {"truncated", good.left(good.size() / 3)}, {"zero-filled", QByteArray(good.size(), '\0')},
        {"not a JPEG", QByteArray("plain text, not an image")}, {"bad XMP", badXmp}, {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        writeAll(file, c.second);
        KsCachedPreview got;
        bool found = false;
        EXPECT_NO_THROW(found = m_cache.loadSubfolderPreview(image, true, got));
        if (found) { // a truncated JPEG may still parse: then it is whole enough to show
            EXPECT_EQ(got.encodedImage(), c.second);
        }
        // The lookup goes on with the cache's records.
        KsBrowserCache::setSavePreviewsInSubfolders(true);
        // With the setting on, the 1920 class looks at the damaged subfolder file first and has to
        // carry on from there.
        ASSERT_NO_THROW(found = m_cache.lookupPreview(image, 1920, true, got));
        EXPECT_TRUE(found);
        KsBrowserCache::setSavePreviewsInSubfolders(false);
    }
    // A file far larger than any preview is not read at all.
    writeAll(file, good);
    QFile big(file);
    // Growing the file keeps the good JPEG at its start, so its size is the one reason left to
    // refuse it.
    ASSERT_TRUE(big.resize(65 * 1024 * 1024));
    KsCachedPreview got;
    EXPECT_FALSE(m_cache.loadSubfolderPreview(image, false, got));
    QFile::remove(file);
    EXPECT_TRUE(log().contains("Couldn't read preview from subfolder: "));
}
