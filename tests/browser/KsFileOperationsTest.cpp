// The file operations of whole images without the folder view.
#include "FileOpsSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsFileOperations.h"
#include "core/KsPathUtils.h"
#include "formats/metadata/KsShadowXmp.h"

#include <QDateTime>

namespace {

class KsFileOperationsTest : public FileOpsFixture
{
protected:
    // A raw file with every kind of companion, each holding its own name.
    QStringList rawWithCompanions(const QString& raw)
    {
        QStringList files{write(raw, "raw " + raw.toUtf8())};
        for (const char* ext : {"JPG", "THM", "xmp", "xip"})
            files << write(ksReplaceExtension(raw, ext), ext);
        files << write(KsBrowserCache::subfolderPreviewPath(raw), "preview");
        files << write(shadowXmpPath(raw), "shadow");
        return files;
    }
};

} // namespace

TEST_F(KsFileOperationsTest, CompanionsComeInOrderAndTheJpegPairsWithinSixtySeconds)
{
    const QString raw = imagePath("IMG_1.CR2");
    const QStringList all = rawWithCompanions(raw);
    EXPECT_EQ(KsFileOperations::companionFiles(raw, true), all);
    EXPECT_TRUE(KsFileOperations::companionFiles(QString(), true).isEmpty());
    QStringList withoutJpeg = all;
    withoutJpeg.removeAt(1);
    EXPECT_EQ(KsFileOperations::companionFiles(raw, false), withoutJpeg);
    EXPECT_EQ(KsFileOperations::companionsOf({raw, raw}, false), withoutJpeg) << "each file once";

    const QDateTime shot = QDateTime::fromSecsSinceEpoch(1600000000);
    for (const int apart : {60, 61, -60, -61}) {
        KsBrowserListingRequest::setCreatedTimeFunction(
            [&](const QString& path) { return path.endsWith(".JPG") ? shot.addSecs(apart) : shot; });
        EXPECT_EQ(KsFileOperations::pairedJpegPath(raw).isEmpty(), std::abs(apart) > 60) << apart;
    }
    // A lower-case thumbnail beside the raw file keeps the JPEG apart.
    KsBrowserListingRequest::setCreatedTimeFunction({});
    write(imagePath("IMG_1.thm"), "thm");
    EXPECT_TRUE(KsFileOperations::pairedJpegPath(raw).isEmpty());
}

TEST_F(KsFileOperationsTest, DuplicateNamesRunFromCopyToCopy100)
{
    const QString file = write(imagePath("A.JPG"), "a");
    EXPECT_EQ(KsFileOperations::duplicatePath(file), imagePath("A_copy.JPG"));
    write(imagePath("A_copy.JPG"), "");
    EXPECT_EQ(KsFileOperations::duplicatePath(file), imagePath("A_copy2.JPG"));
    for (int n = 2; n <= 100; ++n)
        write(imagePath(QString("A_copy%1.JPG").arg(n)), "");
    EXPECT_TRUE(KsFileOperations::duplicatePath(file).isEmpty());
}
