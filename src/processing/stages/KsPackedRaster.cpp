/*
 * Stores a packed image of one to five samples a pixel as a pyramid of cached tiles and turns
 * stored rows into KsPixel values on demand. Writing runs in a fixed order: pixel format,
 * dimensions, beginPyramid, one putScanline per row from the top, endPyramid. Each row goes
 * straight into level 0 and through a decimator, whose halved rows come back by an adapter into
 * the same putRow. Reading goes through loadTile, which applies the input transform that
 * makeInputTransform builds from the automatic or the chosen colour profile. The settings record
 * holds the mode and profile under the settings mutex, while the transform has a mutex of its own.
 */
#include "processing/stages/KsPackedRaster.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsStatusScope.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsXMP.h"
#include "params/KsEnumParam.h"
#include "params/KsParamSet.h"
#include "pixel/KsPixel.h"
#include "color/KsColorManager.h"
#include "color/KsRGBPrimaries.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileCacheHdr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kModeProperty = "ICCProfileMode";
const char* const kProfileProperty = "InputICCProfile";

const int kTestWidth = 3300;
const int kTestHeight = 2500;

// Gives 0 for an unknown sample type, which setPixelFormat takes as the sign to refuse the format.
int bitsOf(int sampleType)
{
    switch (sampleType) {
    case 0: return 8;
    case 1: return 16;
    case 2: return 32;
    default: return 0;
    }
}

// The built-in default of a colour model; null for CMYK and Lab.
KsColorProfileRef defaultProfileOf(int colorModel)
{
    if (colorModel == 1)
        return KsColorProfile::sRGB();
    if (colorModel == 0)
        return KsColorProfile::grayscaleGamma22();
    return KsColorProfileRef();
}

// The colour space whose profiles the selector offers for a colour model. The 6 for grey has to
// agree with the test in makeInputTransform, which replaces a grey image's profile of any other
// space.
int offeredSpace(int colorModel)
{
    switch (colorModel) {
    case 0: return 6;
    case 2: return 9;
    case 3: return 1;
    default: return 5;
    }
}

// The profile of the synthetic grey images: gamma 2.2 with the D65 white.
KsColorProfileRef testGrayProfile()
{
    KsRGBPrimaries primaries;
    primaries.setWhiteD65();
    KsColorProfileRef profile(new KsColorProfile);
    profile->createGray("gray", primaries, 2.2f);
    return profile;
}

// The profile of the synthetic float images: Adobe RGB primaries and white
// (D65) with a linear response.
KsColorProfileRef testLinearRGBProfile()
{
    KsRGBPrimaries primaries;
    primaries.setAdobeRGB();
    KsColorProfileRef profile(new KsColorProfile);
    profile->createRGB("Adobe RGB linear", primaries, 1.0f);
    return profile;
}

} // namespace

// --- Settings -------------------------------------------------------------------

namespace {

using PackedSettings = KsPackedRaster::Settings;

// The chosen profile is named in packets by its description.
const KsFieldCodec<PackedSettings> kProfileCodec{
    [](PackedSettings& s) { s.inputIccProfile = KsColorProfileRef(); },
    [](PackedSettings& to, const PackedSettings& from) { to.inputIccProfile = from.inputIccProfile; },
    [](const PackedSettings& a, const PackedSettings& b) { return a.inputIccProfile.get() == b.inputIccProfile.get(); },
    [](const char* ns, KsXMP& xmp, const PackedSettings& s, const char* name) {
        // In automatic mode the packet carries no profile name, so only a profile the user chose
        // is recorded by description.
        if (s.iccProfileMode == 0)
            return;
        xmp.setString(ns, name, s.inputIccProfile ? s.inputIccProfile->description() : KsColorProfile().description());
    },
    [](const char* ns, const KsXMP& xmp, PackedSettings& s, const char* name) {
        QString text;
        if (!xmp.getString(ns, name, text))
            return false;
        KsPackedRaster* owner = s.raster.data();
        // The name is looked up among the choices already built, so buildProfileChoices has to run
        // before a packet is read. A description that matches none of them, or a record without a
        // raster, gives the null profile.
        s.inputIccProfile = owner ? owner->findProfileByDescription(text) : KsColorProfile::nullProfile();
        return true;
    },
    ksCopyTextField,
    nullptr,
    nullptr,
};

} // namespace

