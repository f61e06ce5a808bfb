#include "BrowserCacheFixture.h"

#include <QDir>
#include <QThread>

#include <thread>
#include <vector>

using KsBrowserCacheConcurrencyTest = BrowserCacheFixture;

TEST_F(KsBrowserCacheConcurrencyTest, StoresStaleMarksAndReclaimsTogether)
{
    for (bool storesOnly : {true, false}) {
        SCOPED_TRACE(storesOnly);
        QStringList images;
        for (int i = 0; i < 8; ++i)
            images << makeImage(QStringLiteral("c%1.jpg").arg(i));
        m_cache.setDiskCacheSize(3000);
        m_cache.open(m_appData);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                const int classes[] = {160, 640, 1920};
                for (int i = 0; i < 100; ++i) {
                    const QString& image = images[(i + t) % images.size()];
                    m_cache.insertPreview(image, classes[i % 3], preview(classes[i % 3], 50 + (i * 7 + t) % 300));
                    if (!storesOnly && i % 4 == 0)
                        m_cache.markPreviewsStale(image);
                    if (!storesOnly && i % 9 == 0)
                        m_cache.invalidateFile(image);
                    KsCachedPreview r;
                    m_cache.readPreview(image, classes[(i + 1) % 3], r);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        m_cache.close();
        if (storesOnly) {
            EXPECT_EQ(m_cache.accountedSize(), KsBrowserCache::computeDiskSize(m_appData + "/browser_cache"));
        }
        QDir(m_appData).removeRecursively();
    }
}
