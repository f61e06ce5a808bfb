/*
 * Stresses one open cache from several threads at once. The first test checks the size bookkeeping
 * after concurrent stores; the second checks that lookups never hand out a picture that fails to
 * decode while records are being replaced. Both choose image and size from the step and thread
 * numbers, so threads keep meeting on the same images, and both join all threads before closing
 * the cache and judging the result.
 */
#include "BrowserCacheFixture.h"

#include <QDir>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using KsBrowserCacheConcurrencyTest = BrowserCacheFixture;

TEST_F(KsBrowserCacheConcurrencyTest, StoresStaleMarksAndReclaimsTogether)
{
    // The first pass only stores and reads; the second adds stale marks and invalidations. The
    // sizes are compared in the first pass alone.
    for (bool storesOnly : {true, false}) {
        SCOPED_TRACE(storesOnly);
        QStringList images;
        for (int i = 0; i < 8; ++i)
            images << makeImage(QStringLiteral("c%1.jpg").arg(i));
        // The 8 images in 3 sizes make 24 previews with payloads of 50 to 349 bytes. At about 200
        // each they come to some 4800, well over this limit.
        m_cache.setDiskCacheSize(3000);
        m_cache.open(m_appData);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop goes on changing t; the rest
            // is captured by reference and outlives the joins below. Thread 0 at step 3 and thread
            // 3 at step 0 both use c3.jpg.
            threads.emplace_back([&, t] {
                const int classes[] = {160, 640, 1920};
                for (int i = 0; i < 100; ++i) {
                    const QString& image = images[(i + t) % images.size()];
                    m_cache.insertPreview(image, classes[i % 3], preview(classes[i % 3], 50 + (i * 7 + t) % 300));
                    // Over 100 steps each thread marks 25 times and invalidates 12 times; at steps
                    // 0, 36 and 72 it does both.
                    if (!storesOnly && i % 4 == 0)
                        m_cache.markPreviewsStale(image);
                    if (!storesOnly && i % 9 == 0)
                        m_cache.invalidateFile(image);
                    // The result is ignored: the read, of another size than the one just stored,
                    // is there to run alongside the writers.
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
        // The second pass must not find records of the first. The images lie outside this folder.
        QDir(m_appData).removeRecursively();
    }
}

TEST_F(KsBrowserCacheConcurrencyTest, LookupsWhileRecordsAreReplaced)
{
    QStringList images;
    // Images 1, 3 and 5 carry settings in their XMP, the others none.
    for (int i = 0; i < 6; ++i)
        images << makeJpeg(QStringLiteral("l%1.jpg").arg(i), 16, 16, i % 2 ? QStringLiteral("x") : QString());
    QImage render(700, 400, QImage::Format_RGB32);
    render.fill(qRgb(10, 200, 30));
    m_cache.setDiskCacheSize(20000);
    m_cache.open(m_appData);
    KsBrowserCache::setSavePreviewsInSubfolders(true);
    std::atomic<int> bad{0};
    std::atomic<bool> storing{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                const QString& image = images[(i + t) % images.size()];
                m_cache.insertRenderedPreview(image, render, i % 2 ? 1920 : 640, QByteArray::number(i), false,
                                              KsColorProfile::sRGB(), false);
                if (i % 5 == 0)
                    m_cache.invalidateFile(image);
            }
        });
    }
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const int wanted[] = {160, 640, 1920};
            // Readers go on until the writers are done, and for at least 30 steps even if the
            // writers finish early.
            for (int i = 0; storing || i < 30; ++i) {
                KsCachedPreview got;
                // A miss is a valid outcome while records are replaced and invalidated, so it is
                // not counted.
                if (!m_cache.lookupPreview(images[(i + t) % images.size()], wanted[i % 3], true, got))
                    continue;
                try {
                    if (!got.encodedImage().isEmpty() && got.image(KsColorProfile::sRGB(), wanted[i % 3]).isNull())
                        ++bad;
                } catch (...) {
                    // An exception leaving a thread function would end the whole process, so it is
                    // counted as a bad picture instead.
                    ++bad;
                }
            }
        });
    }
    for (std::thread& thread : writers)
        thread.join();
    // Cleared only after the writers are joined, so lookups cover the whole time of writing;
    // without it the readers would never stop.
    storing = false;
    for (std::thread& thread : readers)
        thread.join();
    EXPECT_EQ(bad, 0);
    m_cache.close();
}
