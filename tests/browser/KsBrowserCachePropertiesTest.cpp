/*
 * Checks the cached properties of images (rating, label, link to an original), held in memory and
 * in a ".props" file per image, and the limits of the memory caches. The tests store records
 * through the cache or write the files directly, then look them up with and without the check
 * flag. A checked lookup may mark the copy it returns as invalid, while the stored record stays as
 * it was. Since memory can answer before the disk, a test that rewrites a file first makes memory
 * forget the image.
 */
#include "BrowserCacheFixture.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Gives the bytes in the same form the cache reads, so tests can plant a record without the
// cache's store path or cut one short.
QByteArray bytesOf(const KsCachedProperties& p)
{
    KsMemoryStream s;
    p.write(s);
    const uint32_t n = uint32_t(s.size());
    return QByteArray(reinterpret_cast<const char*>(s.data()), int(n));
}

// The cache time is what a checked lookup compares with the image and its sidecars, so tests date
// it by hand.
KsCachedProperties record(bool raw, const QDateTime& time)
{
    KsCachedProperties p;
    p.setValid(true);
    p.setRaw(raw);
    p.setCacheTime(time);
    return p;
}

} // namespace

class KsBrowserCachePropertiesTest : public BrowserCacheFixture
{
protected:
    // Writes the record as the image's ".props" file.
    void store(const QString& image, const KsCachedProperties& p)
    {
        // Class 0 selects the properties record. This bypasses the memory cache, so an image
        // looked up before needs removeMemoryProperties(), or the old copy may answer.
        writeAll(m_cache.recordPath(image, 0), bytesOf(p));
    }
};

TEST_F(KsBrowserCachePropertiesTest, StoreWithTheCacheOffWritesNothing)
{
    const QString image = makeImage("off.jpg");
    KsMetadata metadata;
    metadata.xmpBasic.Rating.set(3.0f, 1);
    // A closed cache still builds and returns the record from the metadata, so the caller can use
    // it although nothing is kept.
    const KsCachedProperties p = m_cache.insertProperties(image, metadata);
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.rating(), 3.0f);
    EXPECT_FALSE(QFileInfo::exists(m_appData + "/browser_cache"));
    KsCachedProperties got;
    EXPECT_FALSE(m_cache.lookupProperties(image, false, got));

    m_cache.open(m_appData);
    const KsCachedProperties stored = m_cache.insertProperties(image, metadata);
    // With a single record stored, the accounted size has to equal the size of that one file.
    EXPECT_EQ(m_cache.accountedSize(), QFileInfo(m_cache.recordPath(image, 0)).size());
    ASSERT_TRUE(m_cache.lookupProperties(image, true, got));
    EXPECT_TRUE(got.isValid());
    EXPECT_EQ(got.rating(), 3.0f);
    // Found again on disk once memory forgets it.
    m_cache.removeMemoryProperties(image);
    ASSERT_TRUE(m_cache.lookupProperties(image, false, got));
    EXPECT_EQ(got.rating(), 3.0f);

    m_cache.removeProperties(image);
    EXPECT_FALSE(m_cache.lookupProperties(image, false, got));
    // Removal has to reach both places. A copy left in memory would bring the record back without
    // its file.
    EXPECT_FALSE(m_cache.lookupMemoryProperties(image, got));
    EXPECT_EQ(m_cache.accountedSize(), 0);
}

// The raw image is two hours old, the record one hour, and a sidecar is created at the present
// time. The sidecar is thus the one thing that can make the record outdated.
TEST_F(KsBrowserCachePropertiesTest, NewerImageOrSidecarsMakeTheCopyInvalid)
{
    struct Case {
        const char* image;
        const char* sidecar; // "" for none
        bool dngSidecars;
        bool valid;
    };
    // The two DNG rows differ in the setting: with DNG sidecars off, "c.xmp" is ignored and the
    // record stays valid; with them on, "d.xmp" outdates it. The last row shows that an upper case
    // suffix counts too.
    const Case cases[] = {
        {"a.CR2", "a.xmp", false, false},  {"b.CR2", "b.THM", false, false}, {"c.dng", "c.xmp", false, true},
        {"d.dng", "d.xmp", true, false},   {"e.CR2", "", false, true},       {"f.CR2", "f.XMP", false, false},
    };
    m_cache.open(m_appData);
    const QDateTime now = QDateTime::currentDateTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        ksSetDngSidecars(c.dngSidecars);
        const QString image = makeImage(c.image);
        setModified(image, now.addSecs(-7200));
        if (*c.sidecar)
            makeImage(c.sidecar);
        store(image, record(true, now.addSecs(-3600)));
        KsCachedProperties got;
        // An outdated record is still found. The result is true, and the copy carries the verdict
        // in isValid().
        ASSERT_TRUE(m_cache.lookupProperties(image, true, got));
        EXPECT_EQ(got.isValid(), c.valid);
        // What is stored stays valid.
        ASSERT_TRUE(m_cache.lookupProperties(image, false, got));
        EXPECT_TRUE(got.isValid());
        // With memory emptied, the next lookup reads the file, which shows that the invalid mark
        // was not written to disk either.
        m_cache.removeMemoryProperties(image);
        ASSERT_TRUE(m_cache.lookupProperties(image, false, got));
        EXPECT_TRUE(got.isValid());
    }
    // The image file itself counts for every record.
    const QString jpeg = makeImage("g.jpg");
    // The image was made just now and the record is dated an hour back, so no sidecar is needed to
    // outdate it.
    store(jpeg, record(false, now.addSecs(-3600)));
    KsCachedProperties got;
    ASSERT_TRUE(m_cache.lookupProperties(jpeg, true, got));
    EXPECT_FALSE(got.isValid());
}

