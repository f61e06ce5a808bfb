/*
 * Checks what the browser cache stores and how it recovers: folder keys and record names, the root
 * file with its size and counter, the version check, stale marking and damaged records. Previews
 * are inserted and read back through the public calls, while the root file and the records are
 * also changed directly on disk to stage a start state or a fault. The cache reads the root file
 * at open, so a prepared one has to be written before that call.
 */
#include "BrowserCacheFixture.h"

#include "core/KsMessageLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct RootCase {
    const char* name;
    QByteArray bytes; // empty: no ".root"
    const char* logLine;
};

// Copies the bytes because the offset need not be aligned for the type. The value comes out in the
// byte order of the host, so 05000000 reads as 5 on a little-endian machine.
uint32_t u32At(const QByteArray& b, int offset)
{
    uint32_t v = 0;
    memcpy(&v, b.constData() + offset, 4);
    return v;
}

uint64_t u64At(const QByteArray& b, int offset)
{
    uint64_t v = 0;
    memcpy(&v, b.constData() + offset, 8);
    return v;
}

} // namespace

using KsBrowserCacheTest = BrowserCacheFixture;

TEST_F(KsBrowserCacheTest, KeysAndEntryNames)
{
    QDir().mkpath(m_images + "/other");
    const QString a = makeImage("photo.jpg");
    const QString b = makeImage("other/photo.jpg");
    const QString key = KsBrowserCache::folderKey(a);
    // Two characters, a slash and 38 more: the first two name the parent folder and the rest the
    // folder within it.
    EXPECT_EQ(key.size(), 41);
    EXPECT_EQ(key[2], QChar('/'));
    EXPECT_EQ(key, key.toLower());
    EXPECT_NE(key, KsBrowserCache::folderKey(b));
    // A file that is gone keeps the key of its folder, so its records can
    // still be marked stale; files of missing folders share the key of the
    // empty folder text.
    EXPECT_EQ(KsBrowserCache::folderKey(m_images + "/gone.jpg"), key);
    EXPECT_EQ(KsBrowserCache::folderKey("/no/such/x.jpg"), KsBrowserCache::folderKey("/nowhere/y.jpg"));
    // Every link resolved, the file's own included, as canonicalPath() does.
    ASSERT_TRUE(QFile::link(m_images + "/other", m_images + "/linked"));
    // The link lies in m_images but its target lies in other/, so the key expected below is that
    // of other/ and not of the folder that holds the link.
    ASSERT_TRUE(QFile::link(b, m_images + "/shortcut.jpg"));
    EXPECT_EQ(KsBrowserCache::folderKey(m_images + "/linked/photo.jpg"), KsBrowserCache::folderKey(b));
    EXPECT_EQ(KsBrowserCache::folderKey(m_images + "/other/../photo.jpg"), key);
    EXPECT_EQ(KsBrowserCache::folderKey(m_images + "/shortcut.jpg"), KsBrowserCache::folderKey(b));

    m_cache.open(m_appData);
    // The names of a pair become equal once a dot is replaced by an underscore. Both previews are
    // stored before either is read, so a shared record path would make the second overwrite the
    // first and r1 would hold the wrong bytes.
    const QString pairs[][2] = {{"photo.jpg", "photo_jpg"}, {"a.b.jpg", "a_b.jpg"}};
    for (const auto& pair : pairs) {
        const QString first = makeImage(pair[0]);
        const QString second = makeImage(pair[1]);
        EXPECT_NE(m_cache.recordPath(first, 160), m_cache.recordPath(second, 160));
        m_cache.insertPreview(first, 160, preview(160, 10));
        m_cache.insertPreview(second, 160, preview(160, 20));
        KsCachedPreview r1, r2;
        ASSERT_TRUE(m_cache.readPreview(first, 160, r1));
        ASSERT_TRUE(m_cache.readPreview(second, 160, r2));
        EXPECT_EQ(r1.encodedImage(), preview(160, 10).encodedImage());
        EXPECT_EQ(r2.encodedImage(), preview(160, 20).encodedImage());
    }
}

