// Fuzz entry for the browser's disk cache, whose files may be damaged by
// a crash, a full disk or another program: the first byte chooses what
// the rest is (a 160, 640 or 1920 preview record, a properties record or
// the cache's root file), which is put in its place and read back through
// the cache's lookups. Every input must be read or passed over as a miss.
// Built with KS_FUZZ_PREVIEWS_IN_SUBFOLDERS=1 (fuzz_browser_cache_subfolders)
// the cache keeps its 1920 previews in the "_Sorvane" subfolders beside the
// images, which any program or copy may have written, and a sixth choice
// is such a subfolder preview, read back by every lookup that consults it.
#include "FuzzEnvironment.h"
#include "FuzzFiles.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsCachedProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstddef>
#include <cstdint>

#ifndef KS_FUZZ_PREVIEWS_IN_SUBFOLDERS
#define KS_FUZZ_PREVIEWS_IN_SUBFOLDERS 0
#endif

namespace {

constexpr bool kInSubfolders = KS_FUZZ_PREVIEWS_IN_SUBFOLDERS != 0;

struct CacheSetUp
{
    QString appData = ksFuzzFolder() + QStringLiteral("/appdata");
    QString images = ksFuzzFolder() + QStringLiteral("/images");
    KsBrowserCache cache;

    CacheSetUp()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ksFuzzFolder() + QStringLiteral("/settings"));
        QDir().mkpath(appData);
        QDir().mkpath(images);
        KsBrowserCache::setSavePreviewsInSubfolders(kInSubfolders);
        cache.open(appData);
    }
    ~CacheSetUp() { cache.close(); }
};

CacheSetUp& setUp()
{
    static CacheSetUp s;
    return s;
}

bool writeBytes(const QString& path, const uint8_t* data, size_t size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return size == 0 || file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// A new image each time, so that no memory cache answers for the disk.
QString newImage(CacheSetUp& s)
{
    static int counter = 0;
    const QString path = s.images + QStringLiteral("/image%1.jpg").arg(++counter);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

void readRecord(CacheSetUp& s, int sizeClass, const uint8_t* data, size_t size)
{
    const QString image = newImage(s);
    if (!writeBytes(s.cache.recordPath(image, sizeClass), data, size))
        return;
    if (sizeClass == 0) {
        KsCachedProperties properties;
        s.cache.lookupProperties(image, false, properties);
        s.cache.lookupProperties(image, true, properties);
    } else {
        KsCachedPreview preview;
        s.cache.readPreview(image, sizeClass, preview);
        s.cache.lookupPreview(image, sizeClass, true, preview);
    }
    s.cache.invalidateFile(image);
    QFile::remove(image);
}

// The bytes as the image's subfolder preview, then every lookup that
// reads it: the 1920 class directly and checked, and the smaller classes,
// whose checked lookups compare their records with it.
void readSubfolderPreview(CacheSetUp& s, const uint8_t* data, size_t size)
{
    const QString image = newImage(s);
    if (!writeBytes(KsBrowserCache::subfolderPreviewPath(image), data, size))
        return;
    KsCachedPreview preview;
    for (bool check : {false, true})
        s.cache.loadSubfolderPreview(image, check, preview);
    for (int sizeClass : {1920, 640, 160})
        s.cache.lookupPreview(image, sizeClass, true, preview);
    s.cache.readPreview(image, 1920, preview);
    s.cache.invalidateFile(image);
    QFile::remove(KsBrowserCache::subfolderPreviewPath(image));
    QFile::remove(image);
}

void reopenWithRoot(CacheSetUp& s, const uint8_t* data, size_t size)
{
    s.cache.close();
    writeBytes(s.appData + QStringLiteral("/browser_cache/.root"), data, size);
    s.cache.open(s.appData);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (16u << 20))
        return 0;
    ksFuzzSetUpParsers();
    CacheSetUp& s = setUp();
    const int kind = data[0] % (kInSubfolders ? 6 : 5);
    static const int classes[] = {160, 640, 1920, 0};
    if (kind < 4)
        readRecord(s, classes[kind], data + 1, size - 1);
    else if (kind == 4)
        reopenWithRoot(s, data + 1, size - 1);
    else
        readSubfolderPreview(s, data + 1, size - 1);
    return 0;
}
