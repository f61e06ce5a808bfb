/*
 * Checks that the free functions of the image layer do nothing until the hook is installed and
 * afterwards reach the cache: invalidating makes the preview stale and deletes the properties
 * record, and a rendered image replaces the preview. The shared cache instance is used in place of
 * the fixture's own, because the hook works on that one.
 */
#include "BrowserCacheFixture.h"

#include "browser/KsBrowserHookInstaller.h"
#include "browser/KsCachedProperties.h"
#include "image/manager/KsBrowserHook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using KsBrowserHookInstallerTest = BrowserCacheFixture;

TEST_F(KsBrowserHookInstallerTest, TheImageLayerInvalidatesThroughTheHook)
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    cache->open(m_appData);
    const QString image = makeImage("h.jpg");
    cache->insertPreview(image, 160, preview(160, 10));
    QFile propsFile(cache->recordPath(image, 0));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(propsFile).path()));
    ASSERT_TRUE(propsFile.open(QIODevice::WriteOnly));
    propsFile.close();

    ksBrowserInvalidateFile(image); // no hook yet: nothing happens
    KsCachedPreview r;
    ASSERT_TRUE(cache->readPreview(image, 160, r));
    EXPECT_TRUE(r.isUpToDate());

    ksInstallBrowserHook();
    ksBrowserInvalidateFile(image);
    ASSERT_TRUE(cache->readPreview(image, 160, r));
    EXPECT_FALSE(r.isUpToDate());
    EXPECT_FALSE(propsFile.exists());
    QImage render(400, 300, QImage::Format_RGB32);
    render.fill(Qt::gray);
    ksBrowserInsertRenderedPreview(image, render, 160, "fp", false, KsColorProfile::sRGB(), false);
    ASSERT_TRUE(cache->readPreview(image, 160, r));
    EXPECT_TRUE(r.isUpToDate());
    EXPECT_EQ(r.width(), 200u);
    cache->close();
    // The hook is global to the process and would otherwise stay installed for later tests.
    ksSetBrowserHook({});
}
