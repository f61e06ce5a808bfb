/*
 * Keeps the sensor and light-source profiles of one camera, chooses or blends the ones in use, and
 * converts colours between camera values and XYZ. The lists own their profiles, while the two
 * profiles in use are separate copies that selection overwrites. Reading a stream fills the lists
 * and picks a light source; the sensor profile is picked later, from an image's metadata. The
 * conversions rest on the reference white, the white balance and a pair of matrices, which are
 * derived from the light sources and the metadata. Selections take a new revision number from a
 * counter shared by all instances.
 */
#include "processing/profiles/KsCameraProfile.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMatrixInverse.h"
#include "numerics/KsVector.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsWhitePoint.h"
#include "color/KsCameraMatrix.h"
#include "processing/profiles/KsProfileFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
constexpr uint32_t kProfileTypeId = 10011;
constexpr uint32_t kInfoTypeId = 10023;
constexpr int kDaylight = 2;
constexpr int kCustom = 100;

template <typename T>
void putNested(KsTaggedWriter& writer, int tag, const T& value)
{
    KsMemoryStream scratch(256);
    scratch << value;
    writer.putObject(tag, scratch, false);
}

// Only the upper 3 x 3 part is used; the fourth component passes through unchanged.
KsPixel mul(const KsMatrix& m, const KsPixel& p)
{
    return KsPixel(m(0, 0) * p.r + m(0, 1) * p.g + m(0, 2) * p.b, m(1, 0) * p.r + m(1, 1) * p.g + m(1, 2) * p.b,
                   m(2, 0) * p.r + m(2, 1) * p.g + m(2, 2) * p.b, p.a);
}

// The inversion is a pseudo-inverse, which succeeds on singular and
// non-finite matrices too: only a true inverse is taken.
bool isInverse(const KsMatrix& m, const KsMatrix& inverse)
{
    const KsMatrix product = m * inverse;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The finite test is needed because a comparison with NaN is false and would let a NaN
            // product through. A matrix with a zero row gives 0 instead of 1 on the diagonal and
            // is refused.
            const float expected = i == j ? 1.0f : 0.0f;
            if (!std::isfinite(product(i, j)) || std::fabs(product(i, j) - expected) > 1e-2f)
                return false;
        }
    return true;
}

KsPixel toPixel(const KsPixelXYZ& xyz) { return KsPixel(xyz.X, xyz.Y, xyz.Z, xyz.alpha); }

// A walk over candidate values that ends at the largest value not above
// target (the smallest when all are above), the earlier one on ties.
template <typename T, typename Value>
T lowerNeighbour(const QList<T>& candidates, float target, Value value)
{
    // The list must not be empty. With 1600, 400, 100 and target 200 the walk steps down from 1600
    // to 400 to 100.
    T current = candidates.first();
    for (T c : candidates) {
        const float v = value(c);
        const float cur = value(current);
        if ((v > cur && v <= target) || (cur > target && v < cur))
            current = c;
    }
    return current;
}

// From lower: the smallest value not below target, else the largest.
template <typename T, typename Value>
T upperNeighbour(const QList<T>& candidates, T lower, float target, Value value)
{
    // From 400 with target 800, a list holding 1600 and 3200 yields 1600. When lower equals the
    // target, or when nothing lies on the far side of it, lower itself comes back and both
    // neighbours are the same entry.
    T current = lower;
    for (T c : candidates) {
        const float v = value(c);
        const float cur = value(current);
        if ((v >= target && v < cur) || (cur < target && v > cur))
            current = c;
    }
    return current;
}
// Shared by all instances and atomic, so two profiles do not end up with the same revision, even
// when changed from different threads.
std::atomic<uint64_t> g_lastRevision{0};

} // namespace

// --- Info ---------------------------------------------------------------------

void KsCameraProfile::Info::clear() { *this = Info(); }

void KsCameraProfile::Info::write(KsByteStream& stream) const
{
    // These tag numbers are the contract with read below. The path is not written, as it belongs
    // to the place a profile was loaded from.
    KsTaggedWriter writer(stream, kInfoTypeId, 1);
    writer.putString(1, make);
    writer.putString(2, model);
    writer.putString(3, name);
    writer.putString(4, format);
    writer.putString(5, description);
    writer.putDateTime(6, created);
    writer.putDateTime(7, modified);
}

