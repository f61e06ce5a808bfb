#include "core/KsEx.h"
#include "SampleFolder.h"
#include "formats/parsers/KsLibRawDecoder.h"
#include "raster/KsTileCache.h"

#include "formats/imageio/DngFixture.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// An uncompressed Bayer mosaic DNG of the size in the folder.
QString mosaicDng(const QTemporaryDir& dir, int width, int height)
{
    DngFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.value = [](int r, int c, int) { return uint16_t(700 + (r * 13 + c * 7) % 9000); };
    const QString path = dir.filePath(QStringLiteral("mosaic_%1x%2.dng").arg(width).arg(height));
    EXPECT_TRUE(fixture.write(path));
    return path;
}
} // namespace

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
    // An uncompressed DNG of the tests' own, and the samples where present.
    QTemporaryDir dir;
    {
        KsLibRawDecoder decoder;
        ASSERT_TRUE(decoder.decode(mosaicDng(dir, 64, 48), nullptr));
        EXPECT_FALSE(decoder.compressed());
    }
    for (const auto& c : cases) {
        const QString path = ksSamplePath(QStringLiteral("raw/")) + QLatin1String(c.file);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(c.file);
        KsLibRawDecoder decoder;
        ASSERT_TRUE(decoder.decode(path, nullptr));
        EXPECT_EQ(decoder.compressed(), c.compressed);
    }
}

// While a Bayer mosaic unpacks, the free tile memory its tiles will take is
// faulted in ahead: the blocks stay free and keep their bytes.
TEST(KsLibRawDecoder, UnpackingLeavesTheFreeTileMemoryAsItWas)
{
    // A mosaic of 1.5 megapixels: many tiles, the sample's where present.
    QTemporaryDir dir;
    QString path = ksSamplePath(QStringLiteral("raw/Canon/EOS_Kiss_X4_colorchart.dng"));
    if (!QFileInfo::exists(path))
        path = mosaicDng(dir, 1536, 1024);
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
