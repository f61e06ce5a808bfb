/*
 * Treats the schemas of one image as a group: it clears, copies and stamps them together, moves
 * them to and from XMP, and answers questions that need several of them, such as the colour
 * profile or the focus distance. When a record is loaded, a parsed packet becomes m_xmp and passes
 * through readFromXmp() into the schemas; writeToXmp() goes the other way, cut down by the output
 * filter. The two profile queries cache their answers in the record, and clear() resets those
 * caches.
 */
#include "formats/metadata/KsMetadata.h"

#include "core/KsPathUtils.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXmpToolkit.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

std::atomic<bool> g_dngSidecars{false};

// The EXIF ColorSpace codes the profile choices name.
const int kColorSpaceSRGB = 1;
const int kColorSpaceAdobeRGB = 2;
const int kColorSpaceWideGamut = 0xFFFD;

} // namespace

KsMetadata::KsMetadata()
    : m_profile(KsColorProfile::nullProfile()),
      m_previewProfile(KsColorProfile::nullProfile()),
      m_colorMatrix(KsMatrix::identity(3, 3))
{
}

KsMetadata::~KsMetadata()
{
    deleteIfds();
}

QList<KsMetaBase*> KsMetadata::schemas()
{
    // assign() pairs the lists of two records by position, so the order must not depend on the
    // state of the record.
    return {&aux, &dc, &exif, &gps, &iptcCore, &photoshop, &tiff, &xmpBasic, &xmpRights};
}

void KsMetadata::clear()
{
    for (KsMetaBase* schema : schemas())
        schema->markAllNeverSet();
    m_xmp.clear();
    output = KsOutputSettings();
    m_iccProfile.clear();
    m_profile = KsColorProfile::nullProfile();
    m_previewProfile = KsColorProfile::nullProfile();
    m_exifSegment = KsJpegSegment();
    m_makernote = KsMakernote();
    m_xmpPacket.clear();
    m_xmpExtendedPacket.clear();
    m_xmpExtendedGuid.clear();
    deleteIfds();
}

void KsMetadata::assign(const KsMetadata& other)
{
    // Without this test the clear() below would wipe the source before it is copied.
    if (&other == this)
        return;
    // Deletes this record's directories too. Those of the other are not taken over: both records
    // would own the same pointers and delete them twice.
    clear();
    const QList<KsMetaBase*> mine = schemas();
    const QList<KsMetaBase*> theirs = const_cast<KsMetadata&>(other).schemas();
    for (int i = 0; i < mine.size(); ++i)
        mine.at(i)->assign(*theirs.at(i));
    output = other.output;
    m_xmp.assign(other.m_xmp);
    m_iccProfile = other.m_iccProfile;
    m_profile = other.m_profile;
    m_previewProfile = other.m_previewProfile;
    m_exifSegment = other.m_exifSegment;
    m_makernote = other.m_makernote;
    m_fileDate = other.m_fileDate;
}

KsMeta_tiff* KsMetadata::findIfd(const QString& name) const
{
    for (KsMeta_tiff* ifd : m_ifds) {
        if (ifd->DirectoryName.valueOr(QString()) == name)
            return ifd;
    }
    return nullptr;
}

void KsMetadata::deleteIfds()
{
    qDeleteAll(m_ifds);
    m_ifds.clear();
}

void KsMetadata::setXmpPackets(const QByteArray& main, const QByteArray& extended, const QByteArray& guid)
{
    m_xmpPacket = main;
    m_xmpExtendedPacket = extended;
    m_xmpExtendedGuid = guid;
}

void KsMetadata::setColorMatrix(const KsMatrix& matrix)
{
    m_colorMatrix = matrix;
    // The matrix starts as the identity, so only this flag tells a stated matrix from the initial
    // one.
    m_hasColorMatrix = true;
}

void KsMetadata::setColorMatrix2(const KsMatrix& matrix)
{
    m_colorMatrix2 = matrix;
    m_hasColorMatrix2 = true;
}

void KsMetadata::setCalibrationIlluminants(int first, int second)
{
    m_calibrationIlluminant1 = first;
    m_calibrationIlluminant2 = second;
}

