/*
 * Checks how settings travel between images, packets and files: writing and loading them on an
 * open image, pasting them into an open image, and pasting them into a file that is not open.
 * Pasting into a file stores them in a sidecar, inside the file or in an existing shadow file,
 * depending on the file's kind and on two process-wide switches. TearDown turns both switches off
 * again, so tests may set them freely. Test files, presets and opened images come from the base
 * fixture, and results are compared as packet digests, file bytes or decoded raw values.
 */
#include "ImageStackFixture.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "image/viewport/KsViewportRaster.h"
#include "io/KsMemoryStream.h"
#include "params/KsPresetType.h"
#include "processing/profiles/KsCameraProfile.h"
#include "support/ExceptionMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <libraw/libraw.h>

#include <memory>

#include <unistd.h>

namespace {

// The full message, shared by the tests of pasting into an open image and into a file.
const char* const kMismatch = "Cannot transfer settings between raw and non-raw images";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The image's stage packet, as a digest of its own namespace.
QByteArray stagePacket(KsImage* image)
{
    KsReadLocker locker(image->lock());
    KsXMP packet;
    image->writeStageSettings(kXmpNsSv, packet, KsSettingsGroups(), locker);
    // The digest covers the settings namespace alone, so a difference in orientation, which is
    // kept under TIFF, does not show in it.
    return packet.namespaceDigest(kXmpNsSv);
}

void load(KsImage* image, const char* ns, KsXMP& packet)
{
    // loadSettings asks for the write lock as an argument; it is held until the call has returned.
    KsWriteLocker locker(image->lock());
    image->loadSettings(ns, packet, locker);
}

// The program's own warnings logged while it lives; Qt's diagnostics (zlib
// names corrupted input itself) reach the log too and are left out.
struct WarningCount
{
    WarningCount()
    {
        // The log is shared by the whole process and the lambda holds a pointer to this object, so
        // the connection must be cut in the destructor and the object must not be copied or moved.
        connection = QObject::connect(KsMessageLog::instance(), &KsMessageLog::haveWarning, [this](const QString& text) {
            if (!text.startsWith(QLatin1String("qUncompress")))
                texts << text;
        });
    }
    ~WarningCount() { QObject::disconnect(connection); }
    QStringList texts;
    QMetaObject::Connection connection;
};

// A light source of its own, active in the image's camera profile.
void giveStudioLight(KsImage* image)
{
    KsWriteLocker locker(image->lock());
    // The edits below are made on a local profile and take effect only when setCameraProfile hands
    // it back, all under one write lock.
    KsCameraProfile profile = image->cameraProfile(locker);
    auto* light = new KsIllumProfile;
    KsIllumProfile::Info info(100);
    info.setName(QStringLiteral("Studio"));
    info.setId(KsGUID(true));
    light->setInfo(info);
    profile.appendIllumProfile(light);
    // Kind and name together identify a light source, so both must match what was set in info. The
    // tests look it up again with the same pair, 100 and Studio.
    profile.selectIllumProfile(100, QStringLiteral("Studio"));
    image->setCameraProfile(profile, locker, false);
    image->setCameraProfileActive(true, locker);
}

// The bytes of an illuminant profile as the settings carry it, before
// compression.
QByteArray illumBytes()
{
    KsIllumProfile profile;
    KsIllumProfile::Info info(100);
    info.setName(QStringLiteral("Studio"));
    profile.setInfo(info);
    KsMemoryStream stream;
    profile.write(stream, false);
    // Copies the bytes, since the stream's buffer is gone once the function returns.
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

// The raw values LibRaw decodes from a file.
std::vector<uint16_t> decodedRaw(const QString& path)
{
    // A LibRaw object is very large, so it is kept on the heap and off the stack.
    auto raw = std::make_unique<LibRaw>();
    // A failure gives an empty vector. Two failures would compare as equal, so a caller has to
    // check that the first result is not empty.
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS)
        return {};
    const auto& sizes = raw->imgdata.sizes;
    const uint16_t* data = raw->imgdata.rawdata.raw_image;
    // LibRaw leaves this pointer null when the file has no single-channel raw data.
    if (!data)
        return {};
    // raw_pitch counts bytes per row, padding included, hence the division by the two bytes of a
    // value: 48 rows with a pitch of 128 give 3072 values.
    return std::vector<uint16_t>(data, data + size_t(sizes.raw_height) * sizes.raw_pitch / 2);
}

// False for a missing property as well as for one stored as false.
bool boolIn(const KsXMP& packet, const char* name)
{
    bool value = false;
    return packet.getBool(kXmpNsSv, name, value) && value;
}

class KsImageSettingsTest : public ImageStackTest
{
protected:
    void TearDown() override
    {
        // Done here and not at the end of a test, so that a failed assertion cannot leave a switch
        // on for the next test.
        ksSetDngSidecars(false);
        ksSetShadowXmp(false);
        ImageStackTest::TearDown();
    }