// The table is built on the first call and shared by all records; C++ makes the initialisation of
// such local statics thread-safe.
const KsPackedRaster::Fields& KsPackedRaster::Settings::fields()
{
    using S = Settings;
    static const KsSettingsField<S> rows[] = {
        ksField(kModeProperty, &S::iccProfileMode, -1, KsSettingsGroups(), 0),
        ksField(kProfileProperty, &kProfileCodec, -1, KsSettingsGroups()),
    };
    static const Fields table = ksSettingsFields(rows);
    return table;
}

void KsPackedRaster::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    // A record of another class and assignment to itself are ignored without an error.
    const auto* source = dynamic_cast<const Settings*>(&other);
    if (!source || source == this)
        return;
    // The owner is not in the field table, so it is handled here: a record that already has a
    // raster keeps it, and one without takes the source's.
    if (!raster)
        raster = source->raster;
    KsFieldSettings::assign(other, instance, locker);
}

void KsPackedRaster::DecimatorAdapter::putScanline(int depth, const void* row, int width)
{
    // The decimator counts its outputs from 0, but level 0 is stored directly by putScanline, so
    // its depth 0 is level 1 here. The lock is the one putScanline last placed in the adapter.
    raster->putRow(depth + 1, row, width, *lock);
}

// --- Construction -------------------------------------------------------------------

KsPackedRaster::KsPackedRaster(KsImageCore* image, KsReadLocker& lock)
    : KsRaster(image, lock)
    , m_autoProfile(KsColorProfile::sRGB())
{
    // Gives the raster a valid tile width and row stride from the start: three 8-bit RGB samples,
    // which suits the sRGB automatic profile set above.
    setPixelFormat(3, false, 1, 0);
    m_profileSelector = new KsEnumParam;
    m_profileSelector->setName("ProfileSelector");
    m_profileSelector->setLabel(tr("Color profile"));
    m_profileSelector->setToolTip(tr("Choose input color profile"));
    auto* set = new KsParamSet;
    set->addParam(m_profileSelector);
    paramSets().append(set);
    init(lock);
}

KsPackedRaster::~KsPackedRaster()
{
    KsWriteLocker locker(imageLock());
    // A pyramid begun but never ended still has tiles pinned. They are released without being
    // marked dirty, since their content is given up.
    unpinOpenTiles(false);
    // The decimator was given the adapter as its output, so it goes first.
    m_decimator.reset();
    m_decimatorAdapter.reset();
}

KsRaster* ksCreatePackedRaster(KsImageCore* image, KsReadLocker& lock)
{
    return new KsPackedRaster(image, lock);
}

// --- Overrides ------------------------------------------------------------------------

void KsPackedRaster::invalidate(KsReadLocker& lock)
{
    // Only the dependants are told. The stored tiles are the image itself and have no source
    // raster from which they could be computed again.
    for (int i = 0; i < dependantCount(); ++i)
        dependant(i)->invalidate(lock);
}

KsRaster::SettingsBase* KsPackedRaster::newSettings()
{
    return new Settings(this);
}

KsPackedRaster::Settings* KsPackedRaster::currentSettings() const
{
    return static_cast<Settings*>(settings());
}

