#include "core/KsEx.h"
#include "formats/parsers/KsLibRawDecoder.h"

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
        const QString path = QStringLiteral(SORVANE_SAMPLES_DIR "/raw/") + QLatin1String(c.file);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(c.file);
        KsLibRawDecoder decoder;
        ASSERT_TRUE(decoder.decode(path, nullptr));
        EXPECT_EQ(decoder.compressed(), c.compressed);
        ++tried;
    }
    if (tried == 0)
        GTEST_SKIP() << "no raw samples under " SORVANE_SAMPLES_DIR "/raw";
}
