#include "core/KsEx.h"
#include "SampleFolder.h"
#include "formats/parsers/KsLibRawDecoder.h"
#include "raster/KsTileCache.h"

#include <QFileInfo>

#include <gtest/gtest.h>

// The compressed flag names the loaders of compressed data (lossless JPEG,
// Canon's CRW compression, Sony's ARW2 compression), whatever LibRaw's
// version calls them.
TEST(KsLibRawDecoder, CompressedFlagFollowsTheLoader)
{
    const struct
    {
        const char* file;
        bool compressed;
    } cases[] = {
        {"Canon/EOS_D30.CRW", true},
        {"Blackmagic/BMPCC_cinemadng_test.dng", true},
        {"Canon/EOS_Kiss_X4_colorchart.dng", false},
        {"Kodak/DC120_P003908.KDC", false},
    };
    int tried = 0;
    for (const auto& c : cases) {
        const QString path = ksSamplePath(QStringLiteral("raw/")) + QLatin1String(c.file);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(c.file);
        KsLibRawDecoder decoder;
        ASSERT_TRUE(decoder.decode(path, nullptr));
        EXPECT_EQ(decoder.compressed(), c.compressed);
        ++tried;
    }
    if (tried == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}

// While a Bayer mosaic unpacks, the free tile memory its tiles will take is
// faulted in ahead: the blocks stay free and keep their bytes.
TEST(KsLibRawDecoder, UnpackingLeavesTheFreeTileMemoryAsItWas)
{
    const QString path = ksSamplePath(QStringLiteral("raw/Canon/EOS_Kiss_X4_colorchart.dng"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "no sample " << path.toStdString();
    KsTileCache::configure(int64_t(64) << 20, 524288);
    KsTileCache* cache = KsTileCache::existingInstance();
    ASSERT_TRUE(cache);
    const int32_t free = cache->freeBlockCount();
    const auto ranges = cache->nextFreeMemory([free](int32_t) { return free; });
    for (const auto& range : ranges)
        for (size_t i = 0; i < range.second; i += 4096)
            static_cast<unsigned char*>(range.first)[i] = static_cast<unsigned char>(1 + (i >> 12) % 251);
    {
        KsLibRawDecoder decoder;
        ASSERT_TRUE(decoder.decode(path, nullptr));
    }
    EXPECT_EQ(free, cache->freeBlockCount());
    for (const auto& range : ranges)
        for (size_t i = 0; i < range.second; i += 4096)
            ASSERT_EQ(static_cast<unsigned char>(1 + (i >> 12) % 251), static_cast<unsigned char*>(range.first)[i]) << i;
    KsTileCache::destroyInstance();
}