TEST_F(KsBrowserCachePropertiesTest, MissingOriginalIsMarkedOnce)
{
    QDir().mkpath(m_images + "/renders");
    const QString render = m_images + "/renders/r.jpg";
    writeAll(render, QByteArray());
    m_cache.open(m_appData);
    struct Case {
        const char* original;
        bool create;
        const char* shown;
    };
    // A missing original is shown with "!" in front of its name. "here.CR2" is created one folder
    // above the render and keeps its plain name.
    const Case cases[] = {
        {"gone.CR2", false, "!gone.CR2"},
        {"here.CR2", true, "here.CR2"}, // beside the image's folder, in its parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        if (c.create)
            writeAll(m_images + "/" + c.original, QByteArray());
        // A minute ahead keeps the record newer than the render, so it stays valid and the mark is
        // the one change to look for.
        KsCachedProperties p = record(false, QDateTime::currentDateTime().addSecs(60));
        p.setLinkedRender(true);
        p.setOriginalPath(c.original);
        m_cache.removeMemoryProperties(render);
        store(render, p);
        // The second pass may meet a record that is already marked. It must show "!gone.CR2"
        // again, not a name with two marks.
        for (int pass = 0; pass < 2; ++pass) {
            KsCachedProperties got;
            ASSERT_TRUE(m_cache.lookupProperties(render, true, got));
            EXPECT_EQ(got.originalPath(), QString::fromLatin1(c.shown)) << pass;
            EXPECT_TRUE(got.isValid());
        }
    }
    EXPECT_TRUE(KsBrowserCache::originalExists(render, "here.CR2"));
    // An empty name never counts as existing, although joined to a folder it would name the folder
    // itself.
    EXPECT_FALSE(KsBrowserCache::originalExists(render, ""));
}

TEST_F(KsBrowserCachePropertiesTest, LookupLeavesAShadowFileForOwnSettings)
{
    ksSetShadowXmp(true);
    const QString image = makeJpeg("own.jpg", 64, 48, "vivid");
    KsMetadata metadata;
    metadata.load(image, 0);
    ASSERT_TRUE(metadata.hasOwnSettings());
    m_cache.open(m_appData);
    m_cache.insertProperties(image, metadata);
    // Removed after the store, so the file found at the end can only have been made by the lookup.
    QFile::remove(shadowXmpPath(image));
    KsCachedProperties got;
    ASSERT_TRUE(m_cache.lookupProperties(image, true, got));
    EXPECT_TRUE(got.hasOwnSettings());
    EXPECT_TRUE(QFileInfo::exists(shadowXmpPath(image)));
}

// Unreadable files are a miss with a log entry, and no allocation may follow a length the file
// merely claims.
TEST_F(KsBrowserCachePropertiesTest, DamagedPropsFilesMiss)
{
    m_cache.open(m_appData);
    const QString image = makeImage("bad.jpg");
    KsMemoryStream huge;
    huge.putUInt32(1);
    huge.putInt32(1);
    huge.putFloat32(0);
    huge.putUInt32(0x7FFFFFF0u); // a label length far beyond the file
    const QByteArray hostile[] = {
        QByteArray(reinterpret_cast<const char*>(huge.data()), int(huge.size())),
        QByteArray(95, '\0'),
        QByteArray("short"),
        bytesOf(record(false, QDateTime::currentDateTime())).left(40),
    };
    for (const QByteArray& bytes : hostile) {
        m_cache.removeMemoryProperties(image);
        writeAll(m_cache.recordPath(image, 0), bytes);
        KsCachedProperties got;
        EXPECT_FALSE(m_cache.lookupProperties(image, true, got));
    }
    EXPECT_TRUE(log().contains("KsBrowserCache::lookupProperties() failed: "));
}

