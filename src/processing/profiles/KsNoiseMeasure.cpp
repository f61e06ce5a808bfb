// Measuring the noise of an image into a noise profile and fitting the
// profile's tables to the measured blocks.

#include "processing/profiles/KsNoiseProfile.h"

#include "core/KsEx.h"
#include "core/KsParallelBands.h"
#include "core/KsPhaseTimes.h"
#include "core/KsProcessorInfo.h"
#include "core/KsStatus.h"
#include "numerics/KsMathLists.h"
#include "pixel/KsLocalMeasures.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPixelRaster.h"
#include "pixel/KsPixelRequest.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "processing/profiles/KsNoiseBins.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"

#include <QCoreApplication>
#include <QPair>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr int kTile = 768;
constexpr float kBandwidth = 0.67f;
// One part per colour channel, for the steps that treat the channels
// apart.
const std::vector<int> kChannelParts{0, 1, 2, 3};

// Ends the status run however the measurement leaves.
class StatusRun
{
public:
    explicit StatusRun(KsStatus* status) : m_status(status)
    {
        if (m_status) {
            m_status->begin(0, 100, false);
            m_status->showMessage(QCoreApplication::translate("KsNoiseProfile", "Building noise profile..."));
        }
    }
    ~StatusRun()
    {
        if (m_status)
            m_status->end();
    }
    StatusRun(const StatusRun&) = delete;
    StatusRun& operator=(const StatusRun&) = delete;

private:
    KsStatus* m_status;
};

KsRefPtr<KsPlanarData> copyOfPlane(const KsPlanarData& data, int plane, const KsRect& extent)
{
    KsRefPtr<KsPlanarData> copy = KsPlanarData::createSinglePlane(extent.width(), extent.height());
    for (int32_t y = 0; y < extent.height(); ++y)
        std::memcpy(copy->row(0, y), data.row(plane, extent.top + y) + extent.left,
                    size_t(extent.width()) * sizeof(float));
    return copy;
}

// One plane of the data over the extent as a buffer of its own: a view
// of the plane when the extent is the whole data, else a copy.
KsRefPtr<KsPlanarData> planeOver(const KsRefPtr<KsPlanarData>& data, int plane, const KsRect& extent)
{
    if (extent == KsRect(0, 0, data->width, data->height))
        return KsPlanarData::planeView(data, plane);
    return copyOfPlane(*data, plane, extent);
}

KsRefPtr<KsPlanarData> rasterPlanes(KsRaster* raster, const KsRect& rect, KsReadLocker& lock)
{
    KsRectContents contents;
    contents.level = 0;
    contents.rect = rect;
    KsCalcStatus status;
    return raster->calcPlanar(contents, status, lock);
}

// A sample counts for the fit unless it is both black and silent.
bool fittable(const KsNoiseProfileSample& s)
{
    return !(s.level < 0.01f && s.noise < 0.0039f);
}

} // namespace

float KsNoiseProfile::NoiseErrorFunc::error(float residual) const
{
    return residual >= 0.0f ? residual : -2.0f * residual;
}

KsNoiseProfile::PixelSource::~PixelSource() = default;

KsRefPtr<KsPlanarData> KsNoiseProfile::RasterSource::get(const KsRect& rect, KsRect& extent)
{
    extent = KsRect(0, 0, rect.width(), rect.height());
    return rasterPlanes(m_raster, rect, m_lock);
}

KsRefPtr<KsPlanarData> KsNoiseProfile::RawRasterSource::get(const KsRect& rect, KsRect& extent)
{
    extent = KsRect(0, 0, rect.width(), rect.height());
    return m_raw->calcRawPlanes(rect, m_sensor, m_lock);
}

KsRefPtr<KsPlanarData> KsNoiseProfile::PixmapSource::get(const KsRect& rect, KsRect& extent)
{
    extent = rect;
    return m_planes;
}

namespace {

// The kurtosis from the sum of the fourth powers over a block.
float kurtosisOfSum(double sum, float sigma, const KsRect& block)
{
    const double n = double(block.width()) * double(block.height());
    const double v = double(sigma) * double(sigma) + 0.0001;
    return float(std::min(sum / n / (v * v), 10.0));
}

} // namespace