void KsMetadata::setFileDate(const QDateTime& date)
{
    m_fileDate = date;
    for (KsMetaBase* schema : schemas())
        schema->setStamp(date);
}

void KsMetadata::resetPriorities()
{
    for (KsMetaBase* schema : schemas())
        schema->resetPriorities();
}

void KsMetadata::shiftOffsets(int delta)
{
    tiff.shiftOffsets(delta);
    for (KsMeta_tiff* ifd : m_ifds)
        ifd->shiftOffsets(delta);
}

bool KsMetadata::isRaw() const
{
    return isRawFormat(output.formatKey);
}

bool KsMetadata::isDng() const
{
    return isDngFormat(output.formatKey);
}

bool isDngFormat(const QString& key)
{
    return key.compare(QLatin1String("DNG"), Qt::CaseInsensitive) == 0;
}

KsColorProfileRef KsMetadata::colorProfile(const KsColorProfileRef& fallback)
{
    // A valid cached profile wins whatever fallback is passed, so the ICC bytes and EXIF items
    // have to be in place before the first call.
    if (m_profile && m_profile->isValid())
        return m_profile;
    KsColorProfileRef profile(new KsColorProfile());
    if (!m_iccProfile.isEmpty()) {
        try {
            profile->loadFromMemory(m_iccProfile.constData(), unsigned(m_iccProfile.size()));
        } catch (...) {
            // A damaged embedded profile: fall back below.
            profile = new KsColorProfile();
        }
    }
    if (!profile->isValid()) {
        const int space = exif.ColorSpace.isSet() ? int(exif.ColorSpace.value) : 0;
        if (space == kColorSpaceSRGB)
            profile = KsColorProfile::sRGB();
        else if (space == kColorSpaceAdobeRGB)
            profile = KsColorProfile::adobeRGB();
    }
    if (!profile->isValid()) {
        const QString index = exif.InteroperabilityIndex.valueOr(QString());
        if (index == QLatin1String("R98"))
            profile = KsColorProfile::sRGB();
        else if (index == QLatin1String("R03"))
            profile = KsColorProfile::adobeRGB();
    }
    // The fallback is cached like any other result. If it is null or invalid it is still returned,
    // but the test at the top fails and the next call searches again.
    if (!profile->isValid())
        profile = fallback;
    m_profile = profile;
    return m_profile;
}

KsColorProfileRef KsMetadata::previewColorProfile()
{
    if (m_previewProfile && m_previewProfile->isValid())
        return m_previewProfile;
    m_previewProfile = KsColorProfile::sRGB();
    const QString index = exif.InteroperabilityIndex.valueOr(QString());
    const int space = exif.ColorSpace.isSet() ? int(exif.ColorSpace.value) : -1;
    // Here the index outranks ColorSpace, the reverse of colorProfile(): with index "R98" and
    // ColorSpace 2 the preview is sRGB, while colorProfile() without a valid embedded profile
    // answers Adobe RGB. The embedded ICC bytes play no part.
    if (index == QLatin1String("R98"))
        m_previewProfile = KsColorProfile::sRGB();
    else if (index == QLatin1String("R03"))
        m_previewProfile = KsColorProfile::adobeRGB();
    else if (index == QLatin1String("THM"))
        m_previewProfile = space == kColorSpaceAdobeRGB ? KsColorProfile::adobeRGB() : KsColorProfile::sRGB();
    else if (space == kColorSpaceAdobeRGB)
        m_previewProfile = KsColorProfile::adobeRGB();
    else if (space == kColorSpaceWideGamut)
        m_previewProfile = KsColorProfile::wideGamutRGB();
    return m_previewProfile;
}