    // A clipboard of the kind with sharpening on.
    static void clipboard(KsXMP& packet, bool raw)
    {
        // HaveSettingsForRaw is what pasting compares with the kind of the target. Nothing is
        // cleared first, so a second call on the same packet just overwrites these four
        // properties, which is how a packet changes its kind.
        packet.setBool(kXmpNsSv, "HaveSettings", true);
        packet.setBool(kXmpNsSv, "HaveSettingsForRaw", raw);
        packet.setBool(kXmpNsSv, "Sharpening", true);
        packet.setInt(kXmpNsSv, "SharpenStrength", 42);
    }
};

} // namespace

TEST_F(KsImageSettingsTest, PacketsRoundTripIntoAFreshImage)
{
    for (const QString& path : {rawFile(), jpegFile()}) {
        SCOPED_TRACE(path.toStdString());
        KsRefPtr<KsImage> image = open(path);
        // Stages are switched on so that the packet differs from that of a freshly opened image;
        // otherwise the comparison would pass without anything being loaded.
        switchOn(image.get(), {"Sharpening", "Vignetting", "Crop"});
        KsXMP packet;
        {
            KsReadLocker locker(image->lock());
            image->writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), locker);
        }
        KsRefPtr<KsImage> fresh = open(path);
        load(fresh.get(), kXmpNsSv, packet);
        EXPECT_EQ(stagePacket(fresh.get()), stagePacket(image.get()));
    }
}

TEST_F(KsImageSettingsTest, OrientationIsWrittenAndReadByItsRules)
{
    KsRefPtr<KsImage> image = open(rawFile());
    // The pair tells whether the TIFF orientation was written and whether OriginalOrientation was.
    // The expected results show that the namespace decides: the own one writes the former even
    // when the record has none, the linked one only the latter and only when it is set.
    auto write = [&](const char* ns) {
        KsXMP packet;
        KsReadLocker locker(image->lock());
        image->writeSettings(ns, packet, KsSettingsGroups::all(), locker);
        return std::make_pair(packet.hasProperty(kXmpNsTiff, "Orientation"),
                              packet.hasProperty(kXmpNsSvLink, "OriginalOrientation"));
    };
    image->metadataRecord().tiff.Orientation.setState(KsItemBase::NeverSet);
    EXPECT_EQ(write(kXmpNsSvLink), std::make_pair(false, false));
    EXPECT_EQ(write(kXmpNsSv), std::make_pair(true, false));
    image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 1);
    EXPECT_EQ(write(kXmpNsSvLink), std::make_pair(false, true));

    // A packet's orientation replaces one of priority 1, never one the file
    // gave with a higher priority; the view turns with the record.
    KsRefPtr<KsImage> jpeg = open(jpegFile());
    auto& item = jpeg->metadataRecord().tiff.Orientation;
    KsXMP packet;
    packet.setInt(kXmpNsTiff, "Orientation", 3);
    // The state is reset before each set, because an item keeps its value against one of lower
    // priority: without the reset further down, 6 with priority 1 would lose to the earlier
    // priority 2.
    item.setState(KsItemBase::NeverSet);
    item.set(KsMeta_tiff::OrientationEnum(6), 2);
    load(jpeg.get(), kXmpNsSv, packet);
    EXPECT_EQ(int(item.value), 6);
    // The viewport counts quarter turns, so orientation 6 is 1 and orientation 3 is 2. The view
    // follows the value that won, not the one in the packet.
    EXPECT_EQ(jpeg->viewportRaster()->orientation(), 1);
    item.setState(KsItemBase::NeverSet);
    item.set(KsMeta_tiff::OrientationEnum(6), 1);
    load(jpeg.get(), kXmpNsSv, packet);
    EXPECT_EQ(int(item.value), 3);
    EXPECT_EQ(jpeg->viewportRaster()->orientation(), 2);
}

