// The batch without the folder view: which files it skips and why, and the
// failures it collects.
#include "FileOpsSupport.h"

#include "browser/KsBatchRender.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"

#include <QImage>

namespace {

using KsBatchRenderTest = ImageCommandsFixture;

} // namespace

// Each file's destination comes from the function; a file without a
// reader, a refused or failing destination, a destination that is a file
// of the batch or an earlier file's destination is skipped with its reason.
TEST_F(KsBatchRenderTest, DestinationsSkipWhatCannotOrMustNotBeRendered)
{
    const auto image = [this](const char* name) {
        const QString path = imagePath(QLatin1String(name));
        EXPECT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(path, "JPEG"));
        return path;
    };
    const QString kept = image("kept.jpg");
    const QString refused = image("refused.jpg");
    const QString failing = image("failing.jpg");
    const QString onSource = image("onsource.jpg");
    const QString twin = image("twin.jpg");
    const QString unreadable = write(imagePath("notes.txt"), "text");
    const QString existing = write(imagePath("out/kept.tif"), "old");
    const QString keptTarget = existing;
    KsBatchRender batch({kept, refused, failing, onSource, twin, unreadable});
    batch.deriveDestinations(
        [&](KsOutputSettings& output) {
            const QString name = ksFileNameOf(output.path);
            if (name == QLatin1String("refused.jpg"))
                return false;
            if (name == QLatin1String("failing.jpg"))
                throw KsEx("no name");
            if (name == QLatin1String("onsource.jpg"))
                output.outputPath = kept;
            else
                output.outputPath = keptTarget;
            return true;
        },
        nullptr);
    EXPECT_EQ(batch.paths(), QStringList{kept});
    EXPECT_EQ(batch.destinations(), QStringList{keptTarget});
    EXPECT_EQ(batch.skipped(),
              (QStringList{refused, failing, unreadable,
                           onSource + " (its destination " + kept + " is one of the files of the batch)",
                           twin + " (its destination " + keptTarget + " is also the destination of " + kept + ")"}));
    EXPECT_EQ(batch.overwrites(), QStringList{existing});
}

// A file that cannot be developed is listed by name with its message, and
// the next file is still rendered.
TEST_F(KsBatchRenderTest, FailuresAreCollectedByFileName)
{
    const QString raw = write(imagePath("IMG_1.CR2"), "raw bytes that no decoder takes");
    KsBatchRender batch({raw});
    batch.deriveDestinations(
        [&](KsOutputSettings& output) {
            output.outputPath = imagePath("IMG_1.jpg");
            return true;
        },
        nullptr);
    ASSERT_EQ(batch.paths(), QStringList{raw});
    batch.renderFile(0, nullptr);
    batch.recordFailure(imagePath("other.jpg"), QString());
    ASSERT_EQ(batch.errors().size(), 2);
    EXPECT_TRUE(batch.errors()[0].startsWith("IMG_1.CR2: ")) << batch.errors()[0].toStdString();
    EXPECT_EQ(batch.errors()[1], "other.jpg");
    EXPECT_FALSE(QFileInfo::exists(imagePath("IMG_1.jpg")));
}