// Reads count pixels starting at column x of one tile row; destination needs room for count
// KsPixel values. The source kind decides whether the row is copied, scaled as mono samples or
// sent through the input transform.
void KsPackedRaster::loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination,
                              KsReadLocker& lock)
{
    const uint8_t* source = static_cast<const uint8_t*>(tile) + size_t(row) * size_t(m_rowStride)
        + size_t(x) * size_t(m_pixelBytes);
    auto* pixels = reinterpret_cast<KsPixel*>(destination);
    // These tiles hold finished KsPixel values, so the stored pixel size has to equal
    // sizeof(KsPixel) for the column offset above to be right.
    if (m_sourceKind == XTransSource) {
        std::memcpy(destination, source, size_t(count) * sizeof(KsPixel));
        return;
    }
    if (m_sourceKind == MonoDngSource) {
        uint16_t sample = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Copied bytewise because the sample's address need not be aligned. Dividing by 256
            // brings 16 bits to the internal scale: 32768 becomes 128 in all three colours, with
            // 256 as the fourth component.
            std::memcpy(&sample, source + size_t(i) * size_t(m_pixelBytes), sizeof sample);
            const float v = float(sample) / 256.0f;
            pixels[i] = KsPixel(v, v, v, 256.0f);
        }
        KsImageCore* owner = imageCore();
        if (owner && owner->cameraProfile(lock).isEnabled())
            owner->cameraProfile(lock).sensorProfile().linearisePixels(pixels, pixels, count);
        return;
    }
    // Fetched once per call under its mutex, so the whole run of pixels uses one transform even if
    // another thread sets a new profile meanwhile.
    const KsColorTransform transform = inputTransform();
    transform.transform(static_cast<const void*>(source), pixels, count);
}

// The current record's profile is the one its transform is built with;
// the default shows its profile's item.
void KsPackedRaster::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock)
{
    auto* s = static_cast<Settings*>(&record);
    KsMutexLocker locker(s->mutex());
    // A default record only moves the selector's default mark. No transform is built, so the
    // pixels in use are unaffected.
    if (target == KsParamTarget::Default) {
        m_profileSelector->setDefaultIndex(indexOfProfile(s->inputIccProfile));
        return;
    }
    if (target != KsParamTarget::Value)
        return;
    // Both branches write back the profile that makeInputTransform really used, which can differ
    // from the one passed in. The settings mutex is held while that call takes the transform
    // mutex, so code holding the transform mutex must not ask for the settings mutex.
    if (s->iccProfileMode == 0) {
        s->inputIccProfile = makeInputTransform(m_autoProfile, lock);
        m_profileSelector->setCurrentIndex(0, this);
    } else {
        s->inputIccProfile = makeInputTransform(s->inputIccProfile, lock);
        m_profileSelector->setCurrentIndex(indexOfProfile(s->inputIccProfile), this);
    }
}

void KsPackedRaster::paramToSettings(KsParamSpec* param, KsReadLocker& lock)
{
    if (param != m_profileSelector)
        return;
    const int v = m_profileSelector->currentIndex();
    // The change arrives through a queued signal: a profile that cannot be
    // used is reported here rather than thrown into the event loop, and
    // the selector is set back to the profile in use.
    try {
        // Runs before the mode is touched: if the profile is refused with an exception, the record
        // still holds its old mode and profile, and the handler below can restore the selector
        // from them.
        if (v >= 0 && v < m_profileChoices.size())
            setInputProfile(m_profileChoices.at(v), lock);
        {
            // The inner block ends the hold on the settings mutex before settingsToParams runs,
            // because pushToParams takes that mutex itself. Item 0 is the automatic profile, hence
            // mode 0; any other index means a chosen one.
            Settings* s = currentSettings();
            KsMutexLocker locker(s->mutex());
            s->iccProfileMode = v != 0 ? 1 : 0;
        }
        settingsToParams(lock);
    } catch (const KsEx& e) {
        KsMessageLog::warning(e.message());
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        m_profileSelector->setCurrentIndex(s->iccProfileMode == 0 ? 0 : indexOfProfile(s->inputIccProfile), this);
    }
}

// --- Configuration -----------------------------------------------------------------------

void KsPackedRaster::setSourceKind(int kind)
{
    m_sourceKind = kind;
    // For this kind loadTile copies the pixels without the input transform, so a profile choice
    // would have no effect.
    m_profileSelector->setHidden(kind == XTransSource);
}

int KsPackedRaster::bitsPerSample() const
{
    return bitsOf(m_sampleType);
}