void KsCameraProfile::Info::read(KsByteStream& stream)
{
    // Clearing first means that a tag absent from the stream leaves its default and not the value
    // of an earlier read.
    clear();
    KsTaggedReader reader(stream, kInfoTypeId, QStringLiteral("KsCameraProfile::Info"));
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: make = reader.getString(); break;
        case 2: model = reader.getString(); break;
        case 3: name = reader.getString(); break;
        case 4: format = reader.getString(); break;
        case 5: description = reader.getString(); break;
        case 6: created = reader.getDateTime(); break;
        case 7: modified = reader.getDateTime(); break;
        default: break;
        }
    }
}

// --- Lifetime -----------------------------------------------------------------

KsCameraProfile::KsCameraProfile() { clear(); }

// The default constructor runs first, so the assignment finds empty lists and valid working
// profiles to replace.
KsCameraProfile::KsCameraProfile(const KsCameraProfile& other) : KsCameraProfile() { *this = other; }

// Copies the listed profiles themselves, so each instance deletes its own. The self-assignment
// test matters because freeing the lists would otherwise destroy the source. Whether the profile
// is enabled stays the target's own setting and is applied to the copied working profiles.
KsCameraProfile& KsCameraProfile::operator=(const KsCameraProfile& other)
{
    if (this == &other)
        return *this;
    m_info = other.m_info;
    freeLists();
    for (const KsSensorProfile* p : other.m_sensorProfiles)
        m_sensorProfiles.append(new KsSensorProfile(*p));
    for (const KsIllumProfile* p : other.m_illumProfiles)
        m_illumProfiles.append(new KsIllumProfile(*p));
    m_sensorProfile = other.m_sensorProfile;
    m_illumProfile = other.m_illumProfile;
    m_sensorProfile.setEnabled(m_enabled);
    m_illumProfile.setInUse(m_enabled);
    m_referenceWhite = other.m_referenceWhite;
    m_whiteBalance = other.m_whiteBalance;
    m_referenceSource = other.m_referenceSource;
    m_xyzToCameraMatrix = other.m_xyzToCameraMatrix;
    m_cameraToXyzMatrix = other.m_cameraToXyzMatrix;
    touchRevision();
    return *this;
}

KsCameraProfile::~KsCameraProfile() { freeLists(); }

void KsCameraProfile::freeLists()
{
    qDeleteAll(m_sensorProfiles);
    m_sensorProfiles.clear();
    qDeleteAll(m_illumProfiles);
    m_illumProfiles.clear();
}

// Returns to an empty profile with identity matrices and neutral balance, but keeps the enabled
// setting and hands it to the fresh working profiles.
void KsCameraProfile::clear()
{
    freeLists();
    m_sensorProfile.clear();
    m_sensorProfile.reset();
    m_illumProfile.clear();
    m_info.clear();
    m_referenceWhite = whitePoint5200K();
    m_whiteBalance = KsPixel(256.0f, 256.0f, 256.0f, 256.0f);
    m_referenceSource = 0;
    m_xyzToCameraMatrix = KsMatrix::identity(3, 3);
    m_cameraToXyzMatrix = KsMatrix::identity(3, 3);
    m_matchedTemperature = 0.0f;
    // With the remembered type at -2, a later request for type 2 is carried out and not taken as
    // already met.
    m_selectedIllumType = -2;
    applyResponseCorrection();
    m_sensorProfile.setEnabled(m_enabled);
    m_illumProfile.setInUse(m_enabled);
}

// The flag lives in both working profiles too, so code that replaces one of them has to set it
// again, as takeIllum does.
void KsCameraProfile::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_sensorProfile.setEnabled(enabled);
    m_illumProfile.setInUse(enabled);
    touchRevision();
}

void KsCameraProfile::touchRevision() { m_revision = ++g_lastRevision; }

// --- Reading and writing ------------------------------------------------------

