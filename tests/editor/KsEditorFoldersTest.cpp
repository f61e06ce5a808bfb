/*
 * Checks how the editor picks its image cache size and its scratch, profile and chart folders. The
 * size rules are tested as plain functions of the memory, the rest through values written to
 * QSettings. That store is shared, so the tests that use it clear it before and after.
 */
#include "app/KsApplication.h"
#include "app/KsProcessSetup.h"
#include "core/KsMessageLog.h"
#include "editor/KsEditorFolders.h"
#include "io/KsFileUtils.h"

#include "EditorFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

int countOf(const QString& text, const QString& part)
{
    return text.count(part);
}

} // namespace

TEST(KsEditorFolders, CacheDefaultFromPhysicalMemory)
{
    struct Case
    {
        uint32_t memory;
        int defaultSize;
        int maximum;
    };
    // Defaults are multiples of 256 and fall where memory reaches 6000: 5999 gives 3072, but 6000
    // only 2304. The maximum is three quarters of the memory, rounded down: 5999 gives 4499.25 and
    // so 4499. With 300 the default of 256 lies above the maximum of 225, so neither function
    // limits the other.
    const Case cases[] = {
        {300, 256, 225},     {1024, 512, 768},     {3000, 1536, 2250},   {4096, 2048, 3072},   {5999, 3072, 4499},
        {6000, 2304, 4500},  {8192, 3072, 6144},   {12000, 3840, 9000},  {16384, 5120, 12288}, {32768, 9984, 24576},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.defaultSize, defaultImageCacheMegabytes(c.memory)) << c.memory;
        EXPECT_EQ(c.maximum, maxImageCacheMegabytesFor(c.memory)) << c.memory;
    }
    EXPECT_EQ(256, imageCacheStepMegabytes());
    EXPECT_EQ(256, minImageCacheMegabytes());
}

TEST(KsEditorFolders, StoredCacheSizeIsReturnedAsStoredWhileStartUpClampsIt)
{
    editorTestApp();
    QSettings().clear();
    EXPECT_EQ(defaultImageCacheMegabytes(static_cast<uint32_t>(ksTotalMemoryMB())), imageCacheMegabytes());
    const int huge = maxImageCacheMegabytes() + 1000;
    setImageCacheMegabytes(huge);
    EXPECT_EQ(huge, QSettings().value(QStringLiteral("preferences/image_cache_mbytes/64bit")).toInt());
    EXPECT_EQ(huge, imageCacheMegabytes()) << "returned without checks";
    // On a machine with little memory the maximum can fall below 256; the lower bound wins then.
    EXPECT_EQ(qMax(256, maxImageCacheMegabytes()), ksClampCacheMegabytes(imageCacheMegabytes(), maxImageCacheMegabytes()));
    setImageCacheMegabytes(300);
    EXPECT_EQ(300, imageCacheMegabytes()) << "not a multiple of 256";
    setImageCacheMegabytes(0);
    EXPECT_EQ(256, ksClampCacheMegabytes(imageCacheMegabytes(), maxImageCacheMegabytes()));
    QSettings().clear();
}

TEST(KsEditorFolders, ScratchDirectoryFallsBackToTheTemporaryFolder)
{
    editorTestApp();
    QSettings().clear();
    const QString temporary = QDir::cleanPath(QDir::tempPath());
    EXPECT_EQ(temporary, scratchDirectory()) << "the default";

    QTemporaryDir root;
    setScratchDirectory(root.path());
    EXPECT_EQ(root.path(), scratchDirectory());

    const QString missing = root.path() + QStringLiteral("/missing/deeper");
    setScratchDirectory(missing);
    // Emptied so that the count below covers exactly the two calls that follow.
    KsMessageLog::clear();
    EXPECT_EQ(temporary, scratchDirectory());
    EXPECT_EQ(temporary, scratchDirectory());
    // The log's text is HTML, so the warning is searched for in its escaped form.
    const QString warning = QStringLiteral("Unable to access scratch directory %1.  Using system default.").arg(missing);
    EXPECT_EQ(2, countOf(KsMessageLog::instance()->text(), warning.toHtmlEscaped())) << "on every call";
    EXPECT_FALSE(QFileInfo::exists(missing)) << "the configured folder is not created";

    QFile file(root.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    setScratchDirectory(file.fileName());
    EXPECT_EQ(temporary, scratchDirectory()) << "a file is no folder";
    QSettings().clear();
}

TEST(KsEditorFolders, ProfilesAndChartFolders)
{
    editorTestApp();
    QSettings().clear();
    QTemporaryDir data;
    QSettings().setValue(QStringLiteral("app/app_data_dir"), data.path());
    KsApplication::resetCaches();
    EXPECT_EQ(data.path() + QStringLiteral("/profiles"), profilesDirectory());
    EXPECT_FALSE(QFileInfo::exists(profilesDirectory())) << "neither checked nor created";
    KsApplication::resetCaches();

    // Only the candidate two levels up exists: it is returned as built.
    const QString a = KsApplication::appDirPath();
    const QString twoUp = a + QStringLiteral("/../../chartdefs");
    // Nearer candidates would be taken first, so the test makes sense only while both are absent.
    ASSERT_FALSE(QFileInfo(a + QStringLiteral("/chartdefs")).isDir());
    ASSERT_FALSE(QFileInfo(a + QStringLiteral("/../chartdefs")).isDir());
    // Remembered so that the clean-up removes the folder only if this test created it.
    const bool existed = QFileInfo(twoUp).isDir();
    ASSERT_TRUE(QDir().mkpath(twoUp));
    EXPECT_EQ(twoUp, chartDefsDirectory());
    if (!existed)
        QDir(twoUp).removeRecursively();
    // The folder may be gone by now, yet the answer stays. The first lookup in a process decides,
    // so an earlier call elsewhere would upset the check above.
    EXPECT_EQ(twoUp, chartDefsDirectory()) << "kept for the run";
    QSettings().clear();
}