TEST_F(KsImageSettingsTest, LightSourceProfileTravelsWithColourCorrection)
{
    KsRefPtr<KsImage> image = open(rawFile());
    switchOn(image.get(), {"ColorCorrection"});
    giveStudioLight(image.get());
    KsXMP packet;
    {
        KsReadLocker locker(image->lock());
        // Only one group is asked for, so the switch of another stage, such as Sharpening, must be
        // missing altogether and not merely false.
        image->copySettingsToPacket(packet, KsSettingsGroup::ColorCorrection, locker);
    }
    EXPECT_TRUE(boolIn(packet, "ColorCorrection"));
    EXPECT_TRUE(packet.hasProperty(kXmpNsSv, "IllumProfile"));
    EXPECT_TRUE(packet.hasProperty(kXmpNsSv, "WBMode"));
    EXPECT_FALSE(packet.hasProperty(kXmpNsSv, "Sharpening"));
    EXPECT_FALSE(packet.hasProperty(kXmpNsSv, "SensorProfile"));
    EXPECT_TRUE(boolIn(packet, "HaveSettings"));
    EXPECT_TRUE(boolIn(packet, "HaveSettingsForRaw"));
    packet.setInt(kXmpNsSv, "WBMode", 1);

    KsRefPtr<KsImage> fresh = open(rawFile());
    // Created before the load, since it collects only warnings logged during its own life.
    WarningCount warnings;
    load(fresh.get(), kXmpNsSv, packet);
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join('\n').toStdString();
    // Held to the end of the test, because profile and restored below refer to data inside the
    // image.
    KsReadLocker locker(fresh->lock());
    const KsCameraProfile& profile = fresh->cameraProfile(locker);
    const KsIllumProfile* restored = profile.findIllumProfile(100, QStringLiteral("Studio"));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->info().isRestored());
    KsXMP back;
    fresh->writeStageSettings(kXmpNsSv, back, KsSettingsGroup::ColorCorrection, locker);
    int kind = 0;
    QString name;
    EXPECT_TRUE(back.getInt(kXmpNsSv, "WBLightSource", kind));
    EXPECT_TRUE(back.getString(kXmpNsSv, "WBLightSourceName", name));
    EXPECT_EQ(kind, 100);
    EXPECT_EQ(name, QStringLiteral("Studio"));
}

TEST_F(KsImageSettingsTest, DamagedLightSourceProfileIsOneWarning)
{
    // qUncompress reads the unpacked size from the first four bytes, highest first, so this blob
    // claims one byte less than 4 GiB. It has to be refused by that claim, before any memory is
    // set aside for it.
    QByteArray fourGiB = QByteArray::fromHex("ffffffff") + QByteArray(64, 'x');
    // Cut before it is compressed, so unpacking succeeds and the damage is met only when the
    // profile itself is read.
    QByteArray truncated = qCompress(illumBytes().left(illumBytes().size() / 2), 9);
    // Zeros pack tightly: a small blob that would inflate to 2 MiB, more
    // than a light-source profile ever is.
    QByteArray large = qCompress(QByteArray(2 << 20, '\0'), 9);
    struct Case { const char* name; QString text; const char* reason; };
    // The blob that is not zlib declares a modest size of 0x100, or 256 bytes, so it passes the
    // size check and is reported as damaged.
    const Case cases[] = {
        {"not Base64", QStringLiteral("@@ not base64 @@"), "not Base64"},
        {"not zlib", QString::fromLatin1((QByteArray::fromHex("00000100") + "plain bytes, no zlib").toBase64()),
         "damaged"},
        {"declares 4 GiB", QString::fromLatin1(fourGiB.toBase64()), "too large"},
        {"inflates beyond a profile's size", QString::fromLatin1(large.toBase64()), "too large"},
        {"truncated tagged body", QString::fromLatin1(truncated.toBase64()), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsRefPtr<KsImage> image = open(rawFile());
        KsXMP packet;
        packet.setBool(kXmpNsSv, "ColorCorrection", true);
        packet.setBool(kXmpNsSv, "Sharpening", true);
        packet.setString(kXmpNsSv, "IllumProfile", c.text);
        WarningCount warnings;
        load(image.get(), kXmpNsSv, packet);
        // Fatal on purpose: the lines below read the first text, which must exist.
        ASSERT_EQ(warnings.texts.size(), 1);
        EXPECT_TRUE(
            warnings.texts[0].startsWith(QStringLiteral("Unable to restore color profile from saved settings")));
        EXPECT_TRUE(warnings.texts[0].contains(QLatin1String(c.reason))) << warnings.texts[0].toStdString();
        // Sharpening came in the same packet, so the damaged profile must not cost the remaining
        // settings.
        EXPECT_TRUE(stagesOn(image.get()).contains(QStringLiteral("Sharpening")));
    }
}

TEST_F(KsImageSettingsTest, PastingOfTheOtherKindIsRefusedAndBracketed)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    // Starts from a known state, so that the flag checked below can only come from pasting.
    image->setModified(false);
    const QByteArray before = stagePacket(image.get());
    QStringList events;
    QObject::connect(image.get(), &KsImage::beginPaste, [&] { events << QStringLiteral("begin"); });
    QObject::connect(image.get(), &KsImage::finishPaste, [&] { events << QStringLiteral("finish"); });
    KsXMP packet;
    clipboard(packet, true);
    EXPECT_EQ(messageOf([&] { image->pasteSettings(packet); }), QLatin1String(kMismatch));
    // finishPaste must follow even when the paste throws, or a listener would wait for an end that
    // never comes.
    EXPECT_EQ(events, (QStringList{"begin", "finish"}));
    EXPECT_EQ(stagePacket(image.get()), before);
    EXPECT_FALSE(image->isModified());

    // The same packet, now marked as not raw; this paste adds the third and fourth event.
    clipboard(packet, false);
    image->pasteSettings(packet);
    EXPECT_EQ(events.size(), 4);
    EXPECT_TRUE(stagesOn(image.get()).contains(QStringLiteral("Sharpening")));
    EXPECT_TRUE(image->isModified());
}

