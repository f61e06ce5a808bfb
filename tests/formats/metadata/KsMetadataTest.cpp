/*
 * Tests KsMetadata as a plain record: items are set by hand or read from an XMP packet, and the
 * derived answers are checked, with no image decoded. It covers the choice of colour profile,
 * focus distance and size, what clear and assign keep, the exchange with XMP packets, and the
 * search for a file's metadata path. The second argument of set is a priority that the item
 * remembers. Tests that change the process-wide DNG setting have to reset it themselves, as there
 * is no fixture.
 */
#include "formats/metadata/KsMetadata.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXmpToolkit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Exif = KsMeta_exif;

// Serialises a profile to the bytes an image would embed. The QByteArray constructor copies them,
// which is needed because the stream's buffer ends with this function.
QByteArray iccBytes(const KsColorProfileRef& profile)
{
    KsMemoryStream stream;
    profile->saveToMemory(stream);
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

// Embedded and Fallback are no built-in profiles; they stand for the image's own ICC data and for
// the profile passed in by the caller.
enum Expect { Embedded, SRGB, AdobeRGB, WideGamut, Fallback, Null };

// Gives the shared instance so that tests can compare by address. The default branch returns
// nullptr for Embedded and Fallback, so these must be handled before calling it, and the preview
// column of the table may not use them.
KsColorProfile* builtin(Expect e)
{
    switch (e) {
    case SRGB: return KsColorProfile::sRGB().get();
    case AdobeRGB: return KsColorProfile::adobeRGB().get();
    case WideGamut: return KsColorProfile::wideGamutRGB().get();
    case Null: return KsColorProfile::nullProfile().get();
    default: return nullptr;
    }
}

struct ProfileCase
{
    const char* what;
    const char* icc; // "srgb", "broken" or none
    int colorSpace;  // -1 unset
    const char* index;
    Expect main;
    Expect preview;
};

// The two columns can differ for one record. With ColorSpace 2 and index "R98" the main profile
// follows ColorSpace to Adobe RGB while the preview follows the index to sRGB. Where nothing
// decides, the main profile is the caller's fallback and the preview is sRGB.
const ProfileCase kProfileCases[] = {
    {"embedded wins over ColorSpace", "srgb", 2, nullptr, Embedded, AdobeRGB},
    {"damaged ICC falls back", "broken", 2, nullptr, AdobeRGB, AdobeRGB},
    {"R03 after an unknown space", nullptr, 65535, "R03", AdobeRGB, AdobeRGB},
    {"unknown space, no index", nullptr, 65535, nullptr, Fallback, SRGB},
    {"THM, space unset", nullptr, -1, "THM", Fallback, SRGB},
    {"THM with Adobe RGB", nullptr, 2, "THM", AdobeRGB, AdobeRGB},
    {"R98 beats ColorSpace for previews", nullptr, 2, "R98", AdobeRGB, SRGB},
    {"ColorSpace sRGB", nullptr, 1, nullptr, SRGB, SRGB},
    {"wide gamut previews", nullptr, 65533, nullptr, Fallback, WideGamut},
    {"uncalibrated previews", nullptr, 65534, nullptr, Fallback, SRGB},
    {"nothing at all", nullptr, -1, nullptr, Fallback, SRGB},
};

TEST(KsMetadata, ColorProfileCases)
{
    // No row expects ProPhoto by name, so getting this very object back can only mean that the
    // fallback was used.
    const KsColorProfileRef fallback = KsColorProfile::proPhotoRGB();
    for (const ProfileCase& c : kProfileCases) {
        SCOPED_TRACE(c.what);
        KsMetadata m;
        if (c.icc)
            m.setIccProfileData(QByteArray(c.icc) == "srgb" ? iccBytes(KsColorProfile::sRGB())
                                                            : QByteArray("acspgarbage-garbage"));
        if (c.colorSpace >= 0)
            m.exif.ColorSpace.set(Exif::ColorSpaceEnum(c.colorSpace), 1);
        if (c.index)
            m.exif.InteroperabilityIndex.set(c.index, 1);

        const KsColorProfileRef main = m.colorProfile(fallback);
        // The embedded data are the bytes of sRGB, yet the result must be a profile of its own
        // built from them, not the shared sRGB instance.
        if (c.main == Embedded) {
            ASSERT_TRUE(main->isValid());
            EXPECT_NE(main.get(), KsColorProfile::sRGB().get());
            EXPECT_NE(main.get(), KsColorProfile::adobeRGB().get());
        } else if (c.main == Fallback) {
            EXPECT_EQ(main.get(), fallback.get());
        } else {
            EXPECT_EQ(main.get(), builtin(c.main));
        }
        EXPECT_EQ(m.previewColorProfile().get(), builtin(c.preview));
    }
}

TEST(KsMetadata, ProfileCachesHoldUntilCleared)
{
    KsMetadata m;
    m.exif.ColorSpace.set(Exif::ColorSpaceEnum(1), 1);
    EXPECT_EQ(m.colorProfile(KsColorProfile::nullProfile()).get(), KsColorProfile::sRGB().get());
    // The first answer is cached, so changing ColorSpace from 1 to 2 has no effect until clear()
    // is called below.
    m.exif.ColorSpace.set(Exif::ColorSpaceEnum(2), 1);
    EXPECT_EQ(m.colorProfile(KsColorProfile::nullProfile()).get(), KsColorProfile::sRGB().get());

    // An invalid fallback is not a cache: the next call looks again.
    KsMetadata n;
    EXPECT_FALSE(n.colorProfile(KsColorProfile::nullProfile())->isValid());
    n.exif.InteroperabilityIndex.set("R03", 1);
    EXPECT_EQ(n.colorProfile(KsColorProfile::nullProfile()).get(), KsColorProfile::adobeRGB().get());

    m.clear();
    // clear() also unset ColorSpace, so it must be set again. Without the value the invalid
    // fallback would come back instead of Adobe RGB.
    m.exif.ColorSpace.set(Exif::ColorSpaceEnum(2), 1);
    EXPECT_EQ(m.colorProfile(KsColorProfile::nullProfile()).get(), KsColorProfile::adobeRGB().get());
}

TEST(KsMetadata, FocusDistance)
{
    struct Case
    {
        float approximate, user, subject, focal; // < 0: unset
        float metres;
    } cases[] = {
        {-1, -1, -1, -1, 3},   {-1, -1, -1, 8, 1},    {-1, -1, -1, 24, 1}, {-1, -1, -1, 200, 12},
        {-1, -1, -1, 50, 3},   {-1, -1, 4.5f, 200, 4.5f}, {-1, 2.0f, 4.5f, 200, 2.0f},
        {0.7f, 2.0f, 4.5f, 200, 0.7f},
    };
    for (const Case& c : cases) {
        KsMetadata m;
        if (c.approximate >= 0) m.aux.ApproximateFocusDistance.set(c.approximate, 1);
        if (c.user >= 0) m.aux.UserFocusDistanceEstimate.set(c.user, 1);
        if (c.subject >= 0) m.exif.SubjectDistance.set(c.subject, 1);
        if (c.focal >= 0) m.exif.FocalLength.set(c.focal, 1);
        EXPECT_FLOAT_EQ(m.focusDistance(), c.metres) << c.focal;
    }
}

TEST(KsMetadata, OrientedSize)
{
    KsMetadata m;
    // Starts at -1 to prove that both are written, as 0, when the record has no size.
    int w = -1, h = -1;
    m.orientedSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    m.tiff.ImageWidth.set(6000, 1);
    m.tiff.ImageLength.set(4000, 1);
    // Orientations 5 to 8 include a quarter turn and swap the sides, so 6000 x 4000 becomes 4000 x
    // 6000; 1 to 4 leave them as they are.
    for (int o = 1; o <= 8; ++o) {
        m.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(o), 1);
        m.orientedSize(w, h);
        EXPECT_EQ(w, o >= 5 ? 4000 : 6000) << o;
        EXPECT_EQ(h, o >= 5 ? 6000 : 4000) << o;
    }
}