void KsCameraProfile::write(KsByteStream& stream, bool omitDataSets) const
{
    KsTaggedWriter writer(stream, kProfileTypeId, 1);
    writer.putString(1, QStringLiteral("Ardenfield camera profile. "
                                       "Describes the colour response of one camera model."));
    KsMemoryStream scratch(4096);
    m_info.write(scratch);
    writer.putObject(2, scratch, false);
    // Separates the descriptive part from the rest: read in mode 0 stops at this marker, so
    // whatever that mode needs must be written before it.
    writer.putMarker(99);
    putNested(writer, 100, m_referenceWhite);
    putNested(writer, 101, m_whiteBalance);
    writer.putInt32(102, m_referenceSource);
    putNested(writer, 105, m_cameraToXyzMatrix);
    putNested(writer, 106, m_xyzToCameraMatrix);
    for (const KsSensorProfile* p : m_sensorProfiles) {
        scratch.clear();
        p->write(scratch, !omitDataSets);
        writer.putObject(103, scratch, true);
    }
    for (const KsIllumProfile* p : m_illumProfiles) {
        // Light sources taken in by adoptIllumProfile carry this flag and so stay out of the
        // written profile.
        if (p->info().isExcluded())
            continue;
        scratch.clear();
        p->write(scratch, !omitDataSets);
        writer.putObject(104, scratch, true);
    }
}

void KsCameraProfile::read(KsByteStream& stream, int mode)
{
    // The old content goes first, so an exception midway leaves only what was read up to that
    // point.
    clear();
    KsTaggedReader reader(stream, kProfileTypeId, QStringLiteral("KsCameraProfile"));
    // Mode 0 stops at the marker, mode 2 reads profiles with their data sets, and other modes read
    // the profiles without them.
    const bool withDataSets = mode == 2;
    bool done = false;
    while (!done && reader.next()) {
        switch (reader.tag()) {
        case 2: m_info.read(reader.getObject()); break;
        case 99: done = mode == 0; break;
        case 100: reader.getObject() >> m_referenceWhite; break;
        case 101: reader.getObject() >> m_whiteBalance; break;
        case 102: m_referenceSource = reader.getInt32(); break;
        case 105: reader.getObject() >> m_cameraToXyzMatrix; break;
        case 106: reader.getObject() >> m_xyzToCameraMatrix; break;
        case 103: {
            // A profile that fails with KsEx is logged and dropped while reading goes on with the
            // next tag. The unique_ptr frees the half-read object; release hands a complete one to
            // the list.
            std::unique_ptr<KsSensorProfile> p(new KsSensorProfile);
            try {
                p->read(reader.getObject(), withDataSets);
                m_sensorProfiles.append(p.release());
            } catch (const KsEx& e) {
                KsMessageLog::warning(e.message());
            }
            break;
        }
        case 104: {
            std::unique_ptr<KsIllumProfile> p(new KsIllumProfile);
            try {
                p->read(reader.getObject(), withDataSets);
                m_illumProfiles.append(p.release());
            } catch (const KsEx& e) {
                KsMessageLog::warning(e.message());
            }
            break;
        }
        default: break;
        }
    }
    // Ends with a light source in use: daylight, else the default one, else a cleared profile when
    // the list is empty, as after mode 0. The sensor profile waits for selectSensorProfile.
    m_matchedTemperature = 0.0f;
    if (m_selectedIllumType != kDaylight) {
        m_selectedIllumType = kDaylight;
        m_selectedIllumName.clear();
        selectDefaultIllum();
    }
    applyResponseCorrection();
}

void KsCameraProfile::save(const QString& path, bool omitDataSets, bool stampDates)
{
    // The creation date is set only while it is null, so later saves move just the modification
    // date. Without stamping, both stay as they are.
    if (stampDates) {
        const QDateTime now = QDateTime::currentDateTime();
        if (m_info.created.isNull())
            m_info.created = now;
        m_info.modified = now;
    }
    ksMakePath(QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath());
    ksSaveProfileFile(path, QStringLiteral(".prof_"), [&](KsFileStream& stream) { write(stream, omitDataSets); });
}

// A session folder names the folder of the session light sources, or a
// file in it.
void KsCameraProfile::load(const QString& path, const QString& sessionFolder, int mode)
{
    KsFileStream stream;
    stream.open(path, KsFileDevice::ReadOnly);
    stream.setByteOrder(1);
    read(stream, mode);
    // Has to follow read, which clears the info and with it the path.
    m_info.path = path;
    if (!sessionFolder.isEmpty()) {
        // A folder is used as given; for a file such as a/b/x the canonical form of a/b is used.
        const QFileInfo session(sessionFolder);
        loadSessionProfiles(session.isDir() ? sessionFolder : QFileInfo(session.absolutePath()).canonicalFilePath());
    }
}

// --- Lists --------------------------------------------------------------------