TEST_F(KsImageSettingsTest, PasteToFilesStoresWhereTheFileKindSays)
{
    const QString cr2 = cr2File(QStringLiteral("IMG_1.CR2"));
    const QByteArray cr2Bytes = readAll(cr2);
    KsXMP raw;
    clipboard(raw, true);
    KsImage::pasteSettingsToFile(raw, cr2, 0);
    EXPECT_EQ(readAll(cr2), cr2Bytes);
    KsXMP sidecar;
    sidecar.readFile(QFileInfo(cr2).path() + QStringLiteral("/IMG_1.xmp"));
    EXPECT_TRUE(boolIn(sidecar, "HavePastedSettings"));
    EXPECT_TRUE(boolIn(sidecar, "Sharpening"));

    // A JPEG's settings go into the file, where other programs read them.
    const QString jpeg = jpegFile();
    KsXMP plain;
    clipboard(plain, false);
    KsImage::pasteSettingsToFile(plain, jpeg, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(jpeg).path() + QStringLiteral("/photo.xmp")));
    // A separate program reads the file, so the result does not depend on the XMP code under test.
    // The option -s3 prints the bare value, and trimming takes off the line end.
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"),
                   {QStringLiteral("-s3"), QStringLiteral("-XMP-sv:SharpenStrength"), jpeg});
    // Also false when the program cannot be started, so a machine without it fails the test and
    // does not pass quietly.
    if (exiftool.waitForFinished(20000))
        EXPECT_EQ(exiftool.readAllStandardOutput().trimmed(), QByteArray("42"));
    else
        ADD_FAILURE() << "exiftool did not run";
    EXPECT_FALSE(QImage(jpeg).isNull());

    // The other kind is refused before anything is written.
    const QByteArray jpegBytes = readAll(jpeg);
    EXPECT_EQ(messageOf([&] { KsImage::pasteSettingsToFile(raw, jpeg, 0); }), QLatin1String(kMismatch));
    EXPECT_EQ(readAll(jpeg), jpegBytes);
}

TEST_F(KsImageSettingsTest, DngSettingsFollowTheSidecarPreference)
{
    const QString dng = rawFile();
    const QString sidecarPath = QFileInfo(dng).path() + QStringLiteral("/shot.xmp");
    const std::vector<uint16_t> planes = decodedRaw(dng);
    // Guards the comparison at the end, where two failed decodes would otherwise look equal.
    ASSERT_FALSE(planes.empty());
    KsXMP packet;
    clipboard(packet, true);

    ksSetDngSidecars(true);
    const QByteArray bytes = readAll(dng);
    KsImage::pasteSettingsToFile(packet, dng, 0);
    EXPECT_EQ(readAll(dng), bytes);
    KsXMP sidecar;
    sidecar.readFile(sidecarPath);
    EXPECT_TRUE(boolIn(sidecar, "HavePastedSettings"));
    // Removed so that the second paste starts without a sidecar and the check after it can tell
    // whether one was made.
    QFile::remove(sidecarPath);

    ksSetDngSidecars(false);
    KsImage::pasteSettingsToFile(packet, dng, 0);
    EXPECT_FALSE(QFileInfo::exists(sidecarPath));
    KsXMP embedded;
    readXmpFromFile(embedded, dng);
    EXPECT_TRUE(boolIn(embedded, "HavePastedSettings"));
    EXPECT_TRUE(boolIn(embedded, "Sharpening"));
    // Embedding changes the bytes of the file, so the decoded raw values are compared to show that
    // the picture data is intact.
    EXPECT_EQ(decodedRaw(dng), planes);
}