// Returns an object made with new. The callers here pass it straight to addIfd and don't delete
// it.
KsMeta_tiff* namedIfd(const char* name)
{
    auto* ifd = new KsMeta_tiff();
    ifd->DirectoryName.set(name, 1);
    return ifd;
}

TEST(KsMetadata, ClearAndAssignKeepWhatTheyShould)
{
    KsMetadata source;
    source.addError("While parsing directory 'IFD1': bad count");
    source.addIfd(namedIfd("IFD0"));
    source.addIfd(namedIfd("FujiPreview"));
    source.exif.FocalLength.set(35, 2);
    source.tiff.Make.set("Canon", 1);
    source.output.formatKey = "CR2";
    source.output.path = "/photos/IMG_1.CR2";
    source.xmp().setString(kXmpNsSv, "Setting", "on");
    source.setIccProfileData("icc");
    source.setXmpPackets("main", "ext", "guid");
    KsJpegSegment segment;
    segment.marker = 0xE1;
    segment.data = "Exif";
    source.setExifSegment(segment);
    KsMatrix matrix = KsMatrix::identity(3, 3);
    // Makes the matrix differ from identity, so the check after clear() can tell the kept matrix
    // from a fresh one.
    matrix(0, 0) = 2.0f;
    source.setColorMatrix(matrix);
    const QDateTime date(QDate(2021, 5, 4), QTime(10, 0));
    source.setFileDate(date);

    // Directory names match whole and by case: neither "IFD0.0" nor "ifd0" finds "IFD0".
    EXPECT_EQ(source.findIfd("FujiPreview"), source.ifds().at(1));
    EXPECT_EQ(source.findIfd("IFD0.0"), nullptr);
    EXPECT_EQ(source.findIfd("ifd0"), nullptr);

    KsMetadata copy;
    copy.addError("earlier");
    copy.addIfd(namedIfd("IFD0"));
    // assign copies items with their priorities, output data, ICC data, the Exif segment and the
    // file date. The target keeps its own errors and doesn't get the source's. Directories, XMP
    // packets and the colour matrix aren't taken over, and the target's earlier directory is
    // dropped.
    copy.assign(source);
    EXPECT_EQ(copy.errors(), QStringList({"earlier"}));
    EXPECT_TRUE(copy.ifds().isEmpty());
    EXPECT_TRUE(copy.xmpPacket().isEmpty());
    EXPECT_FALSE(copy.hasColorMatrix());
    EXPECT_EQ(copy.exif.FocalLength.valueOr(0), 35.0f);
    EXPECT_EQ(copy.exif.FocalLength.priority(), 2);
    EXPECT_EQ(copy.output.path, source.output.path);
    EXPECT_EQ(copy.iccProfileData(), QByteArray("icc"));
    EXPECT_EQ(copy.exifSegment().data, QByteArray("Exif"));
    EXPECT_EQ(copy.fileDate(), date);
    // Make was set before the source had a file date, yet the copied item carries that date.
    EXPECT_EQ(copy.tiff.Make.stamp(), date);
    // The XMP is a copy, not a share.
    copy.xmp().setString(kXmpNsSv, "Setting", "off");
    QString value;
    source.xmp().getString(kXmpNsSv, "Setting", value);
    EXPECT_EQ(value, "on");

    // clear empties values, directories, segment, XMP and output data, but errors, item
    // priorities, the colour matrix and the file date survive it.
    source.clear();
    EXPECT_EQ(source.errors().size(), 1);
    EXPECT_TRUE(source.ifds().isEmpty());
    EXPECT_FALSE(source.exif.FocalLength.isSet());
    EXPECT_EQ(source.exif.FocalLength.priority(), 2);
    EXPECT_TRUE(source.output.formatKey.isEmpty());
    EXPECT_FALSE(source.exifSegment().hasData());
    EXPECT_FALSE(source.xmp().hasNamespace(kXmpNsSv));
    EXPECT_TRUE(source.hasColorMatrix());
    EXPECT_EQ(source.colorMatrix()(0, 0), 2.0f);
    EXPECT_EQ(source.fileDate(), date);
}