float ksBlockKurtosis(const KsPlanarData& plane, float mean, float sigma, const KsRect& block)
{
    double sum = 0.0;
    for (int32_t y = block.top; y < block.bottom; ++y) {
        const float* row = plane.row(0, y);
        for (int32_t x = block.left; x < block.right; ++x) {
            const double d = double(row[x] - mean);
            const double d2 = d * d;
            sum += d2 * d2;
        }
    }
    return kurtosisOfSum(sum, sigma, block);
}

void ksBlockKurtosisFour(const KsPlanarData& plane, float mean, const float sigma[4], const KsRect block[4],
                         float kurtosis[4])
{
    // Four running sums side by side, each taking its block's samples in
    // the order of the one-block form: the same sums, without waiting on
    // one chain of additions.
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    const int32_t w = block[0].width(), h = block[0].height();
    for (int32_t dy = 0; dy < h; ++dy) {
        const float* rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = plane.row(0, block[k].top + dy) + block[k].left;
        for (int32_t dx = 0; dx < w; ++dx)
            for (int k = 0; k < 4; ++k) {
                const double d = double(rows[k][dx] - mean);
                const double d2 = d * d;
                sum[k] += d2 * d2;
            }
    }
    for (int k = 0; k < 4; ++k)
        kurtosis[k] = kurtosisOfSum(sum[k], sigma[k], block[k]);
}

namespace {

// A block whose level and noise passed the tests of its own position,
// before the quietest-block test, which depends on the blocks kept before.
struct BlockCandidate
{
    int32_t x, y;
    int bin;
    KsNoiseProfileSample sample;
};
using Candidates = std::vector<BlockCandidate>;

// Every block position of one plane (the extent's, as a buffer of its
// own), every b pixels from 2b on, with a level at most the clip level and
// some noise, in row order.
Candidates collectBlocks(KsRefPtr<KsPlanarData> copy, const KsRect& extent, const KsPoint& origin, float clipLevel,
                         int b, int binCount, float binsPerStop)
{
    Candidates found;
    const int32_t w = extent.width(), h = extent.height();
    if (w <= 0 || h <= 0)
        return found;
    // Every plane is dropped as soon as the next needs it no more: several
    // tiles are measured at once.
    KsRefPtr<KsPlanarData> smooth = KsPlanarData::createSinglePlane(w, h);
    ksSmoothPlanes(copy, smooth, 2.0f);
    KsRefPtr<KsPlanarData> residual = KsPlanarData::createSinglePlane(w, h);
    ksSubtractPlanes(copy, smooth, residual);
    copy = nullptr;
    KsRefPtr<KsPlanarData> level = KsPlanarData::createSinglePlane(w, h);
    ksBoxMean(smooth, level, b);
    smooth = nullptr;
    KsRefPtr<KsPlanarData> power = KsPlanarData::createSinglePlane(w, h);
    ksLocalMeanSquare(residual, b, 1, power);

    for (int32_t y = 2 * b; y < h - 4 * b; y += b) {
        const float* levelRow = level->row(0, y);
        const float* powerRow = power->row(0, y);
        for (int32_t x = 2 * b; x < w - 4 * b; x += b) {
            const float lv = levelRow[x];
            if (lv > clipLevel)
                continue;
            const float noise = std::sqrt(std::max(powerRow[x], 0.0f));
            if (!(noise > 1e-4f))
                continue;
            BlockCandidate c;
            c.x = x;
            c.y = y;
            c.bin = ksNoiseBinIndex(lv, binCount, binsPerStop);
            c.sample.level = lv;
            c.sample.noise = noise;
            c.sample.block = KsRect(x - b, y - b, x + b + 1, y + b + 1);
            found.push_back(c);
        }
    }
    // The kurtosis of the blocks four at a time, then of the last few
    // alone; then the blocks move to the plane's place in the image.
    size_t i = 0;
    for (; i + 4 <= found.size(); i += 4) {
        float sigma[4], kurtosis[4];
        KsRect blocks[4];
        for (size_t k = 0; k < 4; ++k) {
            sigma[k] = found[i + k].sample.noise;
            blocks[k] = found[i + k].sample.block;
        }
        ksBlockKurtosisFour(*residual, 0.0f, sigma, blocks, kurtosis);
        for (size_t k = 0; k < 4; ++k)
            found[i + k].sample.kurtosis = kurtosis[k];
    }
    for (; i < found.size(); ++i)
        found[i].sample.kurtosis = ksBlockKurtosis(*residual, 0.0f, found[i].sample.noise, found[i].sample.block);
    for (BlockCandidate& c : found)
        c.sample.block.translate(origin.x, origin.y);
    return found;
}

// The candidates in their order into the bins: each bin keeps the quietest
// blocks, and the position after a kept block is passed over.
void keepQuietest(const Candidates& found, int b, KsNoiseBins& bins)
{
    int32_t row = std::numeric_limits<int32_t>::min(), nextX = row;
    for (const BlockCandidate& c : found) {
        if (c.y != row) {
            row = c.y;
            nextX = std::numeric_limits<int32_t>::min();
        }
        if (c.x < nextX || !(c.sample.noise <= 1.5f * bins.minimumNoise(c.bin)))
            continue;
        bins.add(c.sample, c.bin);
        nextX = c.x + 2 * b;
    }
}

} // namespace