void KsCameraProfile::appendSensorProfile(KsSensorProfile* profile) { m_sensorProfiles.append(profile); }

void KsCameraProfile::appendIllumProfile(KsIllumProfile* profile)
{
    // The list owns the profile from here on. A missing white is worked out with the matrices and
    // white balance that hold at this moment.
    m_illumProfiles.append(profile);
    updateIllumWhite(*profile);
}

// Takes the pointer out without deleting it, so the caller owns it again. The result is the number
// of entries removed; the working copy is not touched.
int KsCameraProfile::removeSensorProfile(KsSensorProfile* profile) { return m_sensorProfiles.removeAll(profile); }

int KsCameraProfile::removeIllumProfile(KsIllumProfile* profile) { return m_illumProfiles.removeAll(profile); }

KsSensorProfile* KsCameraProfile::findSensorProfile(const KsSensorProfile::Info& info) const
{
    for (KsSensorProfile* p : m_sensorProfiles)
        if (p->info() == info)
            return p;
    return nullptr;
}

KsIllumProfile* KsCameraProfile::findIllumProfile(const KsIllumProfile::Info& info) const
{
    for (KsIllumProfile* p : m_illumProfiles)
        if (p->info() == info)
            return p;
    return nullptr;
}

// A standard kind may be held twice (two "Tungsten" lights): the name
// chooses among them, else the first of the kind is taken.
KsIllumProfile* KsCameraProfile::findIllumProfile(int type, const QString& name) const
{
    KsIllumProfile* firstOfType = nullptr;
    for (KsIllumProfile* p : m_illumProfiles) {
        if (!p->info().matches(type, name))
            continue;
        if (p->info().name() == name)
            return p;
        if (!firstOfType)
            firstOfType = p;
    }
    return firstOfType;
}

KsIllumProfile* KsCameraProfile::findIllumProfileOfType(int type) const
{
    for (KsIllumProfile* p : m_illumProfiles)
        if (p->info().type() == type)
            return p;
    return nullptr;
}

KsIllumProfile* KsCameraProfile::findIllumProfileByGuid(const KsGUID& guid) const
{
    for (KsIllumProfile* p : m_illumProfiles)
        if (p->info().id() == guid)
            return p;
    return nullptr;
}

KsIllumProfile* KsCameraProfile::defaultIllumProfile() const
{
    // Tries type 2, then 1, then 3, then the first entry of the list; an empty list gives null.
    for (int type : {2, 1, 3})
        if (KsIllumProfile* p = findIllumProfileOfType(type))
            return p;
    return m_illumProfiles.value(0, nullptr);
}

// --- Selection ----------------------------------------------------------------

int KsCameraProfile::isoOf(const KsMetadata& metadata)
{
    // An image without an ISO entry counts as ISO 0, which makes the selection take the lowest ISO
    // on offer.
    return metadata.exif.ISOSpeedRatings.isSet() ? metadata.exif.ISOSpeedRatings.value.speed1 : 0;
}

// Sizes are multiplied in 64 bits; a negative size counts as 0.
int KsCameraProfile::megapixelsOf(const KsMetadata& metadata)
{
    const int64_t w = std::max(0, metadata.tiff.ImageWidth.valueOr(0));
    const int64_t h = std::max(0, metadata.tiff.ImageLength.valueOr(0));
    // Rounds to the nearest million: 5472 x 3648 is 19,961,856 pixels and gives 20.
    return static_cast<int>(std::floor(static_cast<double>(w * h) / 1000000.0 + 0.5));
}