// Sets the layout of a stored pixel and derives tile width and row stride from it. Three samples
// of type 1 take 3 * 16 / 8 = 6 bytes. It must come before the dimensions; on an existing pyramid
// only a format with the same pixel size is accepted.
void KsPackedRaster::setPixelFormat(int channels, bool hasAlpha, int colorModel, int sampleType)
{
    const int bits = bitsOf(sampleType);
    if (channels < 1 || channels > 5 || bits == 0)
        throw KsEx(QString("KsPackedRaster: Unsupported pixel format (%1 samples of type %2)")
                       .arg(channels)
                       .arg(sampleType));
    // The tile width follows from the pixel size, and the tile tables from
    // the tile width: a pyramid laid out for another size would be misread.
    if (levelCount() > 0 && levelWidth(0) > 0 && channels * bits / 8 != m_pixelBytes)
        throw KsEx("Bug in KsPackedRaster: Pixel format set after the dimensions");
    m_channels = channels;
    m_hasAlpha = hasAlpha;
    m_colorModel = colorModel;
    m_sampleType = sampleType;
    m_pixelBytes = channels * bits / 8;
    // As many pixels as fit a cache tile of the given height, rounded down to a multiple of 4: 343
    // becomes 340. A quotient below 4 would round to 0, so the width is held at 1 or more.
    const int32_t w = (ksTileCache()->tileBytes() / (tileHeight() * m_pixelBytes)) & ~3;
    setTileWidth(std::max(1, w));
    m_rowStride = tileWidth() * m_pixelBytes;
}

void KsPackedRaster::setAutoProfile(const KsColorProfileRef& profile, KsReadLocker& lock)
{
    // The automatic profile is put in use first and the list rebuilt after it, since
    // buildProfileChoices reads both the member and the record.
    m_autoProfile = profile;
    setInputProfile(profile, lock);
    buildProfileChoices(lock);
}

void KsPackedRaster::setInputProfile(const KsColorProfileRef& profile, KsReadLocker& lock)
{
    // Built before the record is locked and changed: if no transform can be made, the exception
    // leaves the record's profile as it was.
    KsColorProfileRef used = makeInputTransform(profile, lock);
    Settings* s = currentSettings();
    KsMutexLocker locker(s->mutex());
    s->inputIccProfile = used;
}

KsColorTransform KsPackedRaster::inputTransform() const
{
    KsMutexLocker locker(m_transformMutex);
    return m_inputTransform;
}

void KsPackedRaster::setInputTransform(const KsColorTransform& transform)
{
    KsMutexLocker locker(m_transformMutex);
    m_inputTransform = transform;
}

// Builds and installs the transform for a profile and returns the profile really used, which
// callers must store in place of their own. A missing or invalid profile gives way to the colour
// model's built-in default; CMYK and Lab have none, so they throw. The transform in use is
// replaced only after initToInternal has succeeded.
KsColorProfileRef KsPackedRaster::makeInputTransform(const KsColorProfileRef& profile, KsReadLocker& lock)
{
    (void)lock;
    KsColorProfileRef p = profile;
    KsColorTransform transform;
    transform.setPixelFormat(m_colorModel);
    transform.setHasAlpha(m_hasAlpha);
    transform.setDataType(m_sampleType);
    transform.setLinear(m_sampleType == 2);
    transform.setIntent(0);
    if (!p || !p->isValid()) {
        p = defaultProfileOf(m_colorModel);
        if (!p)
            throw KsEx(tr("No color profile provided for CMYK or LAB data"));
    }
    // A grey image can only use a grey profile, so an RGB one, for example, is replaced without a
    // message.
    if (m_colorModel == 0 && p->colorSpace() != 6)
        p = KsColorProfile::grayscaleGamma22();
    QString message;
    try {
        transform.setProfile(p);
        transform.initToInternal();
    } catch (const KsEx& e) {
        message = tr("Failed to create color transform: %2. Using default profile.").arg(e.message());
    } catch (...) {
        message = tr("Failed to create color transform. Using default profile.");
    }
    // The second attempt stands outside the try block, so its failure reaches the caller. For CMYK
    // and Lab there is no fallback, and the same profile is tried once more.
    if (!message.isEmpty()) {
        if (m_colorModel == 0)
            KsMessageLog::info(message);
        else
            KsMessageLog::warning(message);
        if (KsColorProfileRef fallback = defaultProfileOf(m_colorModel))
            p = fallback;
        transform.setProfile(p);
        transform.initToInternal();
    }
    setInputTransform(transform);
    return p;
}

