// The values an image derives once from its raw data: clip and white
// levels, the as-shot white balance, the automatic noise profile, the
// preview histogram and the clip masks.

#include "image/document/KsImage.h"

#include "core/KsAlignedMemory.h"
#include "core/KsBandHelpers.h"
#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsStatus.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "image/document/KsImageCells.h"
#include "io/KsFileUtils.h"
#include "io/KsRawFile.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsHalving.h"
#include "platform/KsOsSystem.h"
#include "processing/raw/KsHighlightRecovery.h"
#include "processing/stages/KsAutoExposure.h"
#include "processing/stages/KsImageHighlights.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace
{
const int kPreviewSize = 512;
const int kGrid = 16;

// Guards the clip masks and the preview histogram of every image.
KsCriticalSection& clipDataLock()
{
    static KsCriticalSection lock;
    return lock;
}

// Guards the noise profiles of every image.
KsMutex& noiseProfileMutex()
{
    static KsMutex mutex;
    return mutex;
}

// Embedded previews are read one at a time: reading may fill caches of
// the metadata record. Taken last, with nothing taken inside it.
std::mutex& previewMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool startsWith(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

bool finitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

// The weight of a preview cell: neutral, mid-bright cells count most.
float cellWeight(const KsPixel& m, const float thresholds[3])
{
    if (m.r >= thresholds[0] || m.g >= thresholds[1] || m.b >= thresholds[2])
        return 0.0001f;
    const float lr = std::log(std::max(0.01f, m.r)), lg = std::log(std::max(0.01f, m.g)),
                lb = std::log(std::max(0.01f, m.b));
    const float s = (lb - lg) * (lb - lg) + (lr - lg) * (lr - lg) + (lr - lb) * (lr - lb);
    const float wc = 1.0f / ((s * s + 1.0f) * (s * s + 1.0f));
    const float d = (5.0f - (lr + lg + lb) / 3.0f) * 0.5f;
    return wc * (1.0f / (d * d + 1.0f));
}

KsPixel mapThrough(const KsMatrix& m, const KsPixel& p)
{
    if (m.rows() != 3 || m.cols() != 3)
        return p;
    const float v[3] = {p.r, p.g, p.b};
    float out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = m(i, 0) * v[0] + m(i, 1) * v[1] + m(i, 2) * v[2];
    return KsPixel(out[0], out[1], out[2], p.a);
}
} // namespace

// --- Clip and white levels ---------------------------------------------------------------

KsPixel KsImage::rawClipLevelsFor(const QString& make, const QString& model, const float maxima[4])
{
    float r = std::max(maxima[0], 170.0f), g = std::max(maxima[1], 170.0f), b = std::max(maxima[2], 170.0f);
    float fourth = maxima[3];
    if (startsWith(make, "Canon")) {
        float h = std::min(std::max(r, b), g);
        float t = 170.0f;
        if (startsWith(model, "Canon EOS 6D"))
            h = std::min({r, g, b});
        if (startsWith(model, "Canon EOS 5D Mark III")) {
            h = std::min({r, g, b});
            t = 165.0f;
        }
        if (h > t)
            r = g = b = h;
    }
    if (startsWith(make, "Hasselblad")) {
        r = g = b = 128.0f;
        fourth = 256.0f;
    }
    if (startsWith(make, "Olympus") && model.contains(QLatin1String("E-PM1"))) {
        r *= 0.91f;
        g *= 0.91f;
        b *= 0.91f;
    }
    if (startsWith(make, "Panasonic") && model.contains(QLatin1String("DMC-GX8"))) {
        r *= 0.92f;
        g *= 0.92f;
        b *= 0.92f;
    }
    const float m = std::max({r, g, b});
    return KsPixel(m, g >= 0.9f * m ? g : m, m, fourth);
}

KsRGGBConverter* KsImage::rggbConverter() const
{
    KsLayer* layer = baseLayer();
    return layer ? qobject_cast<KsRGGBConverter*>(layer->baseRaster()) : nullptr;
}

KsRawRaster* KsImage::rawRaster() const
{
    KsRGGBConverter* converter = rggbConverter();
    return converter ? converter->rawRaster() : nullptr;
}

KsPixel KsImage::rawClipLevels(KsReadLocker&) const
{
    if (m_clipLevelsDone.load(std::memory_order_acquire))
        return m_rawClipLevels;
    KsRawRaster* raw = rawRaster();
    if (!raw)
        return KsPixel(256.0f, 256.0f, 256.0f, 256.0f);
    const std::lock_guard<std::mutex> hold(m_clipLevelsMutex);
    if (!m_clipLevelsDone.load(std::memory_order_relaxed)) {
        m_rawClipLevels = rawClipLevelsFor(m_metadata.tiff.Make.valueOr(QString()),
                                           m_metadata.tiff.Model.valueOr(QString()), raw->channelMaxima());
        m_clipLevelsDone.store(true, std::memory_order_release);
    }
    return m_rawClipLevels;
}

void KsImage::setRawClipLevels(float red, float green, float blue, float alpha)
{
    const std::lock_guard<std::mutex> hold(m_clipLevelsMutex);
    m_rawClipLevels = KsPixel(red, green, blue, alpha);
    m_clipLevelsDone.store(true, std::memory_order_release);
}

float KsImage::rawWhiteLevel(KsReadLocker&) const
{
    if (m_whiteLevelDone.load(std::memory_order_acquire))
        return m_rawWhiteLevel;
    // Before the image has its layer nothing is known yet; remember nothing.
    if (!baseLayer())
        return 256.0f;
    const std::lock_guard<std::mutex> hold(m_clipLevelsMutex);
    if (!m_whiteLevelDone.load(std::memory_order_relaxed)) {
        KsRawRaster* raw = rawRaster();
        m_rawWhiteLevel = raw ? raw->channelMaxima()[1] : 256.0f;
        m_whiteLevelDone.store(true, std::memory_order_release);
    }
    return m_rawWhiteLevel;
}

// --- As-shot white balance ---------------------------------------------------------------

// Levels red, green, green, blue: every value must be positive, and the
// gains finite and positive.
bool KsImage::asShotFromLevels(const QList<float>& levels, float gains[4]) const
{
    if (levels.size() != 4)
        return false;
    for (float v : levels)
        if (!(v > 0.001f) || !std::isfinite(v))
            return false;
    const float green = 0.5f * (levels[1] + levels[2]);
    const float red = levels[0] / green, blue = levels[3] / green;
    if (!finitePositive(red) || !finitePositive(blue))
        return false;
    gains[0] = red;
    gains[1] = 1.0f;
    gains[2] = blue;
    gains[3] = 1.0f;
    return true;
}

bool KsImage::asShotColorEstimate(KsReadLocker& locker, float gains[4])
{
    if (!m_asShotDone.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> hold(m_asShotMutex);
        if (!m_asShotDone.load(std::memory_order_relaxed)) {
            ++m_asShotRuns;
            float g[4] = {2.0f, 1.0f, 1.4f, 1.0f};
            bool derived = true;
            if (asShotFromLevels(m_metadata.aux.WBLevels.valueOr({}), g)) {
            } else if (measureAsShotColor(m_metadata, g, locker)) {
                g[1] = 1.0f;
                g[3] = 1.0f;
            } else if (!asShotFromLevels(m_metadata.aux.WBDaylight.valueOr({}), g)) {
                g[0] = 2.0f;
                g[1] = 1.0f;
                g[2] = 1.4f;
                g[3] = 1.0f;
                derived = false;
            }
            std::copy(g, g + 4, m_asShotGains);
            m_asShotDerived = derived;
            m_asShotDone.store(true, std::memory_order_release);
        }
    }
    std::copy(m_asShotGains, m_asShotGains + 4, gains);
    return m_asShotDerived;
}

bool KsImage::measureAsShotColor(KsMetadata& metadata, float gains[4], KsReadLocker& locker)
{
    KsRGGBConverter* converter = rggbConverter();
    KsRawRaster* raw = converter ? converter->rawRaster() : nullptr;
    const QString path = metadata.output.path;
    if (!raw || !isRaw() || path.isEmpty())
        return false;
    QImage preview;
    try {
        const std::lock_guard<std::mutex> hold(previewMutex());
        preview = loadEmbeddedPreview(metadata, path, kPreviewSize, KsColorProfile::internalLinearRGB());
    } catch (const KsEx& e) {
        // A broken preview only means the white comes from elsewhere.
        KsMessageLog::warning(QStringLiteral("No as-shot white from the preview of %1: %2").arg(path, e.message()));
        return false;
    }
    if (preview.isNull())
        return false;

    const QVector<KsPixel> previewCells = ksImageCellGrid(preview, kGrid);
    const KsPixel clip = rawClipLevels(locker);
    const float thresholds[3] = {clip.r * 0.93f, clip.g * 0.93f, clip.b * 0.93f};
    const KsMatrix inverse = m_cameraProfile.illumProfile().inverseMatrixTransform();

    // The demosaic level: from the smallest up to the first of 512 pixels
    // or more, in raw levels (the demosaic raster may be twice their size).
    int32_t level = converter->levelCount() - 1;
    while (level > 0 && converter->levelWidth(level) < 512 && converter->levelHeight(level) < 512)
        --level;
    const int32_t ratio = std::max(1, converter->levelWidth(0) / std::max(1, raw->levelWidth(0)));
    int32_t rawLevel = level;
    for (int32_t r = ratio; r > 1; r /= 2)
        --rawLevel;
    rawLevel = std::clamp(rawLevel, 0, raw->levelCount() - 1);
    KsRectContents contents;
    contents.level = rawLevel;
    contents.rect = KsRect(0, 0, raw->levelWidth(rawLevel), raw->levelHeight(rawLevel));
    contents.edgeMode = 1;
    KsCalcStatus status;
    const KsRefPtr<KsPlanarData> planes = raw->calcRawPlanes(contents, status, locker, nullptr);
    KsRefPtr<KsChunkyData> colour = KsChunkyData::create(planes->width, planes->height);
    ksRawPlanesToChunky(planes, colour);
    return asShotFromCells(previewCells, ksChunkyCellGrid(*colour, kGrid), thresholds, inverse, gains);
}

bool KsImage::asShotFromCells(const QVector<KsPixel>& previewCells, const QVector<KsPixel>& rawCells,
                              const float thresholds[3], const KsMatrix& inverse, float gains[4])
{
    double red = 0.000001, blue = 0.000001, weights = 0.000001;
    for (int i = 0; i < previewCells.size() && i < rawCells.size(); ++i) {
        const float w = cellWeight(previewCells[i], thresholds);
        const KsPixel p = mapThrough(inverse, previewCells[i]);
        const KsPixel& c = rawCells[i];
        // A dark raw cell carries no colour: it would divide by zero.
        if (!(p.r >= 2.0f && p.g >= 2.0f && p.b >= 2.0f) || !(c.r >= 0.01f && c.b >= 0.01f))
            continue;
        const float gp = std::max(0.01f, p.g), gr = std::max(0.01f, c.g);
        red += double((p.r / gp) / (c.r / gr)) * w;
        blue += double((p.b / gp) / (c.b / gr)) * w;
        weights += w;
    }
    const float r = float(red / weights), b = float(blue / weights);
    if (!finitePositive(r) || !finitePositive(b) || weights < 0.0001)
        return false;
    gains[0] = r;
    gains[1] = 1.0f;
    gains[2] = b;
    gains[3] = 1.0f;
    return true;
}

// --- Noise profile -----------------------------------------------------------------------

KsNoiseProfile KsImage::autoNoiseProfile(KsRaster* raster, KsStatus* status, KsReadLocker& locker)
{
    KsMutexLocker hold(noiseProfileMutex());
    if (m_noiseProfile.isValid() || m_noiseMeasured)
        return m_noiseProfile;
    // The bottom of the chain; for a raw image the undemosaiced planes.
    KsRaster* bottom = raster;
    while (bottom && bottom->source())
        bottom = bottom->source();
    if (auto* converter = qobject_cast<KsRGGBConverter*>(bottom))
        if (converter->rawRaster())
            bottom = converter->rawRaster();
    if (!bottom)
        return m_noiseProfile;
    ++m_noiseRuns;
    emit beginAutoNoiseProfile();
    const KsPixel clip = rawClipLevels(locker);
    m_noiseProfile.setClipLevels(clip.r, clip.g, clip.b);
    m_noiseProfile.buildFromRaster(bottom, status, locker);
    // A measurement that found nothing is not repeated for every tile.
    m_noiseMeasured = !(status && status->isCancelled());
    emit endAutoNoiseProfile();
    return m_noiseProfile;
}

bool KsImage::autoNoiseProfile(KsRaster* raster, KsReadLocker& lock, KsNoiseProfile& profile)
{
    profile = autoNoiseProfile(raster, nullptr, lock);
    return profile.isValid();
}

void KsImage::setNoiseProfile(const KsNoiseProfile& profile)
{
    KsMutexLocker hold(noiseProfileMutex());
    m_noiseProfile = profile;
    m_noiseMeasured = false;
}

// --- Preview histogram -------------------------------------------------------------------

const KsHistogram* KsImage::previewHistogram()
{
    if (!isRaw())
        return nullptr;
    KsCriticalSectionLocker hold(clipDataLock());
    if (!m_previewHistogramDone) {
        const std::lock_guard<std::mutex> reading(previewMutex());
        m_previewHistogramValid = KsAutoExposure::loadPreviewHistogram(m_metadata, m_previewHistogram);
        m_previewHistogramDone = true;
    }
    return m_previewHistogramValid ? &m_previewHistogram : nullptr;
}

bool KsImage::previewHistogram(KsHistogram& histogram)
{
    const KsHistogram* filled = previewHistogram();
    if (!filled)
        return false;
    histogram = *filled;
    return true;
}

// --- Clip masks --------------------------------------------------------------------------

KsImage::ClipMasks::~ClipMasks()
{
    KsCriticalSectionLocker hold(clipDataLock());
    levels.clear();
    // The band file can hold the whole mask: dropping its pages takes
    // milliseconds that nobody needs to wait for, so a duplicate of its
    // descriptor, which keeps the pages, is closed on a thread of its own
    // once the file object has gone.
    if (bandFile && bandFile->isOpen()) {
        const int fd = ::dup(int(bandFile->handle()));
        bandFile.reset();
        KsRawFile::closeDescriptorInBackground(fd);
    }
}

KsRefPtr<KsChunkyData> KsImage::clipMask(int32_t level, KsReadLocker& locker, KsStatus* status)
{
    KsCriticalSectionLocker hold(clipDataLock());
    size_t index = 0;
    KsRefPtr<KsChunkyData> mask = clipMaskEntry(level, locker, status, index);
    if (mask && index == 0 && m_clipMasks.droppedBands > 0) {
        // A reader of the whole mask needs every row.
        restoreClipMaskBands(0, m_clipMasks.bandDropped.size() - 1, locker);
        mask = m_clipMasks.levels[0];
    }
    return mask;
}

// The mask entry of the level and its index, built on first use; the
// caller holds the clip-data lock. The full-size entry may miss bands.
KsRefPtr<KsChunkyData> KsImage::clipMaskEntry(int32_t level, KsReadLocker& locker, KsStatus* status, size_t& index)
{
    if (!m_clipMasks.enabled)
        return KsRefPtr<KsChunkyData>();
    KsRGGBConverter* converter = rggbConverter();
    KsRawRaster* raw = converter ? converter->rawRaster() : nullptr;
    if (m_clipMasks.levels.empty()) {
        if (!sizeClipMaskBands())
            return KsRefPtr<KsChunkyData>();
        m_clipMasks.levels.resize(m_clipMasks.sizes.size());
        m_clipMasks.levels[0] = KsChunkyData::create(m_clipMasks.sizes[0].x, m_clipMasks.sizes[0].y);
    }
    if (!m_clipMasks.done) {
        if (!raw)
            return KsRefPtr<KsChunkyData>();
        buildClipMasks(converter, locker, status);
        if (!m_clipMasks.done)
            return KsRefPtr<KsChunkyData>();
    }
    const int32_t n = int32_t(m_clipMasks.levels.size());
    index = size_t(std::clamp(level - m_clipMasks.shift, 0, n - 1));
    // A smaller level is halved from the full-size one, which then needs
    // every row.
    if (index > 0 && !m_clipMasks.levels[index] && m_clipMasks.droppedBands > 0)
        restoreClipMaskBands(0, m_clipMasks.bandDropped.size() - 1, locker);
    halveClipMasksTo(index);
    return m_clipMasks.levels[index];
}

// The raw raster's level sizes and the band records of the full-size
// mask, once; false without a raw raster. The caller holds the lock.
bool KsImage::sizeClipMaskBands()
{
    if (!m_clipMasks.sizes.empty())
        return true;
    KsRGGBConverter* converter = rggbConverter();
    KsRawRaster* raw = converter ? converter->rawRaster() : nullptr;
    if (!raw)
        return false;
    // Level 0 now; each smaller level when it is first asked for.
    for (int32_t i = 0; i < std::max(1, raw->levelCount()); ++i)
        m_clipMasks.sizes.push_back(KsPoint(raw->levelWidth(i), raw->levelHeight(i)));
    const int32_t rows = std::max(0, m_clipMasks.sizes[0].y);
    const size_t bands = size_t((rows + ClipMasks::kBandRows - 1) / ClipMasks::kBandRows);
    m_clipMasks.bandPending.assign(bands, 0);
    m_clipMasks.bandHolds.assign(bands, 0);
    m_clipMasks.bandPlanned.assign(bands, 0);
    m_clipMasks.bandSaved.assign(bands, 0);
    m_clipMasks.bandDropped.assign(bands, 0);
    return true;
}

// The full-size mask built anew into a buffer of its own: holders of the
// old one keep reading their rows, which no drop touches any more.
void KsImage::rebuildDroppedClipMask(KsReadLocker& locker)
{
    KsRGGBConverter* converter = rggbConverter();
    if (!converter || !converter->rawRaster())
        return;
    m_clipMasks.levels[0] = KsChunkyData::create(m_clipMasks.sizes[0].x, m_clipMasks.sizes[0].y);
    buildClipMasks(converter, locker, nullptr);
}

KsRefPtr<KsChunkyData> KsImage::holdClipMaskRows(int32_t level, int32_t top, int32_t height, KsPoint& held,
                                                 KsReadLocker& locker)
{
    held = KsPoint(0, -1);
    KsCriticalSectionLocker hold(clipDataLock());
    size_t index = 0;
    KsRefPtr<KsChunkyData> mask = clipMaskEntry(level, locker, nullptr, index);
    if (!mask || index != 0 || mask->height <= 0)
        return mask;
    // The rows the tile samples (each pixel between two rows), one more on
    // each side.
    const float s = std::ldexp(1.0f, level) / float(std::max(1, m_clipMasks.scale));
    const int32_t last = mask->height - 1;
    const int32_t first = std::clamp(int32_t(std::floor(float(top) * s)) - 1, 0, last);
    const int32_t end = std::clamp(int32_t(std::floor(float(top + std::max(height, 1) - 1) * s)) + 2, 0, last);
    const size_t b0 = size_t(first / ClipMasks::kBandRows);
    const size_t b1 = size_t(end / ClipMasks::kBandRows);
    if (m_clipMasks.droppedBands > 0) {
        restoreClipMaskBands(b0, b1, locker);
        mask = m_clipMasks.levels[0];
    }
    for (size_t b = b0; b <= b1; ++b)
        ++m_clipMasks.bandHolds[b];
    held = KsPoint(first, end);
    return mask;
}

// Makes the mask level at index if it is not made yet, by halving the
// nearest level above it that is made, again and again; the caller holds
// the clip-data lock. Only asked-for levels are kept: the steps between
// are let go as soon as the next one is made, since each halving gives
// the same pixels whenever it is done. A full-size render reads level 0
// and the small level of the exposure analysis, and never holds the
// levels between.
void KsImage::halveClipMasksTo(size_t index)
{
    std::vector<KsRefPtr<KsChunkyData>>& levels = m_clipMasks.levels;
    if (index == 0 || levels[index])
        return;
    size_t from = index - 1;
    while (from > 0 && !levels[from])
        --from;
    KsRefPtr<KsChunkyData> step = levels[from];
    for (size_t i = from + 1; i <= index; ++i) {
        KsRefPtr<KsChunkyData> next = KsChunkyData::create(m_clipMasks.sizes[i].x, m_clipMasks.sizes[i].y);
        ksHalveChunky(step, next, true);
        step = next;
    }
    levels[index] = step;
}

void KsImage::buildClipMasks(KsRGGBConverter* converter, KsReadLocker& locker, KsStatus* status)
{
    // Every tile of the image waits for the masks, so their passes take
    // the band helpers before other whole-image work (the noise
    // measurement that runs beside them).
    const KsBandHelpers::Precedence first;
    float gains[4];
    asShotColorEstimate(locker, gains);
    KsHighlightRecovery state;
    state.setGains(KsPixel(gains[0], gains[1], gains[2], gains[3]));
    static const KsSensorProfile plainSensor;
    const bool profiled = m_cameraProfile.isEnabled();
    if (profiled) {
        const KsIllumProfile& illum = m_cameraProfile.illumProfile();
        state.setMatrices(illum.matrixTransform(), illum.inverseMatrixTransform());
    }
    ++m_clipMaskRuns;
    std::vector<KsRefPtr<KsChunkyData>>& levels = m_clipMasks.levels;
    ksRecoverImageHighlights(state, *converter->rawRaster(), profiled ? m_cameraProfile.sensorProfile() : plainSensor,
                             levels[0], locker, status);
    if (status && status->isCancelled())
        return;
    // The smaller levels are halved again from the new level 0 on demand.
    std::fill(levels.begin() + 1, levels.end(), KsRefPtr<KsChunkyData>());
    // The converter's tiles are recovered before any pixel-aspect stretch:
    // level 0 holds one pixel per photosite, or per raw cell in half size.
    const int32_t unstretched = converter->rawRaster()->levelWidth(0) * (converter->mode() == 1 ? 1 : 2);
    const float ratio = float(unstretched) / float(std::max(1, levels[0]->width));
    m_clipMasks.scale = std::max(1, int32_t(std::floor(ratio + 0.5f)));
    m_clipMasks.shift = 0;
    while ((1 << m_clipMasks.shift) < m_clipMasks.scale)
        ++m_clipMasks.shift;
    // Every row is new: the band file's copies are stale.
    std::fill(m_clipMasks.bandSaved.begin(), m_clipMasks.bandSaved.end(), uint8_t(0));
    std::fill(m_clipMasks.bandDropped.begin(), m_clipMasks.bandDropped.end(), uint8_t(0));
    m_clipMasks.droppedBands = 0;
    m_clipMasks.done = true;
}

int32_t KsImage::clipMaskScale(int32_t level, KsReadLocker& locker)
{
    KsCriticalSectionLocker hold(clipDataLock());
    size_t index = 0;
    clipMaskEntry(level, locker, nullptr, index);
    const int32_t n = int32_t(m_clipMasks.levels.size());
    if (n == 0)
        return m_clipMasks.scale;
    return m_clipMasks.scale << std::clamp(level - m_clipMasks.shift, 0, n - 1);
}

// The bands of mask rows first..last, held inside the count.
namespace {
void bandsOf(int32_t first, int32_t last, size_t count, int32_t bandRows, size_t& b0, size_t& b1)
{
    const int32_t n = int32_t(count);
    b0 = size_t(std::clamp(first / bandRows, 0, n - 1));
    b1 = size_t(std::clamp(last / bandRows, 0, n - 1));
}
} // namespace

void KsImage::startClipMasks(KsReadLocker& locker)
{
    // One thread at a time goes on to the lock; the others find the build
    // under way (or just checked) and get on with their own work.
    if (m_clipMasksStarting.exchange(true, std::memory_order_acquire))
        return;
    struct Done
    {
        std::atomic<bool>& starting;
        ~Done() { starting.store(false, std::memory_order_release); }
    } done{m_clipMasksStarting};
    KsCriticalSectionLocker hold(clipDataLock());
    size_t index = 0;
    clipMaskEntry(0, locker, nullptr, index);
}

void KsImage::releaseClipMaskRows(int32_t first, int32_t last)
{
    KsCriticalSectionLocker hold(clipDataLock());
    countDownClipMaskBands(m_clipMasks.bandHolds, first, last);
}

void KsImage::planClipMaskRows(int32_t first, int32_t last)
{
    KsCriticalSectionLocker hold(clipDataLock());
    if (!m_clipMasks.enabled || !sizeClipMaskBands() || m_clipMasks.bandPending.empty())
        return;
    size_t b0 = 0, b1 = 0;
    bandsOf(first, last, m_clipMasks.bandPending.size(), ClipMasks::kBandRows, b0, b1);
    for (size_t b = b0; b <= b1; ++b) {
        ++m_clipMasks.bandPending[b];
        m_clipMasks.bandPlanned[b] = 1;
    }
}

void KsImage::plannedClipMaskRowsRead(int32_t first, int32_t last)
{
    KsCriticalSectionLocker hold(clipDataLock());
    countDownClipMaskBands(m_clipMasks.bandPending, first, last);
}

// One count less for each band of the rows first..last, and the bands
// that nothing wants any more given back. The caller holds the lock.
void KsImage::countDownClipMaskBands(std::vector<int32_t>& counts, int32_t first, int32_t last)
{
    if (counts.empty())
        return;
    size_t b0 = 0, b1 = 0;
    bandsOf(first, last, counts.size(), ClipMasks::kBandRows, b0, b1);
    for (size_t b = b0; b <= b1; ++b) {
        counts[b] = std::max(0, counts[b] - 1);
        dropClipMaskBand(b);
    }
}

// A full band's bytes: the band file keeps each band at a multiple.
qint64 KsImage::clipMaskBandBytes() const
{
    return qint64(ClipMasks::kBandRows) * qint64(m_clipMasks.levels[0]->rowStride) * qint64(sizeof(KsPixel));
}

char* KsImage::clipMaskBandPages(size_t band, size_t& length) const
{
    length = 0;
    const KsChunkyData& mask = *m_clipMasks.levels[0];
    const int32_t top = int32_t(band) * ClipMasks::kBandRows;
    const int32_t rows = std::min(ClipMasks::kBandRows, mask.height - top);
    if (rows <= 0)
        return nullptr;
    char* start = reinterpret_cast<char*>(mask.pixelAt(top, 0));
    size_t offset = 0;
    ksWholePages(start, size_t(rows) * size_t(mask.rowStride) * sizeof(KsPixel), offset, length);
    return start + offset;
}

// Gives a band's memory back once a plan counted it and neither a planned
// read nor a holder wants it; its rows go to the band file first (a band
// that cannot be written stays). The caller holds the lock.
void KsImage::dropClipMaskBand(size_t band)
{
    ClipMasks& masks = m_clipMasks;
    if (!masks.bandPlanned[band] || masks.bandPending[band] > 0 || masks.bandHolds[band] > 0 ||
        masks.bandDropped[band] || !masks.done || masks.levels.empty() || !masks.levels[0])
        return;
    masks.bandPlanned[band] = 0;
    size_t length = 0;
    char* pages = clipMaskBandPages(band, length);
    if (length == 0)
        return;
    const qint64 at = qint64(band) * clipMaskBandBytes();
    if (!masks.bandSaved[band]) {
        if (!masks.bandFile) {
            // Beside the tile cache's scratch file, where the user keeps
            // the process's large temporary data.
            QString folder = KsTileCache::instance()->scratchFolder();
            if (folder.isEmpty())
                folder = QDir::tempPath();
            // Named with the process's id, so that the bands of a process
            // that was killed go when the next one saves its own.
            static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("sorvane-clipmask-"));
            ksRemoveOrphanedTemporaries(folder, orphans);
            masks.bandFile = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/sorvane-clipmask-")
                                                              + QString::number(KsOsSystem::processId())
                                                              + QStringLiteral("-XXXXXX"));
            if (!masks.bandFile->open()) {
                masks.bandFile.reset();
                return;
            }
        }
        if (!masks.bandFile->seek(at) || masks.bandFile->write(pages, qint64(length)) != qint64(length))
            return;
        masks.bandSaved[band] = 1;
    }
    ksDiscardPages(pages, length);
    masks.bandDropped[band] = 1;
    ++masks.droppedBands;
}