TEST(KsMetadata, IntegerFlashBecomesTheStructure)
{
    KsMetadata m;
    // 0x19 is binary 0011001 in the EXIF flash layout: bit 0 says fired, bits 1 and 2 give return
    // status 0, bits 3 and 4 give mode 3, and the function and red-eye bits are 0.
    m.xmp().setInt(kXmpNsExif, "Flash", 0x19);
    m.readFromXmp(m.xmp());
    ASSERT_TRUE(m.exif.Flash.isSet());
    const Exif::FlashInfo f = m.exif.Flash.value;
    EXPECT_TRUE(f.fired);
    EXPECT_EQ(f.returnStatus, 0);
    EXPECT_EQ(f.mode, 3);
    EXPECT_FALSE(f.function);
    EXPECT_FALSE(f.redEyeMode);
    int plain = 0;
    // The packet itself is converted too: the plain integer is gone and the fields Mode and Fired
    // stand in its place.
    EXPECT_FALSE(m.xmp().getInt(kXmpNsExif, "Flash", plain));
    int mode = 0;
    bool fired = false;
    EXPECT_TRUE(m.xmp().getIntField(kXmpNsExif, "Flash", "Mode", mode));
    EXPECT_TRUE(m.xmp().getBoolField(kXmpNsExif, "Flash", "Fired", fired));
    EXPECT_EQ(mode, 3);
    EXPECT_TRUE(fired);

    // The structured form is left alone.
    const QByteArray before = m.xmp().serialize(false);
    m.decodeFlash();
    EXPECT_EQ(m.xmp().serialize(false), before);
}

