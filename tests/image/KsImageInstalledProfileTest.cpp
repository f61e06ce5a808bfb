/*
 * Checks that opening a raw file picks up the camera profile installed for its make and model, and
 * that camera names made of path pieces lead to nothing outside the profile directory. The fixture
 * points the process-wide profile directory at a folder in a temporary tree and writes a small DNG
 * under the names a test asks for. Since a profile is looked up while a file is opened, the tests
 * change the directory first and then open the file again.
 */
#include "formats/imageio/DngFixture.h"

#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "image/document/KsImage.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Creates the application object and the tile cache if the process has none yet; whatever another
// environment has set up is left alone.
class InstalledProfileEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The application object refers to these for as long as it lives, so they must outlast
        // this call.
        static int argc = 1;
        static char name[] = "test_image";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(192) << 20, 524288);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new InstalledProfileEnvironment);

// A profile directory two folders below a temporary root, and a small
// mosaic DNG of the given camera beside it.
class InstalledProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksRegisterStageRasters();
        // The two folders above leave room to climb: "../../outer" taken from here ends at
        // outer/outer, still below the temporary root, where outside() would list anything
        // created.
        dir = root.path() + QStringLiteral("/outer/inner/profiles");
        ASSERT_TRUE(QDir().mkpath(dir));
        KsCameraProfile::setProfileDirectory(dir);
    }
    void TearDown() override
    {
        // The directory is a setting of the whole process. Left in place, it would send later
        // tests to a folder that is removed with this fixture.
        KsCameraProfile::setProfileDirectory(QString());
        QCoreApplication::sendPostedEvents();
    }

    // Each call writes the same raw.dng again, so images differ in make and model alone and the
    // file of an earlier image is replaced.
    KsRefPtr<KsImage> open(const std::string& make, const std::string& model)
    {
        DngFixture fixture;
        fixture.make = make;
        fixture.model = model;
        fixture.value = [](int r, int c, int) { return uint16_t(700 + (r * 37 + c * 11) % 9000); };
        const QString path = root.filePath(QStringLiteral("raw.dng"));
        EXPECT_TRUE(fixture.write(path));
        KsRefPtr<KsImage> image(new KsImage);
        image->openFile(path, -1, nullptr, nullptr);
        return image;
    }

    QStringList outside() const
    {
        QStringList all;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The added slash makes this a test for a folder and not for a name prefix: a sibling
            // such as "profiles2" is listed as outside, and so is the profile directory itself.
            if (!path.startsWith(dir + QLatin1Char('/')))
                all.append(path);
        }
        // The iterator gives no fixed order, and the lists are compared element by element.
        all.sort();
        return all;
    }

    QTemporaryDir root;
    QString dir;
};

QString descriptionOf(KsImage* image)
{
    KsReadLocker lock(image->lock());
    return image->cameraProfile(lock).info().description;
}
} // namespace

TEST_F(InstalledProfile, RawImagesTakeTheInstalledProfile)
{
    KsRefPtr<KsImage> image = open("Sorvane", "Test Mosaic");
    ASSERT_TRUE(image->isRaw());
    const KsMetadata& md = image->metadataRecord();
    // Read before anything is installed; the damaged file at the end must lead back to this
    // description.
    const QString builtIn = descriptionOf(image.get());

    KsCameraProfile::Info info;
    // The profile is filed under the names and format that the opened image's record reports, not
    // under the literals given to the fixture, so that the lookup on the next opening meets the
    // same key.
    info.make = md.tiff.displayMake(QString());
    info.model = md.tiff.displayModel(QString());
    info.format = md.output.formatKey;
    info.description = QStringLiteral("installed");
    KsCameraProfile installed;
    installed.setInfo(info);
    installed.appendIllumProfile(new KsIllumProfile);
    installed.save(info.installPath(), false, false);

    image = open("Sorvane", "Test Mosaic");
    EXPECT_EQ(descriptionOf(image.get()), QStringLiteral("installed"));
    {
        KsReadLocker lock(image->lock());
        EXPECT_TRUE(image->cameraProfile(lock).isEnabled());
        EXPECT_EQ(image->cameraProfile(lock).info().path, info.installPath());
    }

    // A damaged installed file is logged and the image opens as before.
    QFile file(info.installPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // Keeps the first half, rounded up: of 1001 bytes 500 are cut and 501 stay. The file still
    // begins like a profile and breaks off inside.
    bytes.chop(bytes.size() / 2);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // Clears earlier messages, so the one looked for below must come from this opening.
    KsMessageLog::clear();
    image = open("Sorvane", "Test Mosaic");
    EXPECT_EQ(descriptionOf(image.get()), builtIn);
    // The log's text may hold the quotes as HTML entities or as plain characters; either form will
    // do.
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(
        QStringLiteral("Error loading profile for make = &#39;Sorvane&#39;, model = &#39;Test Mosaic&#39;")) ||
                KsMessageLog::instance()->text().contains(
                    QStringLiteral("Error loading profile for make = 'Sorvane', model = 'Test Mosaic'")))
        << KsMessageLog::instance()->text().toStdString();
}

// Makes and models of an opened raw file that name folders outside the
// profile directory lead nowhere outside it.
TEST_F(InstalledProfile, HostileCameraNamesStayInside)
{
    const QStringList before = outside();
    for (const char* name : {"..", ".", "a/../..", "\\", "\x01\x02", "../../outer"}) {
        SCOPED_TRACE(name);
        KsRefPtr<KsImage> image = open(name, name);
        const KsMetadata& md = image->metadataRecord();
        EXPECT_TRUE(KsCameraProfile::clipDataPath(md).startsWith(dir + QLatin1Char('/')));
        // The result is not used: the call is made for the paths it touches, which the comparison
        // at the end would show.
        KsCameraProfile::clipLevels(md, KsPixel(100, 100, 100, 0));
        KsCameraProfile::Info found;
        EXPECT_FALSE(KsCameraProfile::findProfile(md, found));
    }
    QStringList after = outside();
    // open() writes this file in the root itself, so it is taken out of both lists before they are
    // compared.
    after.removeAll(root.filePath(QStringLiteral("raw.dng")));
    QStringList expected = before;
    expected.removeAll(root.filePath(QStringLiteral("raw.dng")));
    EXPECT_EQ(after, expected);
}