float KsMetadata::focusDistance() const
{
    if (aux.ApproximateFocusDistance.isSet())
        return aux.ApproximateFocusDistance.value;
    if (aux.UserFocusDistanceEstimate.isSet())
        return aux.UserFocusDistanceEstimate.value;
    if (exif.SubjectDistance.isSet())
        return exif.SubjectDistance.value;
    const float focal = exif.FocalLength.valueOr(50.0f);
    // 60 mm of distance for each millimetre of focal length, rounded to whole metres and never
    // below 1: 50 mm gives 3 m, 200 mm gives 12 m, and 8 mm rounds to 0 and is raised to 1.
    const float estimate = std::floor(focal * 60.0f / 1000.0f + 0.5f);
    return estimate < 1.0f ? 1.0f : estimate;
}

void KsMetadata::orientedSize(int& width, int& height) const
{
    width = tiff.ImageWidth.valueOr(0);
    height = tiff.ImageLength.valueOr(0);
    const int orientation = tiff.Orientation.isSet() ? int(tiff.Orientation.value) : 1;
    // Orientations 5 to 8 include a quarter turn: 6000 x 4000 with orientation 6 is shown as 4000
    // x 6000.
    if (orientation >= 5 && orientation <= 8)
        std::swap(width, height);
}

bool KsMetadata::hasOwnSettings() const
{
    if (!isRaw()) {
        // A rendered file carries the settings of its original: not its own.
        bool flag = false;
        QString text;
        // What counts is whether a property can be read, not its value: flag and text are filled
        // but never looked at.
        if (m_xmp.getBool(kXmpNsSv, "RGGBConverter", flag) || m_xmp.getString(kXmpNsSv, "OriginalRawFile", text)
            || m_xmp.getString(kXmpNsSv, "OriginalFile", text))
            return false;
    }
    return m_xmp.hasNamespace(kXmpNsSv);
}

bool KsMetadata::originalFile(QString& path) const
{
    if (isRaw())
        return false;
    // The first hit wins: the link namespace comes before kXmpNsSv, and within each the raw
    // original before the other.
    const std::pair<const char*, const char*> places[] = {{kXmpNsSvLink, "OriginalRawFile"},
                                                          {kXmpNsSvLink, "OriginalFile"},
                                                          {kXmpNsSv, "OriginalRawFile"},
                                                          {kXmpNsSv, "OriginalFile"}};
    for (const auto& [ns, name] : places) {
        if (m_xmp.getString(ns, name, path))
            return true;
    }
    return false;
}

QByteArray KsMetadata::settingsFingerprint() const
{
    return m_xmp.namespaceDigest(kXmpNsSv);
}

bool KsMetadata::iptcFlag() const
{
    // With no stored digest there is nothing to contradict the IPTC data, so this counts as a
    // match.
    if (!photoshop.StoredIPTCDigest.isSet())
        return true;
    return photoshop.StoredIPTCDigest.value == photoshop.ActualIPTCDigest.valueOr(QString());
}

void KsMetadata::readFromXmp(KsXMP& x)
{
    aux.readXmp(x, 0);
    dc.readXmp(x, 0);
    exif.readXmp(x, 0);
    gps.readXmp(x, 0);
    // Taken once, before photoshop.readXmp() can touch the digest items it depends on, so that
    // both schemas below get the same answer.
    const int flag = iptcFlag() ? 1 : 0;
    iptcCore.readXmp(x, flag);
    photoshop.readXmp(x, flag);
    tiff.readXmp(x, 0);
    xmpBasic.readXmp(x, 0);
    xmpRights.readXmp(x, 0);
    // Reads and rewrites m_xmp, not x; applyEmbeddedXmp() and loadXmpSidecar() pass m_xmp itself,
    // so there the two are one.
    decodeFlash();
    for (const KsXMP::UnreadableDate& date : x.takeUnreadableDates())
        addError(QCoreApplication::translate("KsMetadata", "Unreadable XMP date %1: \"%2\"")
                     .arg(date.property, date.text));
}