void KsNoiseProfile::measurePlane(const KsPlanarData& data, int plane, const KsRect& extent, const KsPoint& origin,
                                  float clipLevel, int b, KsNoiseBins& bins)
{
    if (extent.width() <= 0 || extent.height() <= 0)
        return;
    keepQuietest(collectBlocks(copyOfPlane(data, plane, extent), extent, origin, clipLevel, b, bins.binCount(),
                               bins.binsPerStop()),
                 b, bins);
}

// The tiles are read and measured in parallel; their blocks then go into
// the bins in tile order, so the result is the one a tile-by-tile pass
// gives.
void KsNoiseProfile::measureTiles(const Tiling& t, KsStatus* status, const TileReader& read)
{
    const KsPhaseTimes::Scope timed(QStringLiteral("noise measurement"), KsPhaseTimes::Analysis);
    KsNoiseBins bins[3];
    std::vector<std::array<Candidates, 3>> found;
    {
        const StatusRun run(status);
        const int m = 2 * t.b + 1;
        const KsRect& r = t.rect;
        std::vector<KsRect> fetches;
        for (int32_t y = r.top; y < r.bottom; y += kTile) {
            const int32_t yEnd = std::min(y + kTile, r.bottom);
            if (yEnd - y < 2 * t.b)
                continue;
            const int32_t top = std::max(y - m, r.top), bottom = std::min(yEnd + m, r.bottom);
            for (int32_t x = r.left; x < r.right; x += kTile) {
                const int32_t xEnd = std::min(x + kTile, r.right);
                if (xEnd - x >= 2 * t.b)
                    fetches.emplace_back(std::max(x - m, r.left), top, std::min(xEnd + m, r.right), bottom);
            }
        }
        found.resize(fetches.size());
        // Once there are more tiles than half the processors, half the
        // tiles at a time at most: the measurement runs beside the image's
        // other start-up work (the highlight recovery), and every tile read
        // at once takes fresh memory that the two compete for; with fewer
        // at a time both end sooner. Each tile is a part of its own, so
        // that the recovery's passes, which go first, soon find a helper.
        const int count = int(fetches.size());
        const int processors = int(std::max<uint32_t>(1, ksProcessorInfo().logicalProcessors));
        const int atOnce = std::clamp(count > processors / 2 ? count / 2 : count, 1, processors);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> started{0};
        ksParallelParts(count, atOnce, [&](int i) {
            const int order = started.fetch_add(1) + 1;
            // The calling thread tells the progress of the tiles started.
            if (status && std::this_thread::get_id() == caller)
                status->showProgress(int(100.0 * order / count + 0.5), QString());
            const KsRect& fetch = fetches[size_t(i)];
            KsRect extent;
            const KsRefPtr<KsPlanarData> data = read(fetch, extent);
            for (int c = 0; c < 3; ++c)
                found[size_t(i)][size_t(c)] =
                    collectBlocks(planeOver(data, t.channels[c], extent), extent, KsPoint(fetch.left, fetch.top),
                                  m_clipLevels[c], t.b, bins[c].binCount(), bins[c].binsPerStop());
        });
    }
    // The channels' bins are filled and thinned out each on their own: the
    // three run at once, each over the tiles in their order, so the result
    // is the one a channel-by-channel pass gives. The samples held change
    // only once every channel has its new ones.
    std::array<QVector<KsNoiseProfileSample>, 3> chosen;
    ksParallelBands(kChannelParts, [&](int c, int, int) {
        for (const std::array<Candidates, 3>& tile : found)
            keepQuietest(tile[size_t(c)], t.b, bins[c]);
        bins[c].rejectOutliers();
        QVector<KsNoiseProfileSample>& kept = chosen[size_t(c)];
        kept = bins[c].representatives();
        if (t.blockScale != 1)
            ksScaleSampleBlocks(kept, t.blockScale);
        kept += m_samples[c];
    });
    for (int c = 0; c < 3; ++c)
        m_samples[c].swap(chosen[size_t(c)]);
}