void KsCameraProfile::selectSensorProfile(const KsMetadata& metadata, const KsPixel& clipLevels, float whiteLevel)
{
    const int iso = isoOf(metadata);
    const int mp = megapixelsOf(metadata);
    m_sensorProfile.reset();
    if (!m_sensorProfiles.isEmpty()) {
        // Resolution is settled before ISO: only profiles of the nearest size compete. On a tie
        // the earlier one stays, so for 16 megapixels a list of 12 and 20 gives 12.
        int size = m_sensorProfiles.first()->megapixels();
        for (const KsSensorProfile* p : m_sensorProfiles)
            if (std::abs(int64_t(p->megapixels()) - mp) < std::abs(int64_t(size) - mp))
                size = p->megapixels();
        QList<const KsSensorProfile*> candidates;
        for (const KsSensorProfile* p : m_sensorProfiles)
            if (p->megapixels() == size)
                candidates.append(p);
        auto isoValue = [](const KsSensorProfile* p) { return float(p->iso()); };
        // For ISO 640 with profiles at 400 and 800, both are blended. Outside the range covered,
        // both neighbours are the same profile.
        const KsSensorProfile* lower = lowerNeighbour(candidates, float(iso), isoValue);
        const KsSensorProfile* upper = upperNeighbour(candidates, lower, float(iso), isoValue);
        m_sensorProfile.blend(*lower, *upper, iso, mp);
    }
    // The levels belong to the image and not to a stored profile, so they are set after the reset
    // and the blend.
    m_sensorProfile.setClipLevels(clipLevels.r, clipLevels.g, clipLevels.b);
    m_sensorProfile.setWhiteLevel(whiteLevel);
    m_sensorProfile.setEnabled(m_enabled);
    if (!m_sensorProfiles.isEmpty())
        applyResponseCorrection();
    touchRevision();
}

void KsCameraProfile::responseCorrection(float& gain, float& offset) const
{
    gain = 0.0f;
    offset = 0.0f;
    int best = 9999999;
    for (const KsSensorProfile* p : m_sensorProfiles) {
        // Takes the lowest ISO that has a usable gain: if ISO 100 has gain 0 and ISO 200 has 0.8,
        // the values of ISO 200 are used. With none usable, gain and offset stay 0.
        if (p->iso() < best && p->g0Gain() > 1e-6f) {
            gain = p->g0Gain();
            offset = p->g0Offset();
            best = p->iso();
        }
    }
}

void KsCameraProfile::applyResponseCorrection()
{
    float gain, offset;
    responseCorrection(gain, offset);
    // The correction is held in the working profile but derived from the list, so it has to be
    // applied again after either of them changes.
    m_sensorProfile.setG0Adjust(gain, offset);
    touchRevision();
}

void KsCameraProfile::adoptSensorProfile(const KsSensorProfile& profile)
{
    // The argument stays the caller's; the list gets its own copy. A profile without valid curves
    // is ignored.
    if (!profile.curvesValid())
        return;
    const int iso = profile.iso();
    int lo = 999999999, hi = 0;
    for (const KsSensorProfile* p : m_sensorProfiles) {
        lo = std::min(lo, p->iso());
        hi = std::max(hi, p->iso());
    }
    // Nothing is added when the listed ISO range already comes close enough. With profiles from
    // 100 to 1600, ISO 2000 is covered since 1600 is at least 1500, but 3200 needs 2400 and 50
    // reaches only 75, so both are adopted. An empty list starts with lo above hi and covers no
    // ordinary ISO.
    if ((3 * iso) / 2 >= lo && hi >= (3 * iso) / 4)
        return;
    KsSensorProfile* adopted = new KsSensorProfile(profile);
    adopted->setRestored(true);
    m_sensorProfiles.append(adopted);
    m_sensorProfile = *adopted;
    m_sensorProfile.setEnabled(m_enabled);
    applyResponseCorrection();
}

// Copies the profile, so the list entry may later be removed without harm to the one in use. Null
// clears the light source.
void KsCameraProfile::takeIllum(const KsIllumProfile* profile)
{
    if (profile)
        m_illumProfile = *profile;
    else
        m_illumProfile.clear();
    m_illumProfile.setInUse(m_enabled);
    touchRevision();
}

void KsCameraProfile::selectDefaultIllum()
{
    const KsIllumProfile* p = findIllumProfileOfType(kDaylight);
    takeIllum(p ? p : defaultIllumProfile());
}

void KsCameraProfile::selectIllumProfile(int type, const QString& name)
{
    // Forgotten even when the request below is already met, so the next temperature match does not
    // lean on an old result.
    m_matchedTemperature = 0.0f;
    if (type == m_selectedIllumType && name == m_selectedIllumName)
        return;
    m_selectedIllumType = type;
    m_selectedIllumName = name;
    const KsIllumProfile* p = nullptr;
    // Type 0 asks for no light source and leaves p null. Another type that is not found falls back
    // to the default one.
    if (type != 0) {
        p = findIllumProfile(type, name);
        if (!p)
            p = defaultIllumProfile();
    }
    takeIllum(p);
    applyResponseCorrection();
}