TEST_F(KsBrowserCacheTest, RootFileStartStates)
{
    // Size 0 with check 1. A valid check is the bitwise complement of the size, which for 0 would
    // be all ones, so this root can never pass for a valid one.
    const QByteArray invalidated = QByteArray::fromHex("6b736263" "05000000" "0000000000000000" "0100000000000000");
    const RootCase cases[] = {
        {"missing", QByteArray(), "Repairing browser cache root file..."},
        {"counter 31", validRoot(5, 123, 31), "Recalculating browser cache size..."},
        {"wrong check", validRoot(5, 123, 0).replace(16, 1, "\x01"), "Repairing browser cache root file..."},
        {"invalidated", invalidated, "Repairing browser cache root file..."},
        {"empty", QByteArray(""), "Repairing browser cache root file..."},
        {"zeros", QByteArray(28, '\0'), "Repairing browser cache root file..."},
        {"short", validRoot(5, 10, 0).left(20), "Repairing browser cache root file..."},
    };
    // Each case starts from an emptied cache folder and a cleared log, so the message found
    // belongs to this open alone.
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsMessageLog::clear();
        QDir(m_appData + "/browser_cache").removeRecursively();
        // Records and a foreign file: only the records are counted.
        const QString image = makeImage("img.CR2");
        QString leaf;
        {
            KsBrowserCache writer;
            writer.open(m_appData);
            writer.insertPreview(image, 640, preview(640, 100));
            writer.insertPreview(image, 160, preview(160, 30));
            leaf = QFileInfo(writer.recordPath(image, 0)).path();
            writer.close();
        }
        QFile::remove(rootFile());
        // Asks for null, not for empty: the "missing" case writes no file at all, while
        // QByteArray("") is not null and gives a root file of zero length.
        if (!c.bytes.isNull())
            writeRoot(c.bytes);
        // Measured before the foreign and the partial file are added, so it is the sum that open
        // has to arrive at in spite of them.
        const int64_t records = KsBrowserCache::computeDiskSize(m_appData + "/browser_cache");
        ASSERT_TRUE(leaf.startsWith(m_appData));
        // Only previews were stored so far, so the folder of class 0 may not exist yet.
        QDir().mkpath(leaf);
        QFile foreign(leaf + "/notes.txt");
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
        foreign.write("12345");
        foreign.close();
        QFile part(leaf + "/x.props.part");
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("torn");
        part.close();

        m_cache.open(m_appData);
        EXPECT_TRUE(log().contains(c.logLine)) << log().toStdString();
        EXPECT_EQ(m_cache.accountedSize(), records);
        EXPECT_EQ(m_cache.reclaimCounter(), 0u);
        // Open sweeps a leftover .part file away but leaves a file it does not know in place.
        EXPECT_FALSE(QFile::exists(part.fileName()));
        EXPECT_TRUE(QFile::exists(foreign.fileName()));
        const QByteArray root = rootBytes();
        ASSERT_EQ(root.size(), 28);
        EXPECT_EQ(root.left(8), QByteArray::fromHex("6b73626305000000"));
        // Whatever the start state, open leaves a complete root: size at 8, its complement at 16
        // and the counter at 24. The counter is 0 even in the case that started with 31.
        EXPECT_EQ(u64At(root, 8), uint64_t(records));
        EXPECT_EQ(u64At(root, 16), ~uint64_t(records));
        EXPECT_EQ(u32At(root, 24), 0u);
        m_cache.close();
    }
}

TEST_F(KsBrowserCacheTest, ValidRootIsTakenAndInvalidatedBeforeTheFirstChange)
{
    writeRoot(validRoot(5, 777, 3));
    m_cache.open(m_appData);
    // No record exists on disk, so 777 can only come from the root file: a valid root is believed
    // without a recount.
    EXPECT_EQ(m_cache.accountedSize(), 777);
    EXPECT_EQ(m_cache.reclaimCounter(), 3u);
    const QString image = makeImage("a.tif");
    m_cache.insertPreview(image, 1920, preview(1920, 50));
    const QByteArray root = rootBytes();
    // The root is made invalid before the records change and becomes valid again at syncRootFile.
    // If the program ends in between, the next open finds a failing check and recounts, instead of
    // trusting a size that no longer fits.
    EXPECT_EQ(root, QByteArray::fromHex("6b736263" "05000000" "0000000000000000" "0100000000000000"));
    const int64_t recordSize = QFileInfo(m_cache.recordPath(image, 1920)).size();
    EXPECT_EQ(m_cache.accountedSize(), 777 + recordSize);
    m_cache.syncRootFile();
    EXPECT_EQ(u64At(rootBytes(), 8), uint64_t(777 + recordSize));

    // Storing over a record moves the size by the difference.
    m_cache.insertPreview(image, 1920, preview(1920, 10));
    // The new payload has 10 bytes where the old one had 50, so the size falls by 40. Adding the
    // new record without taking off the old one would count the preview twice.
    EXPECT_EQ(m_cache.accountedSize(), 777 + recordSize - 40);
}