void KsPackedRaster::appendChoices(const QList<KsColorProfileRef>& profiles)
{
    for (const KsColorProfileRef& profile : profiles) {
        // The size before the append is the index the profile is about to get, so the item has to
        // be added first for its number to match m_profileChoices.
        m_profileSelector->addItem(profile->description(), m_profileChoices.size());
        m_profileChoices.append(profile);
    }
}

void KsPackedRaster::buildProfileChoices(KsReadLocker& lock)
{
    // Items and m_profileChoices are emptied together, because an item's number is an index into
    // that list.
    m_profileSelector->clear();
    m_profileChoices.clear();
    const int space = offeredSpace(m_colorModel);
    if (!m_autoProfile || !m_autoProfile->isValid()) {
        // Passing the null profile makes makeInputTransform pick the built-in default, which is
        // then read back from the record as the automatic profile. setInputProfile locks the
        // settings mutex itself, so it is called before the lock here.
        setInputProfile(KsColorProfile::nullProfile(), lock);
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        m_autoProfile = s->inputIccProfile;
    }
    // The automatic profile has to be entry 0: paramToSettings and pushToParams treat that index
    // as mode 0. The separator gets no entry in m_profileChoices.
    m_profileChoices.append(m_autoProfile);
    m_profileSelector->addItem(QString("Auto: %1").arg(m_autoProfile->description()), 0);
    m_profileSelector->addSeparator(QString());
    KsColorManager* manager = KsColorManager::instance();
    appendChoices(KsColorManager::sortByDescription(manager->profiles(space, 0) + manager->profiles(space, 1)));
    if (space == 5)
        appendChoices({KsColorProfile::proPhotoLinearRGB(), KsColorProfile::sRGBLinear()});
    else if (space == 6)
        appendChoices({KsColorProfile::grayscaleLinear()});
    Settings* s = currentSettings();
    KsMutexLocker locker(s->mutex());
    m_profileSelector->setCurrentIndex(s->iccProfileMode != 0 ? indexOfProfile(s->inputIccProfile) : 0, this);
}

KsColorProfileRef KsPackedRaster::findProfileByDescription(const QString& text) const
{
    for (const KsColorProfileRef& profile : m_profileChoices) {
        if (profile && profile->description() == text)
            return profile;
    }
    return KsColorProfile::nullProfile();
}

// Compares descriptions, not pointers, and returns the first match. Null and unlisted profiles
// give 0, the automatic item, and so does a profile whose description equals the automatic one's.
int KsPackedRaster::indexOfProfile(const KsColorProfileRef& profile) const
{
    if (!profile)
        return 0;
    const QString text = profile->description();
    for (int i = 0; i < m_profileChoices.size(); ++i) {
        if (m_profileChoices.at(i) && m_profileChoices.at(i)->description() == text)
            return i;
    }
    return 0;
}

// --- Storing the image ----------------------------------------------------------------

void KsPackedRaster::beginPyramid(KsReadLocker& lock)
{
    (void)lock;
    // Pins left by an unfinished pyramid are given back before the tables that record them are
    // overwritten; afterwards nothing would know of them.
    unpinOpenTiles(false);
    const int n = levelCount();
    // Counters and open-tile tables are sized from the current levels, so the dimensions must be
    // set before this call.
    m_rowCounters.assign(size_t(n), 0);
    m_openTileRows.assign(size_t(n), std::vector<TileSlot*>());
    for (int i = 0; i < n; ++i)
        m_openTileRows[size_t(i)].assign(size_t(tilesAcross(i)), nullptr);
    m_decimatorAdapter = new DecimatorAdapter(this);
    m_decimator.reset();
    // A single level needs no halving (and the decimator takes at most
    // four samples a pixel, so a five-sample image must fit one tile).
    if (n < 2)
        return;
    KsDecimator::Description description;
    // Level 0 is stored directly, so the decimator produces one level fewer than the pyramid has.
    description.levelCount = n - 1;
    description.everyLevel = 1;
    description.adapter = m_decimatorAdapter;
    description.width = levelWidth(0);
    description.height = levelHeight(0);
    description.channels = m_channels;
    // The raster's own sample type: the rows pushed are stored rows. The
    // input transform is only rebuilt when a profile is set, so after a
    // later setPixelFormat it may still describe the old type.
    description.sampleType = m_sampleType;
    // Lab a* and b* are signed in float data.
    description.clampAtZero = m_colorModel == 3 ? 0 : 1;
    m_decimator.reset(new KsDecimator);
    m_decimator->initTop(description);
}