bool KsCameraProfile::matchColorTemperature(const KsPixel& neutral)
{
    const KsPixel xyz = cameraToXYZ(neutral);
    float t = 0.0f, tint = 0.0f;
    ksXYZToTemperatureTint(KsPixelXYZ(xyz.r, xyz.g, xyz.b, xyz.a), t, tint);
    // An explicit selection made after this must run in full, since the working profile may now be
    // an interpolated one.
    m_selectedIllumType = -2;
    // The comparison is with the last temperature actually matched, which this shortcut leaves
    // alone, so small shifts cannot add up unnoticed. After a match at 5200, 5260 keeps the
    // profile and 5310 interpolates again.
    if (std::fabs(m_matchedTemperature - t) < 100.0f && m_illumProfile.info().isDaylightFamily())
        return true;
    QList<const KsIllumProfile*> candidates;
    for (const KsIllumProfile* p : m_illumProfiles)
        if (p->info().isDaylightFamily())
            candidates.append(p);
    // Without a daylight-type profile there is nothing to interpolate; the default selection is
    // made, and false tells the caller that no match took place.
    if (candidates.isEmpty()) {
        m_matchedTemperature = 0.0f;
        m_selectedIllumType = kDaylight;
        m_selectedIllumName.clear();
        selectDefaultIllum();
        applyResponseCorrection();
        return false;
    }
    m_matchedTemperature = t;
    auto temperature = [](const KsIllumProfile* p) { return p->info().temperature(); };
    // A temperature outside the candidates' range gives the same profile twice, so the nearest end
    // is used.
    const KsIllumProfile* lower = lowerNeighbour(candidates, t, temperature);
    const KsIllumProfile* upper = upperNeighbour(candidates, lower, t, temperature);
    m_illumProfile.interpolate(*lower, *upper, t);
    m_illumProfile.setInUse(m_enabled);
    applyResponseCorrection();
    return true;
}

void KsCameraProfile::resetSelection()
{
    // Only the working profiles and the remembered selection are reset; the lists remain for the
    // next choice.
    m_sensorProfile.reset();
    m_illumProfile.clear();
    m_matchedTemperature = 0.0f;
    m_selectedIllumType = -2;
    applyResponseCorrection();
}

bool KsCameraProfile::adoptIllumProfile(KsIllumProfile* profile, KsIllumProfile::Info& info)
{
    // Ownership passes in whatever the outcome: a profile that is not added is deleted on return.
    // The info argument is written only when true is returned.
    std::unique_ptr<KsIllumProfile> owned(profile);
    KsIllumProfile::Info q = owned->info();
    if (q.type() == 0)
        return false;
    // A profile with a source id refers to two others. If both are listed already, by type or by
    // id, it is not added and the light source in use stays.
    if (!q.sourceId().isNull()) {
        const bool types = findIllumProfileOfType(q.firstType()) && findIllumProfileOfType(q.secondType());
        const bool guids = findIllumProfileByGuid(q.id()) && findIllumProfileByGuid(q.sourceId());
        if (types || guids)
            return false;
    }
    for (const KsIllumProfile* p : m_illumProfiles) {
        if (p->info().type() != q.type())
            continue;
        // Custom profiles count as equal only when their names match regardless of case; for other
        // types the type alone decides. On a match the listed profile is put in use and the new
        // one is dropped.
        if (q.type() == kCustom && p->info().name().compare(q.name(), Qt::CaseInsensitive) != 0)
            continue;
        takeIllum(p);
        applyResponseCorrection();
        return false;
    }
    // Read before the type changes and set again afterwards, so that the profile keeps the name it
    // had.
    const QString name = q.name();
    q.setType(kCustom);
    q.setName(name);
    q.setExcluded(true);
    q.setRestored(true);
    owned->setInfo(q);
    info = q;
    // The list takes the pointer before the unique_ptr lets go of it, so a failing append does not
    // leak. The working profile is only a copy.
    m_illumProfiles.append(owned.get());
    takeIllum(owned.release());
    applyResponseCorrection();
    return true;
}

// --- Colour data --------------------------------------------------------------

void KsCameraProfile::takeReference(const KsIllumProfile& profile, int source)
{
    m_referenceWhite = profile.info().white();
    m_whiteBalance = profile.info().neutral();
    m_referenceSource = source;
}