void KsMetadata::updateFromXmp(const KsXMP& x)
{
    // The packet is read into fresh schemas first, so that priorities already held by the record's
    // items cannot keep a pasted value out.
    KsMeta_tiff pastedTiff;
    pastedTiff.readXmp(x, 0);
    tiff.copySetItemsFrom(pastedTiff);
    KsMeta_xmp pastedBasic;
    pastedBasic.readXmp(x, 0);
    // The Photo Mechanic "Prefs" text always has four fields, so a packet
    // written for the tag alone carries a rating of 0 and no colour class:
    // the rating and label of an open image change only through their own
    // properties.
    if (!x.hasProperty(kXmpNsXmp, "Rating"))
        pastedBasic.Rating.setState(KsItemBase::NeverSet);
    if (!x.hasProperty(kXmpNsXmp, "Label"))
        pastedBasic.Label.setState(KsItemBase::NeverSet);
    xmpBasic.copySetItemsFrom(pastedBasic);
}

void KsMetadata::decodeFlash()
{
    int v = 0;
    if (!m_xmp.getInt(kXmpNsExif, "Flash", v))
        return;
    KsMeta_exif::FlashInfo flash;
    flash.fired = (v & 1) != 0;
    // Bits 1-2 hold the return status and bits 3-4 the mode. For example 95 (binary 1011111) gives
    // fired, return 3, mode 3, function false and red-eye true.
    flash.returnStatus = (v >> 1) & 3;
    flash.mode = (v >> 3) & 3;
    flash.function = (v & 0x20) != 0;
    flash.redEyeMode = (v & 0x40) != 0;
    exif.Flash.set(flash, 1);
    // An XMP property is either a simple value or a structure, so the integer has to go before the
    // fields are written.
    m_xmp.deleteProperty(kXmpNsExif, "Flash");
    m_xmp.setBoolField(kXmpNsExif, "Flash", "Fired", flash.fired);
    m_xmp.setIntField(kXmpNsExif, "Flash", "Return", flash.returnStatus);
    m_xmp.setIntField(kXmpNsExif, "Flash", "Mode", flash.mode);
    m_xmp.setBoolField(kXmpNsExif, "Flash", "Function", flash.function);
    m_xmp.setBoolField(kXmpNsExif, "Flash", "RedEyeMode", flash.redEyeMode);
}

void KsMetadata::writeToXmp(KsXMP& target)
{
    const int filter = output.metadataFilter;
    // Below 3 the target is emptied first, so that nothing it held gets past the filter; at 3 the
    // values are merged into its content. The stages that follow build on each other, each return
    // ending one level.
    if (filter != 3)
        target.clear();
    tiff.writeResolutionXmp(target);
    if (xmpBasic.CreatorTool.isSet())
        target.setString(kXmpNsXmp, "CreatorTool", xmpBasic.CreatorTool.value);
    if (filter == 0)
        return;
    xmpRights.writeXmp(target);
    if (filter == 1)
        return;
    for (KsMetaBase* schema : QList<KsMetaBase*>{&tiff, &dc, &iptcCore, &photoshop, &xmpBasic})
        schema->writeXmp(target);
    if (filter == 2)
        return;
    for (KsMetaBase* schema : QList<KsMetaBase*>{&aux, &exif, &gps})
        schema->writeXmp(target);
}

void KsMetadata::readBrowserFields(KsXMP& x)
{
    tiff.readOrientationXmp(x);
    xmpBasic.readRatingAndLabel(x);
}

void KsMetadata::writeBrowserFields(KsXMP& target, int mask) const
{
    // The mask without its orientation bit: 10 (binary 1010) becomes 2, the rating alone, while
    // the tiff schema gets the whole 10 and finds bit 3 in it.
    xmpBasic.writeRatingAndLabel(target, mask & 7);
    tiff.writeOrientationXmp(target, mask);
}

QString metadataPathFor(const QString& imagePath)
{
    const bool dng = ksPathsEqual(ksFileExtension(imagePath, QString()), QStringLiteral("dng"));
    // For such a raw file the answer is the search result itself, with no step back to the image
    // path; loadFile() tests the same search for an empty result. A DNG file with DNG sidecars off
    // answers with its own path.
    if (isRawFile(imagePath) && (!dng || ksDngSidecars()))
        return ksFindFileWithExtension(imagePath, QStringLiteral("xmp"));
    return imagePath;
}

void ksSetDngSidecars(bool on)
{
    g_dngSidecars.store(on);
}

bool ksDngSidecars()
{
    return g_dngSidecars.load();
}