TEST_F(KsBrowserCachePropertiesTest, MemoryPropertiesAreCostBounded)
{
    const QString path = m_images + "/m.jpg";
    KsCachedProperties p = record(false, QDateTime::currentDateTime());
    KsCachedProperties got;
    // Before open the cache holds 100 cost units: no record fits.
    m_cache.insertMemoryProperties(path, p);
    EXPECT_FALSE(m_cache.lookupMemoryProperties(path, got));
    m_cache.open(m_appData);
    m_cache.insertMemoryProperties(path, p);
    ASSERT_TRUE(m_cache.lookupMemoryProperties(path, got));
    // Copies are independent of what the cache holds.
    got.setValid(false);
    ASSERT_TRUE(m_cache.lookupMemoryProperties(path, got));
    EXPECT_TRUE(got.isValid());
    // The label alone has as many characters as the whole cache has cost units, so the record
    // cannot fit. The smaller record held under this path must go as well, or a lookup would
    // return outdated values.
    p.setColorLabel(QString(KsBrowserCache::kPropertiesMaxCost, QChar('x')));
    m_cache.insertMemoryProperties(path, p);
    EXPECT_FALSE(m_cache.lookupMemoryProperties(path, got));
}

TEST_F(KsBrowserCachePropertiesTest, MemoryCacheSizesByPhysicalMemory)
{
    struct Case {
        int64_t memoryMB;
        int small;
        int medium;
        int max;
    };
    // Small and maximum sizes are whole mebibytes, medium ones decimal. For 2000 MB they are 128
    // MiB, 64 million bytes and 384 MiB. From 8000 MB up nothing grows further, and the small size
    // does not drop below 32 MiB, the minimum checked after the loop.
    const Case cases[] = {
        {16000, 268435456, 128000000, 1073741824}, {8000, 268435456, 128000000, 1073741824},
        {4000, 268435456, 64000000, 838860800},    {2000, 134217728, 64000000, 402653184},
        {1500, 67108864, 64000000, 301989888},     {1000, 33554432, 64000000, 201326592},
        {300, 33554432, 64000000, 67108864},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memoryMB);
        EXPECT_EQ(KsBrowserCache::defaultMemoryCacheSize(c.memoryMB), c.small);
        EXPECT_EQ(KsBrowserCache::mediumMemoryCacheSize(c.memoryMB), c.medium);
        EXPECT_EQ(KsBrowserCache::maxMemoryCacheSize(c.memoryMB), c.max);
    }
    EXPECT_EQ(KsBrowserCache::minMemoryCacheSize(), 33554432);

    // Until open each image cache has the locked cache's own maximum.
    EXPECT_EQ(m_cache.memoryCacheSize(), KsLockedImageCache::kDefaultMaxCost);
    m_cache.open(m_appData);
    // The expected value is computed from this machine's memory, so the test holds on any machine.
    EXPECT_EQ(m_cache.memoryCacheSize(), KsBrowserCache::defaultMemoryCacheSize(ksTotalMemoryMB()));
    m_cache.setMemoryCacheSize(50000000);
    EXPECT_EQ(m_cache.memoryCacheSize(), 50000000);
    m_cache.close();
    KsBrowserCache other;
    // A second cache on the same data folder starts with the size set in the first, so the value
    // outlives the object. The first one is closed before this one opens.
    other.open(m_appData);
    EXPECT_EQ(other.memoryCacheSize(), 50000000);
    other.close();
}

TEST_F(KsBrowserCachePropertiesTest, ImagesGoToTheCacheOfTheirSize)
{
    m_cache.open(m_appData);
    const KsColorProfileRef display = KsColorProfile::sRGB();
    struct Case {
        int w, h;
        bool small, medium;
    };
    // The longer side decides: 319 x 319 is small, 320 x 200 is already medium, and 200 x 1279 is
    // the last medium size. At 1280 an image is kept in neither cache.
    const Case cases[] = {{320, 200, false, true}, {319, 319, true, false}, {1280, 720, false, false},
                          {200, 1279, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The path is a mere key and names no file; the image is handed over directly.
        const QString path = QStringLiteral("/img/%1x%2.jpg").arg(c.w).arg(c.h);
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::red);
        m_cache.insertImage(path, display, image);
        EXPECT_EQ(!m_cache.smallImageCache().lookup(path, display).isNull(), c.small);
        EXPECT_EQ(!m_cache.mediumImageCache().lookup(path, display).isNull(), c.medium);
        // A lookup searches both caches whatever size is wanted, so 160 and 640 give the same
        // answer.
        EXPECT_EQ(!m_cache.lookupImage(path, display, 160).isNull(), c.small || c.medium);
        EXPECT_EQ(!m_cache.lookupImage(path, display, 640).isNull(), c.small || c.medium);
        m_cache.removeImage(path, display);
        EXPECT_TRUE(m_cache.lookupImage(path, display, 160).isNull());
    }
}