void KsNoiseProfile::measureRaster(KsRaster* raster, const KsRect& rect, const KsSensorProfile* sensor,
                                   KsStatus* status, KsReadLocker& lock)
{
    if (auto* raw = dynamic_cast<KsRawPlaneRaster*>(raster)) {
        measureRawPlanes(*raw, rect, sensor, status, lock);
        return;
    }
    Tiling t{rect, raster->levelWidth(0), raster->levelHeight(0), 10, {0, 1, 2}, 1};
    t.rect = KsRect::intersected(rect, KsRect(0, 0, t.width, t.height));
    measureTiles(t, status, [raster, &lock](const KsRect& fetch, KsRect& extent) {
        extent = KsRect(0, 0, fetch.width(), fetch.height());
        return rasterPlanes(raster, fetch, lock);
    });
}

void KsNoiseProfile::measureRawPlanes(KsRawPlaneRaster& raw, const KsRect& rect, const KsSensorProfile* sensor,
                                      KsStatus* status, KsReadLocker& lock)
{
    KsRect half = rect;
    half /= 2;
    Tiling t{half, raw.rawPlaneWidth(lock), raw.rawPlaneHeight(lock), 5, {0, 1, 3}, 2};
    t.rect = KsRect::intersected(half, KsRect(0, 0, t.width, t.height));
    RawRasterSource source(&raw, sensor, lock);
    measureTiles(t, status, [&source](const KsRect& fetch, KsRect& extent) { return source.get(fetch, extent); });
}

void KsNoiseProfile::measurePlanes(const KsRefPtr<KsPlanarData>& planes, const KsRect& rect, KsStatus* status)
{
    if (!planes || planes->planes < 3)
        throw KsEx(QStringLiteral("KsNoiseProfile::measurePlanes: three planes are needed"));
    if (!KsRect(0, 0, planes->width, planes->height).contains(rect) && !rect.isEmpty())
        throw KsEx(QStringLiteral("KsNoiseProfile::measurePlanes: the rectangle lies outside the planes"));
    const Tiling t{rect, planes->width, planes->height, 5, {0, 1, 2}, 1};
    PixmapSource source(planes);
    measureTiles(t, status, [&source](const KsRect& fetch, KsRect& extent) { return source.get(fetch, extent); });
}

void KsNoiseProfile::measurePixelRaster(const KsPixelRaster& raster, const KsRect& rect, KsStatus* status,
                                        const KsReadLocker& lock)
{
    if (raster.planes(lock) < 3)
        throw KsEx(QStringLiteral("KsNoiseProfile::measurePixelRaster: three planes are needed"));
    Tiling t{rect, raster.width(lock), raster.height(lock), 10, {0, 1, 2}, 1};
    t.rect = KsRect::intersected(rect, KsRect(0, 0, t.width, t.height));
    measureTiles(t, status, [&raster, &lock](const KsRect& fetch, KsRect& extent) {
        extent = KsRect(0, 0, fetch.width(), fetch.height());
        const KsPixelRequest request(fetch, KsPixelRequest::edgeFill, KsPixel(0.0f, 0.0f, 0.0f, 256.0f));
        return raster.getPlanar(request, lock);
    });
}

bool KsNoiseProfile::buildFromRaster(KsRaster* raster, KsStatus* status, KsReadLocker& lock)
{
    for (QVector<KsNoiseProfileSample>& s : m_samples)
        s.clear();
    // Raw planes are measured over the image they make, twice their size.
    KsRect whole(0, 0, raster->levelWidth(0), raster->levelHeight(0));
    if (auto* raw = dynamic_cast<KsRawPlaneRaster*>(raster))
        whole = KsRect(0, 0, 2 * raw->rawPlaneWidth(lock), 2 * raw->rawPlaneHeight(lock));
    measureRaster(raster, whole, nullptr, status, lock);
    return fit(false);
}