void KsPackedRaster::putScanline(const void* row, int width, KsReadLocker& lock)
{
    putRow(0, row, width, lock);
    if (levelCount() >= 2 && m_decimator) {
        // The decimator calls the adapter without a lock, so the caller's is passed by pointer. It
        // stays set after the return, and rows still delivered by endPyramid use the lock of the
        // last putScanline, which must therefore still exist.
        m_decimatorAdapter->lock = &lock;
        m_decimator->pushRow(fullWidthRow(row, width));
    }
}

// The decimator was set up for the full width of level 0, while putRow also takes shorter rows.
// With 3-byte pixels, 100 given of 120 copies 300 bytes and leaves 60 zero. The returned buffer is
// only good until the next call.
const void* KsPackedRaster::fullWidthRow(const void* row, int width)
{
    const size_t full = size_t(levelWidth(0)) * size_t(m_pixelBytes);
    const size_t given = size_t(std::max(width, 0)) * size_t(m_pixelBytes);
    if (given >= full)
        return row;
    m_paddedRow.assign(full, 0);
    std::memcpy(m_paddedRow.data(), row, given);
    return m_paddedRow.data();
}

// Appends one row to a level; the row number comes from the level's counter, so rows must arrive
// in order from the top. At most one row of tiles per level is pinned at a time.
void KsPackedRaster::putRow(int level, const void* row, int width, KsReadLocker& lock)
{
    (void)lock;
    // Before beginPyramid the counter table is empty, so every level is refused here.
    if (level < 0 || level >= int(m_rowCounters.size()))
        throw KsEx("Bug in KsPackedRaster: No such level or no pyramid begun");
    if (width > levelWidth(level))
        throw KsEx("Bug in KsPackedRaster: Scanline too long");
    const int32_t y = m_rowCounters[size_t(level)];
    if (y >= levelHeight(level))
        throw KsEx("Bug in KsPackedRaster: Too many scanlines");
    // With a tile height of 256, for instance, image row 600 falls in tile row 2 at row 88 inside
    // the tile.
    const int32_t t = y / tileHeight();
    const int32_t r = y % tileHeight();
    std::vector<TileSlot*>& open = m_openTileRows[size_t(level)];
    if (r == 0) {
        // The first row of a new tile row hands the finished tiles back as dirty and pins the next
        // ones. Each entry is null while its successor is being pinned, so if that throws,
        // unpinOpenTiles cannot release the old tile twice.
        for (size_t i = 0; i < open.size(); ++i) {
            if (open[i])
                ksTileCache()->unpinDirty(open[i]->header);
            open[i] = nullptr;
            TileSlot& slot = tileEntry(level, t, int32_t(i));
            ksTileCache()->pinTile(slot.header, true);
            open[i] = &slot;
        }
    }
    const auto* source = static_cast<const uint8_t*>(row);
    int32_t copied = 0;
    for (TileSlot* slot : open) {
        // The tile's share of the row, never negative. A row of 800 pixels over tiles of 340 gives
        // 340, 340 and 120, and the last tile's other 220 pixels are zeroed below.
        const int32_t k = std::max(0, std::min(width - copied, tileWidth()));
        uint8_t* target = static_cast<uint8_t*>(slot->header->block->data()) + size_t(r) * size_t(m_rowStride);
        std::memcpy(target, source + size_t(copied) * size_t(m_pixelBytes), size_t(k) * size_t(m_pixelBytes));
        // The tile was pinned without being cleared: whatever the row does
        // not cover is zeroed, so no bytes of an earlier tile remain.
        std::memset(target + size_t(k) * size_t(m_pixelBytes), 0, size_t(tileWidth() - k) * size_t(m_pixelBytes));
        copied += k;
    }
    m_rowCounters[size_t(level)] = y + 1;
}