TEST(KsMetadata, WriteToXmpByFilter)
{
    struct Case
    {
        // Each level adds to the one below: 0 writes the resolution items, 1 adds rights, 2 adds
        // descriptive items such as Make, and 3 adds technical ones such as FocalLength. Foreign
        // properties already in the target survive at 3 alone.
        int filter;
        bool keepsOther, rights, descriptive, technical;
    } cases[] = {{0, false, false, false, false},
                 {1, false, true, false, false},
                 {2, false, true, true, false},
                 {3, true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        KsMetadata m;
        m.output.metadataFilter = c.filter;
        m.tiff.ResolutionUnit.set(KsMeta_tiff::ResolutionEnum(2), 1);
        m.tiff.XResolution.set(300, 1);
        m.tiff.YResolution.set(300, 1);
        m.tiff.Make.set("Nikon", 1);
        m.xmpRights.Marked.set(true, 1);
        m.exif.FocalLength.set(85, 1);
        KsXMP target;
        target.setString(kXmpNsSv, "Other", "kept only at 3");
        m.writeToXmp(target);
        EXPECT_TRUE(target.hasProperty(kXmpNsTiff, "XResolution"));
        EXPECT_TRUE(target.hasProperty(kXmpNsTiff, "ResolutionUnit"));
        // The item was left unset here, so nothing may be written for it. The record below sets it
        // and shows that it passes even filter 0.
        EXPECT_FALSE(target.hasProperty(kXmpNsXmp, "CreatorTool"));
        EXPECT_EQ(target.hasProperty(kXmpNsSv, "Other"), c.keepsOther);
        EXPECT_EQ(target.hasProperty(kXmpNsXmpRights, "Marked"), c.rights);
        EXPECT_EQ(target.hasProperty(kXmpNsTiff, "Make"), c.descriptive);
        EXPECT_EQ(target.hasProperty(kXmpNsExif, "FocalLength"), c.technical);
    }

    KsMetadata m;
    m.output.metadataFilter = 0;
    m.xmpBasic.CreatorTool.set("Sorvane 1.0", 1);
    KsXMP target;
    m.writeToXmp(target);
    QString tool;
    EXPECT_TRUE(target.getString(kXmpNsXmp, "CreatorTool", tool));
    EXPECT_EQ(tool, "Sorvane 1.0");
}

TEST(KsMetadata, OwnSettingsAndOriginalFile)
{
    // In a raw file OriginalRawFile counts as an own setting and is not followed as a link to
    // another file.
    KsMetadata raw;
    raw.output.formatKey = "NEF";
    EXPECT_FALSE(raw.hasOwnSettings());
    raw.xmp().setString(kXmpNsSv, "OriginalRawFile", "/x.nef");
    EXPECT_TRUE(raw.hasOwnSettings());
    QString path;
    EXPECT_FALSE(raw.originalFile(path));
    EXPECT_FALSE(raw.settingsFingerprint().isEmpty());

    KsMetadata rendered;
    rendered.output.formatKey = "TIFF";
    rendered.xmp().setInt(kXmpNsSv, "Exposure", 3);
    EXPECT_TRUE(rendered.hasOwnSettings());
    rendered.xmp().setString(kXmpNsSv, "OriginalRawFile", "/own.nef");
    // In a rendered file the same property says that the settings belong to another file, so the
    // Exposure setting no longer counts as its own and originalFile gives the path.
    EXPECT_FALSE(rendered.hasOwnSettings());
    EXPECT_TRUE(rendered.originalFile(path));
    EXPECT_EQ(path, "/own.nef");
    // The properties are added from weakest to strongest, and each one overrides those before it:
    // OriginalRawFile in the Sv namespace, then OriginalFile and finally OriginalRawFile in the
    // SvLink namespace.
    rendered.xmp().setString(kXmpNsSvLink, "OriginalFile", "/linked.tif");
    EXPECT_TRUE(rendered.originalFile(path));
    EXPECT_EQ(path, "/linked.tif");
    rendered.xmp().setString(kXmpNsSvLink, "OriginalRawFile", "/linked.nef");
    EXPECT_TRUE(rendered.originalFile(path));
    EXPECT_EQ(path, "/linked.nef");

    KsMetadata converted;
    converted.output.formatKey = "JPEG";
    // RGGBConverter makes a rendered file count as having neither own settings nor an original.
    converted.xmp().setBool(kXmpNsSv, "RGGBConverter", true);
    EXPECT_FALSE(converted.hasOwnSettings());
    EXPECT_FALSE(converted.originalFile(path));
}

TEST(KsMetadata, IptcCopiesTrustedOnlyWhileTheDigestMatches)
{
    struct Case
    {
        const char* stored;
        const char* actual;
        // Without a stored digest there is nothing to compare and the city is read. Once one is
        // stored, a different or absent actual digest makes readFromXmp skip it.
        bool read;
    } cases[] = {{nullptr, nullptr, true}, {"AB12", "AB12", true}, {"AB12", "CD34", false}, {"AB12", nullptr, false}};
    for (const Case& c : cases) {
        KsMetadata m;
        if (c.stored) m.photoshop.StoredIPTCDigest.set(c.stored, 1);
        if (c.actual) m.photoshop.ActualIPTCDigest.set(c.actual, 1);
        m.xmp().setString(kXmpNsPhotoshop, "City", "Lyon");
        m.readFromXmp(m.xmp());
        EXPECT_EQ(m.photoshop.City.isSet(), c.read) << (c.stored ? c.stored : "-") << (c.actual ? c.actual : "-");
    }
}

TEST(KsMetadata, BrowserFields)
{
    KsMetadata m;
    KsXMP x;
    // The second argument is a set of flags: 2 is the rating, 4 the label and 8 the orientation.
    // Requested fields are written even when unset, with rating 0 and orientation 1; the label
    // wasn't requested and stays out.
    m.writeBrowserFields(x, 2 | 8);
    double rating = -1;
    int orientation = 0;
    EXPECT_TRUE(x.getFloat(kXmpNsXmp, "Rating", rating));
    EXPECT_EQ(rating, 0);
    EXPECT_TRUE(x.getInt(kXmpNsTiff, "Orientation", orientation));
    EXPECT_EQ(orientation, 1);
    EXPECT_FALSE(x.hasProperty(kXmpNsXmp, "Label"));

    x.setInt(kXmpNsTiff, "Orientation", 6);
    x.setString(kXmpNsXmp, "Label", "Red");
    x.setFloat(kXmpNsXmp, "Rating", 3);
    m.readBrowserFields(x);
    EXPECT_EQ(int(m.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))), 6);
    EXPECT_EQ(m.xmpBasic.Label.valueOr(""), "Red");
    // Values from the browser are stored at priority 1.
    EXPECT_EQ(m.xmpBasic.Rating.priority(), 1);
    KsXMP label;
    m.writeBrowserFields(label, 4);
    QString text;
    EXPECT_TRUE(label.getString(kXmpNsXmp, "Label", text));
    EXPECT_EQ(text, "Red");
    EXPECT_FALSE(label.hasProperty(kXmpNsXmp, "Rating"));
}