bool KsNoiseProfile::buildFromPlanes(const KsRefPtr<KsPlanarData>& planes, KsStatus* status)
{
    for (QVector<KsNoiseProfileSample>& s : m_samples)
        s.clear();
    measurePlanes(planes, KsRect(0, 0, planes ? planes->width : 0, planes ? planes->height : 0), status);
    return fit(false);
}

bool KsNoiseProfile::buildFromPixelRaster(const KsPixelRaster& raster, KsStatus* status, const KsReadLocker& lock)
{
    for (QVector<KsNoiseProfileSample>& s : m_samples)
        s.clear();
    measurePixelRaster(raster, KsRect(0, 0, raster.width(lock), raster.height(lock)), status, lock);
    return fit(false);
}

bool KsNoiseProfile::fit(bool reselectFirst)
{
    // Each channel's fit reads its own samples and writes its own table:
    // the three run at once.
    bool measured[3] = {true, true, true};
    ksParallelBands(kChannelParts, [&](int c, int, int) {
        const QVector<KsNoiseProfileSample> samples = reselectFirst ? reselect(m_samples[c]) : m_samples[c];
        measured[c] = fitChannel(samples, m_tables[c]);
        m_kurtosis[c] = channelKurtosis(m_samples[c]);
    });
    m_valid = measured[0] && measured[1] && measured[2];
    return m_valid;
}

bool KsNoiseProfile::fitChannel(const QVector<KsNoiseProfileSample>& samples, KsLUT& table)
{
    table.init(1.0f, 256.0f, kTableSize);
    auto fill = [&table](float v) {
        for (int j = 0; j < table.size(); ++j)
            table.setY(j, v);
    };
    if (samples.size() == 1) {
        fill(samples.first().noise);
        return true;
    }
    KsRegress regress(2, 1, samples.size() + 1);
    float smallestX = 999999.9f, smallestY = 999999.9f;
    for (const KsNoiseProfileSample& s : samples) {
        if (!fittable(s))
            continue;
        const float x = std::log2(std::max(s.level, 1e-8f)), y = std::log2(std::max(s.noise, 1e-8f));
        regress.addRow();
        *regress.x(0) = x;
        *regress.x(1) = 1.0f;
        *regress.y(0) = y;
        smallestX = std::min(smallestX, x);
        smallestY = std::min(smallestY, y);
    }
    // No samples, or only black and silent ones: nothing was measured.
    if (regress.rowCount() == 0) {
        fill(10.0f);
        return false;
    }
    regress.addRow();
    *regress.x(0) = smallestX - 2.0f;
    *regress.x(1) = 1.0f;
    *regress.y(0) = smallestY - 1.0f;
    regress.setErrorFunc(std::make_unique<NoiseErrorFunc>());
    regress.setKernel(ksNoiseFitWeight);

    KsMatrix query(table.size(), 2);
    for (int j = 0; j < table.size(); ++j) {
        const float v = table.x(j) / 256.0f;
        query(j, 0) = std::log2(std::max(v * v * 256.0f, 1e-8f));
        query(j, 1) = 1.0f;
    }
    KsMatrix out;
    regress.localFit(query, out, kBandwidth);
    const float floor = std::exp2(smallestY - 1.0f);
    for (int j = 0; j < table.size(); ++j)
        table.setY(j, std::max(std::exp2(out(j, 0)), floor));
    return true;
}

float KsNoiseProfile::channelKurtosis(const QVector<KsNoiseProfileSample>& samples)
{
    QList<QPair<float, float>> pairs;
    for (const KsNoiseProfileSample& s : samples) {
        const float d = (s.level - 32.0f) / 100.0f;
        const float q = 1.0f + d * d;
        pairs.append(qMakePair(s.kurtosis, 1.0f / (q * q)));
    }
    return ksWeightedMedian(pairs);
}

QVector<KsNoiseProfileSample> KsNoiseProfile::reselect(const QVector<KsNoiseProfileSample>& samples)
{
    KsNoiseBins bins;
    for (const KsNoiseProfileSample& s : samples)
        bins.add(s, ksNoiseBinIndex(s.level, bins.binCount(), bins.binsPerStop()));
    return bins.representatives();
}

void KsNoiseProfile::rejectAboveFit(KsNoiseBins& bins)
{
    KsLUT table;
    fitChannel(bins.representatives(), table);
    bins.removeIf([&table](const KsNoiseProfileSample& s) {
        return s.noise > 1.25f * table(16.0f * std::sqrt(std::max(s.level, 0.0f)));
    });
}
