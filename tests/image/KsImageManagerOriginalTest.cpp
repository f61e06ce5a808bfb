/*
 * Checks how KsImageManager gets from an edited file to the raw file it was made from, and what
 * openOriginal then carries over. The tests build small folder trees of raw files and JPEGs in a
 * temporary directory. The first ones call findOriginal through a record, with the original either
 * guessed from the file name or named in the XMP. The later ones open the result and compare
 * settings and output, since a named original takes over the edited file's settings and a guessed
 * one does not.
 */
#include "ImageManagerFixture.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsXmpFiles.h"

#include <QDir>

namespace {

class KsImageManagerOriginal : public ImageManagerFixture
{
protected:
    void SetUp() override
    {
        ImageManagerFixture::SetUp();
        ASSERT_TRUE(m_tree.isValid());
    }

    // A folder of the temporary tree, made when missing.
    QString folder(const QString& relative)
    {
        const QString path = m_tree.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

    // A small mosaic DNG under any name.
    static QString raw(const QString& path)
    {
        DngFixture fixture;
        // Values run from 700 to 8699 and so fit 16 bits; row 1, column 2 gives 700 + 31 + 34 =
        // 765. The content is DNG whatever suffix the path has.
        fixture.value = [](int r, int c, int) { return uint16_t(700 + (r * 31 + c * 17) % 8000); };
        EXPECT_TRUE(fixture.write(path));
        return path;
    }

    // An edited JPEG; with a packet, the packet is embedded.
    QString edited(const QString& path, const KsXMP* packet = nullptr)
    {
        // QFile::copy does not overwrite, so a second call for the same path fails the test.
        EXPECT_TRUE(QFile::copy(jpegFile(), path));
        if (packet)
            saveXmpToFile(*packet, path, false);
        return path;
    }

    static QString originalOf(const QString& path)
    {
        // Reduces the result to its file name, which is empty when no original was found. The
        // folder it came from is not compared.
        KsMetadata record;
        record.load(path, 0);
        return QFileInfo(KsImageManager::findOriginal(path, record)).fileName();
    }

    // A packet naming an original, with the settings of a rendered file.
    static void linkedPacket(const QString& original, KsXMP& packet)
    {
        packet.setString(kXmpNsSvLink, "OriginalRawFile", original);
        packet.setBool(kXmpNsSvLink, "BlackAndWhite", true);
    }

    QTemporaryDir m_tree;
};

} // namespace

TEST_F(KsImageManagerOriginal, EditedNamesLeadToTheirRawFile)
{
    const struct
    {
        const char* edited;
        QStringList raws;
        const char* found;
    } cases[] = {
        {"IMG_1234.jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        {"IMG_1234_v2.jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        {"IMG_1234-3.jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        {"IMG_1234 (2).jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        {"IMG_1234-Edit-2.jpg", {"IMG_1234-Edit.dng"}, "IMG_1234-Edit.dng"},
        {"IMG_1234-Edit-2.jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        {"IMG_1234_EDIT.jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        {"photo_V3.jpg", {"photo.dng"}, "photo.dng"},
        {"PHOTO-edit.jpg", {"PHOTO.dng"}, "PHOTO.dng"},
        {"PHOTO-edit.jpg", {"photo.DNG"}, "photo.DNG"},
        {"IMG_1234-retouched.jpg", {"IMG_1234.dng"}, "IMG_1234.dng"},
        // Of two raw candidates the first by name, letter case ignored.
        {"IMG_1234_v2.jpg", {"IMG_1234.dng", "img_1234.CR2"}, "img_1234.CR2"},
        // No pattern fits; a wildcard in the name stays a character.
        {"IMG_1234 copy.jpg", {"IMG_1234.dng"}, ""},
        {"IMG[12]34_v2.jpg", {"IMG134.dng", "IMG234.dng"}, ""},
        {"*_v2.jpg", {"IMG_1234.dng"}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edited);
        // A folder of its own for each row, as a raw file left by an earlier row could otherwise
        // be found by a later one.
        const QString dir = folder(QStringLiteral("case%1").arg(++n));
        for (const QString& name : c.raws)
            raw(dir + QLatin1Char('/') + name);
        EXPECT_EQ(originalOf(edited(dir + QLatin1Char('/') + QLatin1String(c.edited))), QLatin1String(c.found));
    }
}

TEST_F(KsImageManagerOriginal, OnlyRawFilesOfTheFolderOrTheOneAboveAreTaken)
{
    // The folder above is searched when the edited file's folder has none.
    const QString top = folder(QStringLiteral("shoot"));
    raw(top + QStringLiteral("/IMG_1234.dng"));
    const QString below = edited(folder(QStringLiteral("shoot/edits")) + QStringLiteral("/IMG_1234_v2.jpg"));
    EXPECT_EQ(originalOf(below), QStringLiteral("IMG_1234.dng"));

    // A matching folder, and files that are not raw, are passed over.
    const QString mixed = folder(QStringLiteral("mixed"));
    // The folder and the TIFF both have the right base name, so what rules them out is their kind
    // and not their name.
    QDir().mkpath(mixed + QStringLiteral("/DSC_1.dng"));
    edited(mixed + QStringLiteral("/DSC_1.tif"));
    EXPECT_EQ(originalOf(edited(mixed + QStringLiteral("/DSC_1_v1.jpg"))), QString());
    raw(mixed + QStringLiteral("/DSC_1.nef"));
    // Reuses the JPEG made two steps before; the new raw file beside it is the sole change, and it
    // turns no result into a match.
    EXPECT_EQ(originalOf(mixed + QStringLiteral("/DSC_1_v1.jpg")), QStringLiteral("DSC_1.nef"));

    // A raw file has no original.
    EXPECT_EQ(originalOf(top + QStringLiteral("/IMG_1234.dng")), QString());
}

TEST_F(KsImageManagerOriginal, TheOriginalNamedInTheXmpMustBeAPlainNameBesideTheFile)
{
    const QString dir = folder(QStringLiteral("named/edits"));
    // The refused paths lead to real files: "../outside.dng" reaches one from either folder, and
    // "edits/beside.dng" reaches beside.dng from the folder above. Their rows therefore fail on
    // the form of the name and not on a missing file. No raw file is called "result", so a search
    // by file name cannot supply an answer either.
    raw(dir + QStringLiteral("/beside.dng"));
    raw(folder(QStringLiteral("named")) + QStringLiteral("/above.dng"));
    // What "../outside.dng" would reach from the folder and from the one
    // above, and an absolute name.
    raw(folder(QStringLiteral("named")) + QStringLiteral("/outside.dng"));
    const QString outside = raw(m_tree.filePath(QStringLiteral("outside.dng")));
    const struct
    {
        QString name;
        const char* found;
    } cases[] = {
        {"beside.dng", "beside.dng"},
        {"above.dng", "above.dng"},
        {"missing.dng", ""},
        {"../outside.dng", ""},
        {outside, ""},
        {"edits/beside.dng", ""},
        {"..", ""},
        {".", ""},
        {"sub\\beside.dng", ""},
        {"result.jpg", ""}, // the edited file itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The name under test exists in this record alone; the JPEG on disk is written once and
        // stays the same for every row.
        KsMetadata record;
        record.output.formatKey = QStringLiteral("JPEG");
        record.xmp().setString(kXmpNsSvLink, "OriginalRawFile", c.name);
        const QString path = dir + QStringLiteral("/result.jpg");
        if (!QFile::exists(path))
            edited(path);
        EXPECT_EQ(QFileInfo(KsImageManager::findOriginal(path, record)).fileName(), QLatin1String(c.found));
    }
}

TEST_F(KsImageManagerOriginal, ANamedOriginalOpensWithTheEditedFilesSettingsAndOutput)
{
    const QString dir = folder(QStringLiteral("open"));
    const QString original = raw(dir + QStringLiteral("/RAW_9.dng"));
    KsXMP packet;
    linkedPacket(QStringLiteral("RAW_9.dng"), packet);
    const QString path = edited(dir + QStringLiteral("/final.jpg"), &packet);
    const KsImageProxy proxy = KsImageProxy::forPath(path, 0);

    const KsImageProxy opened = manager->openOriginal(proxy, nullptr);
    ASSERT_TRUE(opened.image());
    EXPECT_EQ(opened.filePath(), original);
    EXPECT_FALSE(proxy.image());
    const KsImageRef image = opened.image();
    EXPECT_EQ(manager->activeImage(), image);
    EXPECT_TRUE(image->isRaw());
    // The stage comes from the packet embedded in the JPEG, not from the raw file, which was
    // written without one.
    EXPECT_TRUE(stagesOn(image.get()).contains(QStringLiteral("BlackAndWhite")));
    const KsOutputSettings& output = image->metadataRecord().output;
    EXPECT_EQ(output.outputPath, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(output.outputName, QStringLiteral("final.jpg"));
    EXPECT_EQ(output.outputSuffix, QStringLiteral("jpg"));
    EXPECT_TRUE(output.embedSettings);
    KsMetadata record;
    record.load(path, 0);
    ASSERT_TRUE(output.profile);
    EXPECT_EQ(output.profile->description(), record.colorProfile(KsColorProfile::adobeRGB())->description());
    EXPECT_EQ(output.copyNumber, 0);
    EXPECT_FALSE(image->thumbnail(160, KsColorProfile::adobeRGB(), false).isNull());

    // Again while it is open: a second copy.
    const KsImageProxy again = manager->openOriginal(proxy, nullptr);
    ASSERT_TRUE(again.image());
    EXPECT_NE(again, opened);
    // The raw file is already open, so the second call makes another image of the same file with
    // copy index 1. The same number goes into its output settings, which tells the two apart.
    EXPECT_EQ(again.copyIndex(), 1);
    EXPECT_EQ(again.image()->metadataRecord().output.copyNumber, 1);
    EXPECT_EQ(manager->imageCount(), 2);
    EXPECT_EQ(manager->activeImage(), again.image());
}

TEST_F(KsImageManagerOriginal, AnOriginalFoundByNameKeepsItsSettingsAndGetsNoOutputPath)
{
    // The rendered file names no original: its linked settings are not the
    // found file's, and its path is not overwritten by a quick render.
    const QString dir = folder(QStringLiteral("pattern"));
    const QString original = raw(dir + QStringLiteral("/2023.dng"));
    KsXMP packet;
    // The packet has linked settings but no OriginalRawFile, so 2023.dng can be found only through
    // the name "2023-trip". The output name and suffix still follow the edited file.
    packet.setBool(kXmpNsSvLink, "BlackAndWhite", true);
    const QString path = edited(dir + QStringLiteral("/2023-trip.jpg"), &packet);
    const KsImageProxy opened = manager->openOriginal(KsImageProxy::forPath(path, 0), nullptr);
    ASSERT_TRUE(opened.image());
    EXPECT_EQ(opened.filePath(), original);
    const KsImageRef image = opened.image();
    EXPECT_FALSE(stagesOn(image.get()).contains(QStringLiteral("BlackAndWhite")));
    const KsOutputSettings& output = image->metadataRecord().output;
    EXPECT_TRUE(output.outputPath.isEmpty());
    EXPECT_EQ(output.outputName, QStringLiteral("2023-trip.jpg"));
    EXPECT_EQ(output.outputSuffix, QStringLiteral("jpg"));
    EXPECT_TRUE(output.embedSettings);
}

TEST_F(KsImageManagerOriginal, WithoutAnOriginalTheFileItselfOpens)
{
    const QString dir = folder(QStringLiteral("alone"));
    const QString rawPath = raw(dir + QStringLiteral("/IMG_1.dng"));
    const QString lone = edited(dir + QStringLiteral("/lone.jpg"));
    // A raw file has no original, and lone.jpg does not match the raw file beside it. Both calls
    // hand back the very proxy they were given, now with its image open and active.
    for (const QString& path : {rawPath, lone}) {
        SCOPED_TRACE(path.toStdString());
        const KsImageProxy proxy = KsImageProxy::forPath(path, 0);
        EXPECT_EQ(manager->openOriginal(proxy, nullptr), proxy);
        ASSERT_TRUE(proxy.image());
        EXPECT_EQ(manager->activeImage(), proxy.image());
        EXPECT_TRUE(proxy.image()->metadataRecord().output.outputPath.isEmpty());
    }
}