// Levels with R or B at 0, negative or not finite are not usable.
bool KsCameraProfile::whiteFromLevels(const QList<float>& levels)
{
    if (levels.size() != 4)
        return false;
    for (float v : levels)
        if (!std::isfinite(v))
            return false;
    if (!(levels[0] > 0.0f) || !(levels[3] > 0.0f))
        return false;
    // Levels 512, 1024, 1024, 640 give a balance of 512, 256, 409.6. The floor keeps the red and
    // blue results above 0 when both greens are 0, as cameraToXYZ divides by them.
    const float g = std::max((levels[1] + levels[2]) / 2.0f, 1e-8f);
    m_whiteBalance = KsPixel(g / levels[0] * 256.0f, 256.0f, g / levels[3] * 256.0f, m_whiteBalance.a);
    m_referenceWhite = whitePoint5200K();
    return true;
}

int KsCameraProfile::computeReferenceWhite(const KsMetadata& metadata, bool allowAsShot)
{
    // The first usable source wins, and the number returned names the source and not its rank: 3
    // and 4 are tried before 2. Daylight profiles that are not built in come ahead of built-in
    // ones.
    for (bool builtIn : {false, true})
        for (const KsIllumProfile* p : m_illumProfiles)
            if (p->info().type() == kDaylight && p->info().isBuiltIn() == builtIn && p->info().hasWhite()) {
                takeReference(*p, 1);
                return m_referenceSource;
            }
    // A reference found earlier, or read from a stream, is kept unless a daylight profile with a
    // white has just replaced it.
    if (m_referenceSource != 0)
        return m_referenceSource;
    KsCameraMatrix camera;
    if (metadata.isRaw()
        && camera.initForCamera(metadata.tiff.displayMake(QString()), metadata.tiff.displayModel(QString()))) {
        m_referenceWhite = whitePointD50();
        m_whiteBalance = camera.cameraWhite();
        m_referenceSource = 3;
        return m_referenceSource;
    }
    if (whiteFromLevels(metadata.aux.WBDaylight.valueOr({}))) {
        m_referenceSource = 4;
        return m_referenceSource;
    }
    for (const KsIllumProfile* p : m_illumProfiles)
        if (p->info().isDaylightFamily() && p->info().hasWhite()) {
            takeReference(*p, 2);
            return m_referenceSource;
        }
    if (const KsIllumProfile* p = findIllumProfileOfType(kDaylight)) {
        takeReference(*p, 5);
        return m_referenceSource;
    }
    if (allowAsShot && whiteFromLevels(metadata.aux.WBLevels.valueOr({}))) {
        m_referenceSource = 6;
        return m_referenceSource;
    }
    m_referenceWhite = whitePoint5200K();
    m_whiteBalance = KsPixel(256.0f, 256.0f, 256.0f, 256.0f);
    m_referenceSource = 0;
    return m_referenceSource;
}

int KsCameraProfile::updateReferenceWhite(const KsMetadata& metadata, bool allowAsShot)
{
    // The reference has to be settled first, because missing whites of light sources are computed
    // from it.
    const int source = computeReferenceWhite(metadata, allowAsShot);
    updateIllumWhites();
    return source;
}

void KsCameraProfile::setReferenceWhite(const KsPixelXYZ& white, const KsPixel& whiteBalance)
{
    m_referenceWhite = white;
    m_whiteBalance = whiteBalance;
    // Being nonzero, this source number makes computeReferenceWhite keep the given values unless
    // the list holds a daylight profile with a white.
    m_referenceSource = 1;
    updateIllumWhites();
}

KsPixelXYZ KsCameraProfile::updateIllumWhite(KsIllumProfile& profile)
{
    KsIllumProfile::Info info = profile.info();
    // Only a missing white is computed; one already present stays, even if the matrices have
    // changed since. The info is a copy and must be stored back.
    if (!info.hasWhite()) {
        const KsPixel xyz = cameraToXYZ(info.neutral());
        info.setWhite(KsPixelXYZ(xyz.r, xyz.g, xyz.b, xyz.a));
        profile.setInfo(info);
    }
    return info.white();
}

void KsCameraProfile::updateIllumWhites()
{
    for (KsIllumProfile* p : m_illumProfiles)
        updateIllumWhite(*p);
}

KsIllumProfile* KsCameraProfile::nearestIllumProfile(float temperature) const
{
    // An equal distance keeps the earlier profile, and an empty list gives null.
    KsIllumProfile* best = nullptr;
    float distance = 1e38f;
    for (KsIllumProfile* p : m_illumProfiles) {
        const float d = std::fabs(p->info().temperature() - temperature);
        if (d < distance) {
            distance = d;
            best = p;
        }
    }
    return best;
}