TEST(KsMetadata, RawAndDngByFormatKey)
{
    KsMetadata m;
    // The key is compared without regard to case, as "dng" shows. It must match as a whole:
    // "PS:TIFF" isn't raw, and "DNGX" isn't DNG.
    for (const char* key : {"CR2", "NEF", "dng", "QCOM"}) {
        m.output.formatKey = key;
        EXPECT_TRUE(m.isRaw()) << key;
    }
    for (const char* key : {"JPEG", "TIFF", "XMP", "", "PS:TIFF"}) {
        m.output.formatKey = key;
        EXPECT_FALSE(m.isRaw()) << key;
    }
    m.output.formatKey = "dNg";
    EXPECT_TRUE(m.isDng());
    EXPECT_FALSE(isDngFormat("DNGX"));
}

// Creates an empty file, which is enough because metadataPathFor is tested on names alone. The
// ASSERT leaves this helper, not the calling test.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(KsMetadata, MetadataPathFor)
{
    QTemporaryDir dir;
    const QString nef = dir.filePath("DSC_1.nef");
    const QString dng = dir.filePath("IMG_2.dng");
    const QString jpg = dir.filePath("IMG_3.jpg");
    touch(nef);
    touch(dng);
    touch(jpg);
    // A raw file without a sidecar gives an empty path, whereas the DNG and the JPEG below give
    // their own path.
    EXPECT_TRUE(metadataPathFor(nef).isEmpty());
    touch(dir.filePath("DSC_1.XMP"));
    EXPECT_EQ(metadataPathFor(nef), dir.filePath("DSC_1.XMP"));
    // With both spellings present the lower-case one is preferred. They are two files only where
    // the file system tells case apart.
    touch(dir.filePath("DSC_1.xmp"));
    EXPECT_EQ(metadataPathFor(nef), dir.filePath("DSC_1.xmp"));
    touch(dir.filePath("IMG_2.xmp"));
    touch(dir.filePath("IMG_3.xmp"));
    EXPECT_EQ(metadataPathFor(dng), dng);
    EXPECT_EQ(metadataPathFor(jpg), jpg);
    // The same DNG now leads to its sidecar. The setting is process-wide and must be reset before
    // the test ends.
    ksSetDngSidecars(true);
    EXPECT_EQ(metadataPathFor(dng), dir.filePath("IMG_2.xmp"));
    ksSetDngSidecars(false);
}

} // namespace