TEST_F(KsImageSettingsTest, PasteStartsFromTheDefaultPresetAndKeepsTheShadowInStep)
{
    // The clipboard carries Sharpening only, so Vignetting can reach the sidecar only through this
    // preset.
    addBuiltinPreset(ksRawPresetKind, QStringLiteral("Portrait"), {"Vignetting"});
    const QString cr2 = cr2File(QStringLiteral("IMG_2.CR2"));
    const QString shadow = shadowXmpPath(cr2);
    // QFile creates no folders, so the one for the shadow file has to be made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shadow).path()));
    {
        QFile file(shadow);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    }
    KsXMP packet;
    clipboard(packet, true);
    KsImage::pasteSettingsToFile(packet, cr2, 0);
    KsXMP sidecar;
    sidecar.readFile(QFileInfo(cr2).path() + QStringLiteral("/IMG_2.xmp"));
    EXPECT_TRUE(boolIn(sidecar, "Vignetting"));
    EXPECT_TRUE(boolIn(sidecar, "Sharpening"));
    // Shadow files are off here, and one left behind would hold settings older than the sidecar's.
    EXPECT_FALSE(QFileInfo::exists(shadow));

    // With shadow files on, an existing shadow file receives the paste.
    ksSetShadowXmp(true);
    {
        // The paste above removed the shadow file, so it is written anew. The block closes it
        // before the next paste reads it.
        QFile file(shadow);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    }
    KsImage::pasteSettingsToFile(packet, cr2, 0);
    KsXMP kept;
    kept.readFile(shadow);
    EXPECT_TRUE(boolIn(kept, "HavePastedSettings"));
}

TEST_F(KsImageSettingsTest, FailedWriteLeavesTheFileWhole)
{
    // A folder where the sidecar would go cannot be replaced by a file.
    const QString cr2 = cr2File(QStringLiteral("IMG_3.CR2"));
    // The inner folder makes sure that the sidecar's place cannot be cleared by removing an empty
    // folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cr2).path() + QStringLiteral("/IMG_3.xmp/inside")));
    const QByteArray bytes = readAll(cr2);
    KsXMP packet;
    clipboard(packet, true);
    EXPECT_THROW(KsImage::pasteSettingsToFile(packet, cr2, 0), KsEx);
    EXPECT_EQ(readAll(cr2), bytes);
}

TEST_F(KsImageSettingsTest, ReadOnlyFolderKeepsTheJpegAsItWas)
{
    // The super-user writes anyway, so the case needs an ordinary user.
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop the super-user";
    // A folder of its own, since its permissions are changed and the fixture's files must stay
    // usable.
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("locked.jpg"));
    ASSERT_TRUE(QFile::copy(jpegFile(), jpeg));
    const QByteArray jpegBytes = readAll(jpeg);
    // Without write permission on the folder no file can be created or renamed in it, while the
    // JPEG keeps its own permissions.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    KsXMP plain;
    clipboard(plain, false);
    EXPECT_THROW(KsImage::pasteSettingsToFile(plain, jpeg, 0), KsEx);
    // Must come before dir goes out of scope, as the temporary folder could not be deleted while
    // read-only. The check above does not leave the test when it fails, so this line is still
    // reached.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readAll(jpeg), jpegBytes);
}

TEST_F(KsImageSettingsTest, PastedMetadataTurnsTheViewOnlyWithAnOrientation)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    // Makes a preview, so the checks below can tell whether pasting keeps it or drops it.
    image->updateThumbnail();
    int changes = 0;
    QObject::connect(image.get(), &KsImage::contentsChanged, [&] { ++changes; });
    KsXMP packet;
    packet.setString(kXmpNsXmp, "Label", QStringLiteral("Red"));
    {
        KsWriteLocker locker(image->lock());
        image->pasteMetadata(packet, locker);
    }
    EXPECT_EQ(image->metadataRecord().xmpBasic.Label.valueOr(QString()), QStringLiteral("Red"));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(image->preview().isNull());

    // A high priority does not protect the orientation here: pasteMetadata replaces it with the
    // packet's, whereas loadSettings leaves a higher priority in place.
    image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(1), 5);
    packet.setInt(kXmpNsTiff, "Orientation", 8);
    {
        KsWriteLocker locker(image->lock());
        image->pasteMetadata(packet, locker);
    }
    EXPECT_EQ(int(image->metadataRecord().tiff.Orientation.value), 8);
    // Orientation 8 is three quarter turns.
    EXPECT_EQ(image->viewportRaster()->orientation(), 3);
    EXPECT_EQ(changes, 1);
    // The preview showed the picture before the turn, so it is discarded.
    EXPECT_TRUE(image->preview().isNull());
}