void KsPackedRaster::clearUnwrittenRows()
{
    for (size_t level = 0; level < m_openTileRows.size(); ++level) {
        // The counter's remainder is the first unwritten row of the open tiles: after 2500 rows
        // with a tile height of 256 it is 196, and rows 196 to 255 are zeroed. A remainder of 0
        // means the open tiles are full or none were opened.
        const int32_t r = m_rowCounters[level] % tileHeight();
        if (r == 0)
            continue;
        for (TileSlot* slot : m_openTileRows[level]) {
            if (!slot)
                continue;
            auto* data = static_cast<uint8_t*>(slot->header->block->data());
            std::memset(data + size_t(r) * size_t(m_rowStride), 0, size_t(tileHeight() - r) * size_t(m_rowStride));
        }
    }
}

void KsPackedRaster::unpinOpenTiles(bool dirty)
{
    for (std::vector<TileSlot*>& open : m_openTileRows) {
        // Taken by reference so that the entry itself becomes null, which makes a repeated call
        // harmless.
        for (TileSlot*& slot : open) {
            if (!slot)
                continue;
            if (dirty)
                ksTileCache()->unpinDirty(slot->header);
            else
                ksTileCache()->unpinTile(slot->header);
            slot = nullptr;
        }
    }
}

// The order matters. Rows the decimator still delivers need their tiles open, and the zeroing
// writes into tile memory, so both come before the unpinning; the levels are declared valid last.
void KsPackedRaster::endPyramid()
{
    if (m_decimator) {
        m_decimator->finish();
        m_decimator.reset();
    }
    clearUnwrittenRows();
    unpinOpenTiles(true);
    markAllLevelsValid();
}

void KsPackedRaster::copySettings(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                                  const char* destinationNs, KsXMP& destination)
{
    Settings::copyGroups(sourceNs, source, instance, groups, destinationNs, destination);
}

// --- Diagnostic images ------------------------------------------------------------------

template <class Fill>
void KsPackedRaster::loadTestPattern(const KsColorProfileRef& profile, int bytesPerPixel, KsStatus* status,
                                     KsReadLocker& lock, Fill fill)
{
    // The row buffer and the fill function are laid out by bytesPerPixel, while putRow copies by
    // the raster's own pixel size. The format must therefore be set before this call.
    if (bytesPerPixel != m_pixelBytes)
        throw KsEx("Bug in KsPackedRaster: Test pattern does not match the pixel format");
    setAutoProfile(profile, lock);
    setDimensions(kTestWidth, kTestHeight, lock);
    std::vector<uint8_t> row(size_t(kTestWidth) * size_t(bytesPerPixel));
    // If anything throws between here and endPyramid, the tiles stay pinned until the next
    // beginPyramid or the destructor releases them.
    beginPyramid(lock);
    KsStatusScope scope(status, 0, kTestHeight, false);
    for (int y = 0; y < kTestHeight; ++y) {
        if (y % 32 == 0)
            scope.showProgress(y, QString());
        // The fill function gets the column and row both wrapped at 256 and as they are, so a
        // pattern can repeat in blocks or run across the image.
        for (int x = 0; x < kTestWidth; ++x)
            fill(row.data() + size_t(x) * size_t(bytesPerPixel), x % 256, y % 256, x, y);
        putScanline(row.data(), kTestWidth, lock);
    }
    endPyramid();
}

namespace {

// Writes the values one after another with memcpy, as a pixel in the byte buffer need not be
// aligned for T. The values together must fill exactly one pixel.
template <class T>
void storeSamples(uint8_t* at, std::initializer_list<T> values)
{
    for (T v : values) {
        std::memcpy(at, &v, sizeof v);
        at += sizeof v;
    }
}

} // namespace