void KsCameraProfile::inferXYZToCameraMatrix(const KsMetadata& metadata)
{
    KsIllumProfile temporary;
    const bool filled = temporary.fromCameraMatrix(metadata);
    // The listed daylight profile comes first, then one built from the camera matrix, then the
    // listed profile nearest to 5000. The temporary also stands in when the list is empty, so l is
    // not null below.
    const KsIllumProfile* l = findIllumProfileOfType(kDaylight);
    if (!l && !filled)
        l = nearestIllumProfile(5000.0f);
    if (!l)
        l = &temporary;
    KsMatrix x = l->inverseMatrixTransform() * ksXYZToWorkingMatrix();
    const KsPixel b = l->info().neutral();
    // Brings the light source's neutral into the matrix, relative to green: a neutral of 128, 256,
    // 192 scales the rows by 0.5, 1 and 0.75.
    x.scaleRows(KsVector(b.r / b.g, 1.0f, b.b / b.g));
    bool inverted = false;
    try {
        const KsMatrix inverse = invertMatrix(x);
        inverted = isInverse(x, inverse);
        // Both matrices are stored together and only after the check, so they stay inverses of
        // each other. A failed check and an exception both lead to the identity pair below.
        if (inverted) {
            m_cameraToXyzMatrix = inverse;
            m_xyzToCameraMatrix = x;
        }
    } catch (const KsEx&) {
        inverted = false;
    }
    if (!inverted) {
        KsMessageLog::error(QStringLiteral("KsCameraProfile::inferXYZToCameraMatrix: Matrix inversion failed."));
        m_xyzToCameraMatrix = KsMatrix::identity(3, 3);
        m_cameraToXyzMatrix = KsMatrix::identity(3, 3);
    }
    updateIllumWhites();
}

bool KsCameraProfile::addIllumProfile(const KsMetadata& metadata)
{
    std::unique_ptr<KsIllumProfile> builtIn = KsIllumProfile::createFromCameraMatrix(metadata);
    if (!builtIn)
        return false;
    KsIllumProfile* p = builtIn.release();
    m_illumProfiles.append(p);
    // The order matters: the white is filled before the reference search, whose first choice
    // demands one, and the matrices come last and again fill whites still missing.
    updateIllumWhite(*p);
    computeReferenceWhite(metadata, false);
    updateIllumWhites();
    inferXYZToCameraMatrix(metadata);
    return true;
}

KsPixel KsCameraProfile::cameraToXYZ(const KsPixel& v) const
{
    // Scales each channel so that a camera value equal to the white balance lands on the reference
    // white, then applies the matrix. The three balance components must not be 0.
    const KsPixel xw = mul(m_xyzToCameraMatrix, toPixel(m_referenceWhite));
    const KsPixel s(v.r * xw.r / m_whiteBalance.r, v.g * xw.g / m_whiteBalance.g, v.b * xw.b / m_whiteBalance.b, v.a);
    return mul(m_cameraToXyzMatrix, s);
}

KsPixel KsCameraProfile::xyzToCamera(const KsPixel& p) const
{
    // The way back from cameraToXYZ: the reference white comes out as the white balance. It undoes
    // the other only while the two matrices are inverses, and it needs nonzero components in xw.
    const KsPixel xw = mul(m_xyzToCameraMatrix, toPixel(m_referenceWhite));
    const KsPixel xp = mul(m_xyzToCameraMatrix, p);
    return KsPixel(m_whiteBalance.r / xw.r * xp.r, m_whiteBalance.g / xw.g * xp.g, m_whiteBalance.b / xw.b * xp.b,
                   xp.a);
}

void KsCameraProfile::logMatrix(const KsMatrix& m, float factor)
{
    // Writes the nine values row by row, each times factor, as one log line.
    QString line;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            line += QStringLiteral(" %1").arg(double(m(i, j) * factor), 0, 'g');
    KsMessageLog::info(line);
}

KsByteStream& operator<<(KsByteStream& stream, const KsCameraProfile& profile)
{
    // Data sets are included here and read back by mode 2 below, so the two operators form a pair.
    profile.write(stream, false);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsCameraProfile& profile)
{
    profile.read(stream, 2);
    return stream;
}
