/*
 * Gives each cache test a private world: settings, application data and images live under one
 * temporary folder, and the process-wide switches and the log start from known values. SetUp makes
 * the folders but leaves m_cache closed, so a test can first choose limits or write a root file
 * and then open the cache on m_appData; TearDown closes it. The helpers supply the inputs, from
 * empty files and undecodable previews to real JPEGs, and read the root file back as raw bytes.
 */
#include "BrowserCacheFixture.h"

#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "support/LibraryDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <ctime>

void BrowserCacheFixture::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    // Without TZ the C library frees and copies its time-zone name on
    // every local-time conversion, under a lock of its own that
    // ThreadSanitizer cannot see. The same zone named in TZ, read once
    // here, leaves the conversions of the worker threads read-only.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    tzset();
    // The path is redirected before the first QSettings object is made here; otherwise clear()
    // would empty the settings of whoever runs the tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_temp.path() + "/settings");
    QSettings().clear();
    resetLibraryDefaults();
    m_appData = m_temp.path() + "/appdata";
    m_images = m_temp.path() + "/images";
    QDir().mkpath(m_appData);
    QDir().mkpath(m_images);
    KsMessageLog::clear();
    KsBrowserCache::setSavePreviewsInSubfolders(false);
    initXmpToolkit();
    ksRegisterFileParsers();
    ksSetShadowXmp(false);
    ksSetDngSidecars(false);
}

void BrowserCacheFixture::TearDown()
{
    // The hooks and switches are static and outlive the fixture, so one left set would act in the
    // next test. The cache is closed while its folder still exists, because m_temp removes the
    // folder only when the fixture is destroyed.
    KsBrowserCache::setReclaimDeletionHook({});
    KsBrowserCache::setRecordReadHook({});
    KsBrowserCache::setMetadataLoadHook({});
    KsBrowserCache::setSavePreviewsInSubfolders(false);
    ksSetShadowXmp(false);
    ksSetDngSidecars(false);
    m_cache.close();
}

QString BrowserCacheFixture::makeImage(const QString& name)
{
    const QString path = m_images + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
}

// Builds the JPEG start marker followed by payload copies of one letter, which is enough for
// storing and comparing but cannot be decoded. For payload 50, 50 % 26 is 24, so the data is FF D8
// and fifty 'y', 52 bytes in all.
KsCachedPreview BrowserCacheFixture::preview(int sizeClass, int payload)
{
    KsCachedPreview p;
    p.setSizeClass(uint32_t(sizeClass));
    p.setUpToDate(true);
    QByteArray jpeg = QByteArray::fromHex("FFD8");
    jpeg.append(QByteArray(payload, char('a' + payload % 26)));
    p.encodedImage() = jpeg;
    return p;
}

QString BrowserCacheFixture::rootFile() const
{
    return m_appData + "/browser_cache/.root";
}

QByteArray BrowserCacheFixture::rootBytes() const
{
    QFile file(rootFile());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void BrowserCacheFixture::writeRoot(const QByteArray& bytes) const
{
    QDir().mkpath(m_appData + "/browser_cache");
    QFile file(rootFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The size is written twice, the second time with all bits inverted: a size of 5 is followed by
// 0xFFFFFFFFFFFFFFFA. The order of the puts is the layout of the file.
QByteArray BrowserCacheFixture::validRoot(uint32_t version, uint64_t size, uint32_t counter)
{
    KsMemoryStream s;
    s.putUInt32(KsBrowserCache::kRootMagic);
    s.putUInt32(version);
    s.putUInt64(size);
    s.putUInt64(~size);
    s.putUInt32(counter);
    const uint32_t n = uint32_t(s.size());
    return QByteArray(reinterpret_cast<const char*>(s.data()), int(n));
}

QString BrowserCacheFixture::log()
{
    return KsMessageLog::toHtml();
}

QByteArray BrowserCacheFixture::jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
    KsCachedPreview p;
    p.setImage(image, KsColorProfile::sRGB());
    return p.encodedImage();
}

QString BrowserCacheFixture::makeJpeg(const QString& name, int width, int height, const QString& settings)
{
    const QString path = m_images + "/" + name;
    writeAll(path, jpegBytes(width, height));
    if (!settings.isEmpty()) {
        KsXMP xmp;
        xmp.setString(kXmpNsSv, "Look", settings);
        // The JPEG must already be on disk, since the XMP is saved into that existing file.
        saveXmpToFile(xmp, path, true);
    }
    return path;
}

void BrowserCacheFixture::setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly would truncate the file; setFileTime needs the
    // file open.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// An unreadable file and an empty one both give an empty array.
QByteArray BrowserCacheFixture::readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BrowserCacheFixture::writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}