// Tagging sends only the "Prefs" text, whose rating and colour-class fields
// are placeholders; pasting it into an open image's record must keep the
// image's own rating and label.
TEST(KsMetadata, PastedTagKeepsTheRatingAndLabel)
{
    KsMetadata open;
    open.xmpBasic.Rating.set(3.0f, 2);
    open.xmpBasic.Label.set(QStringLiteral("Red"), 2);

    KsMetadata tag;
    tag.xmpBasic.Tagged.set(true, 1);
    KsXMP packet;
    // Flag 1 writes the "Prefs" text and nothing for rating or label, so updateFromXmp finds no
    // separate properties to confirm the placeholders.
    tag.writeBrowserFields(packet, 1);
    ASSERT_TRUE(packet.hasProperty(kXmpNsPhotoMechanic, "Prefs"));
    open.updateFromXmp(packet);
    EXPECT_TRUE(open.xmpBasic.Tagged.valueOr(false));
    EXPECT_EQ(open.xmpBasic.Rating.valueOr(0.0f), 3.0f);
    EXPECT_EQ(open.xmpBasic.Label.valueOr(QString()), QStringLiteral("Red"));

    KsMetadata rated;
    rated.xmpBasic.Rating.set(5.0f, 1);
    rated.xmpBasic.Label.set(QStringLiteral("Winner"), 1);
    KsXMP both;
    // With flags 2 and 4 the packet also holds real rating and label properties. These replace 3
    // and "Red", although the open record had set them at priority 2.
    rated.writeBrowserFields(both, 1 | 2 | 4);
    open.updateFromXmp(both);
    EXPECT_EQ(open.xmpBasic.Rating.valueOr(0.0f), 5.0f);
    EXPECT_EQ(open.xmpBasic.Label.valueOr(QString()), QStringLiteral("Winner"));
}