// Reads the dropped bands among first..last back from the band file; when
// that fails the whole mask is built again. The caller holds the lock.
void KsImage::restoreClipMaskBands(size_t first, size_t last, KsReadLocker& locker)
{
    ClipMasks& masks = m_clipMasks;
    for (size_t band = first; band <= last && band < masks.bandDropped.size(); ++band) {
        if (!masks.bandDropped[band])
            continue;
        size_t length = 0;
        char* pages = clipMaskBandPages(band, length);
        const qint64 at = qint64(band) * clipMaskBandBytes();
        if (!masks.bandFile || !masks.bandFile->seek(at) || masks.bandFile->read(pages, qint64(length)) != qint64(length)) {
            rebuildDroppedClipMask(locker);
            return;
        }
        masks.bandDropped[band] = 0;
        --masks.droppedBands;
    }
}

int32_t KsImage::droppedClipMaskRows()
{
    KsCriticalSectionLocker hold(clipDataLock());
    return m_clipMasks.droppedBands * ClipMasks::kBandRows;
}

void KsImage::setClipMasksEnabled(bool enabled)
{
    KsCriticalSectionLocker hold(clipDataLock());
    m_clipMasks.enabled = enabled;
}

void KsImage::invalidateClipMasks()
{
    KsCriticalSectionLocker hold(clipDataLock());
    m_clipMasks.done = false;
}

const KsSensorProfile* KsImage::rawSensorProfile(KsReadLocker&)
{
    return m_cameraProfile.isEnabled() ? &m_cameraProfile.sensorProfile() : nullptr;
}

void KsImage::setBalanceGreens(bool on, KsReadLocker&) { m_cameraProfile.setEqualiseGreens(on); }
