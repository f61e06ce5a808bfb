#include "BrowserCacheFixture.h"

#include "core/KsMessageLog.h"
#include "io/KsMemoryStream.h"

#include <QDir>
#include <QFile>
#include <QSettings>

void BrowserCacheFixture::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_temp.path() + "/settings");
    QSettings().clear();
    m_appData = m_temp.path() + "/appdata";
    m_images = m_temp.path() + "/images";
    QDir().mkpath(m_appData);
    QDir().mkpath(m_images);
    KsMessageLog::clear();
    KsBrowserCache::setSavePreviewsInSubfolders(false);
}

void BrowserCacheFixture::TearDown()
{
    KsBrowserCache::setReclaimDeletionHook({});
    m_cache.close();
}

QString BrowserCacheFixture::makeImage(const QString& name)
{
    const QString path = m_images + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
}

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