void KsPackedRaster::loadTestPatternRGB8(KsStatus* status, KsReadLocker& lock)
{
    // Emptying the pyramid first lets setPixelFormat change the pixel size, which it refuses while
    // level 0 has a width. The other patterns start the same way.
    setDimensions(0, 0, lock);
    setPixelFormat(3, false, 1, 0);
    loadTestPattern(KsColorProfile::proPhotoRGB(), 3, status, lock, [](uint8_t* p, int a, int b, int, int) {
        // Red follows the column, green the row, and blue falls with their distance: 200 and 50
        // give 255 - 150 = 105.
        storeSamples<uint8_t>(p, {uint8_t(a), uint8_t(b), uint8_t(255 - std::abs(a - b))});
    });
}

void KsPackedRaster::loadTestPatternRGBA8(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(4, true, 1, 0);
    loadTestPattern(KsColorProfile::proPhotoRGB(), 4, status, lock, [](uint8_t* p, int a, int b, int, int) {
        // The fourth sample repeats blue, so alpha is highest on the diagonal of each 256-pixel
        // block and lowest in the two corners off it.
        const auto c = uint8_t(255 - std::abs(a - b));
        storeSamples<uint8_t>(p, {uint8_t(a), uint8_t(b), c, c});
    });
}

void KsPackedRaster::loadTestPatternRGB16(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(3, false, 1, 1);
    loadTestPattern(KsColorProfile::proPhotoRGB(), 6, status, lock, [](uint8_t* p, int a, int b, int, int) {
        // The 8-bit ramps times 256, so red and green end at 65280, while blue is taken from
        // 65535: 200 and 50 give 51200, 12800 and 27135.
        storeSamples<uint16_t>(p, {uint16_t(256 * a), uint16_t(256 * b), uint16_t(65535 - std::abs(256 * a - 256 * b))});
    });
}

void KsPackedRaster::loadTestPatternRGBA16(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(4, true, 1, 1);
    loadTestPattern(KsColorProfile::proPhotoRGB(), 8, status, lock, [](uint8_t* p, int a, int b, int, int) {
        const auto c = uint16_t(65535 - std::abs(256 * a - 256 * b));
        storeSamples<uint16_t>(p, {uint16_t(256 * a), uint16_t(256 * b), c, c});
    });
}

void KsPackedRaster::loadTestPatternGray8(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(1, false, 0, 0);
    // A diagonal ramp that wraps at 256: column 200 in row 100 gives 300 % 256 = 44.
    loadTestPattern(testGrayProfile(), 1, status, lock, [](uint8_t* p, int, int, int x, int y) {
        *p = uint8_t((x + y) % 256);
    });
}

void KsPackedRaster::loadTestPatternGray16(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(1, false, 0, 1);
    loadTestPattern(testGrayProfile(), 2, status, lock, [](uint8_t* p, int, int, int x, int y) {
        // The same ramp times 256, so the 8-bit value 44 becomes 11264.
        storeSamples<uint16_t>(p, {uint16_t(256 * ((x + y) % 256))});
    });
}

void KsPackedRaster::loadTestPatternRGBFloat(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(3, false, 1, 2);
    loadTestPattern(testLinearRGBProfile(), 12, status, lock, [](uint8_t* p, int a, int b, int, int) {
        const float c = float(255 - std::abs(a - b));
        // The profile is linear, so the ramps are squared to rise as with a gamma of 2: 128
        // becomes 128 * 128 / 256 = 64.
        storeSamples<float>(p, {float(a) * float(a) / 256.0f, float(b) * float(b) / 256.0f, c * c / 256.0f});
    });
}

void KsPackedRaster::loadTestPatternGrayAlphaFloat(KsStatus* status, KsReadLocker& lock)
{
    setDimensions(0, 0, lock);
    setPixelFormat(2, true, 0, 2);
    loadTestPattern(testLinearRGBProfile(), 8, status, lock, [](uint8_t* p, int a, int b, int, int) {
        const float d = float(std::abs(b - a));
        // Grey is 0 on the diagonal of each block and grows with the squared distance from it:
        // columns and rows 64 apart give 4096 / 256 = 16. The second sample is a constant alpha.
        storeSamples<float>(p, {d * d / 256.0f, 192.0f});
    });
}