TEST_F(KsBrowserCacheTest, IncompatibleVersionTurnsTheCacheOffUntilCleared)
{
    const QString image = makeImage("a.jpg");
    {
        KsBrowserCache writer;
        writer.open(m_appData);
        writer.insertPreview(image, 160, preview(160, 5));
        writer.close();
    }
    const QByteArray old = validRoot(4, 99, 2);
    writeRoot(old);
    m_cache.open(m_appData);
    EXPECT_TRUE(m_cache.isIncompatible());
    EXPECT_TRUE(log().contains("Detected incompatible browser cache version 4"));
    KsCachedPreview r;
    EXPECT_FALSE(m_cache.readPreview(image, 160, r));
    // The record is still on disk, so the failed read above comes from the cache being off and not
    // from a lost file.
    const QByteArray before = QFile(m_cache.recordPath(image, 160)).exists() ? QByteArray("yes") : QByteArray();
    m_cache.insertPreview(image, 640, preview(640, 5));
    m_cache.markPreviewsStale(image);
    EXPECT_FALSE(QFile::exists(m_cache.recordPath(image, 640)));
    EXPECT_EQ(before, QByteArray("yes"));
    m_cache.syncRootFile();
    // While incompatible, the cache must leave the root of the other version byte for byte as it
    // was, even on an explicit sync.
    EXPECT_EQ(rootBytes(), old);

    // Clearing removes the records together with the old root and writes a fresh root of version
    // 5, after which inserts and reads work again without another open.
    m_cache.clear();
    EXPECT_FALSE(m_cache.isIncompatible());
    EXPECT_EQ(rootBytes(), validRoot(5, 0, 0));
    EXPECT_TRUE(QDir(m_appData + "/browser_cache").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    m_cache.insertPreview(image, 640, preview(640, 5));
    EXPECT_TRUE(m_cache.readPreview(image, 640, r));
}

TEST_F(KsBrowserCacheTest, StaleMarking)
{
    for (bool subfolder : {false, true}) {
        SCOPED_TRACE(subfolder);
        KsBrowserCache::setSavePreviewsInSubfolders(subfolder);
        m_cache.open(m_appData);
        const QString image = makeImage("s.NEF");
        QDir().mkpath(m_images + "/_Sorvane");
        QFile sub(KsBrowserCache::subfolderPreviewPath(image));
        ASSERT_TRUE(sub.open(QIODevice::WriteOnly));
        sub.close();
        EXPECT_EQ(sub.fileName(), m_images + "/_Sorvane/s.NEF.preview");
        int64_t lengths[3];
        const int classes[] = {160, 640, 1920};
        for (int i = 0; i < 3; ++i) {
            // The payloads of 10, 11 and 12 bytes differ, so a record read back under the wrong
            // class would be noticed.
            m_cache.insertPreview(image, classes[i], preview(classes[i], 10 + i));
            lengths[i] = QFileInfo(m_cache.recordPath(image, classes[i])).size();
        }
        const int64_t size = m_cache.accountedSize();
        // Marking changes a record in place: its length, its image and the accounted size stay,
        // and only isUpToDate() turns false, so the old preview can still be shown. With saving in
        // subfolders on, no record is found in the cache folder at all.
        m_cache.invalidateFile(image);
        EXPECT_EQ(m_cache.accountedSize(), size);
        for (int i = 0; i < 3; ++i) {
            const QString path = m_cache.recordPath(image, classes[i]);
            KsCachedPreview r;
            if (subfolder) {
                EXPECT_FALSE(QFile::exists(path));
                continue;
            }
            EXPECT_EQ(QFileInfo(path).size(), lengths[i]);
            ASSERT_TRUE(m_cache.readPreview(image, classes[i], r));
            EXPECT_FALSE(r.isUpToDate());
            EXPECT_EQ(r.encodedImage(), preview(classes[i], 10 + i).encodedImage());
        }
        m_cache.close();
        // The next round must not find the records of this one, so the whole data folder goes once
        // the cache is closed.
        QDir(m_appData).removeRecursively();
    }
}

TEST_F(KsBrowserCacheTest, DamagedRecordsAreMisses)
{
    m_cache.open(m_appData);
    const QString image = makeImage("d.jpg");
    m_cache.insertPreview(image, 160, preview(160, 40));
    const QString path = m_cache.recordPath(image, 160);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // Zeros at full length, a cut after 30 bytes, a payload short of its last 3 bytes, and an
    // empty file. The first shows that the right length is not enough, the third that an almost
    // complete record is still refused. Each one has to end as a plain miss.
    const QByteArray damaged[] = {QByteArray(good.size(), '\0'), good.left(30), good.left(good.size() - 3),
                                  QByteArray()};
    for (const QByteArray& bytes : damaged) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        KsCachedPreview r;
        EXPECT_FALSE(m_cache.readPreview(image, 160, r));
    }
}
