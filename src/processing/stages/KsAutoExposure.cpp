#include "processing/stages/KsAutoExposure.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsParallelBands.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "numerics/KsMathMedian.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsRecursiveGaussian.h"
#include "color/KsColorProfile.h"
#include "raster/KsImageCore.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const int kPreviewSize = 512;
const int kMaxLevelSteps = 50;
// Rows per band of the whole-image passes at least.
const int kBandRows = 32;
// log2 of the brightness (41 on the 256 scale) that the preview match
// weighs most.
const float kLog2MatchCentre = std::log2(41.0f);

// The cube-root code 256 cbrt(v / 256) and its inverse. NaN and values at
// or below 0 code as 0.
float code(float v) { return v > 0.0f ? 256.0f * ksFastCbrt(v / 256.0f) : 0.0f; }
float decode(float c)
{
    const float t = c / 256.0f;
    return 256.0f * (t * t * t);
}

float max3(const KsPixel& p) { return std::max(std::max(p.r, p.g), p.b); }
float min3(const KsPixel& p) { return std::min(std::min(p.r, p.g), p.b); }

// One plane of the rows, each pixel coded through f, in bands of rows.
template <class F>
KsRefPtr<KsPlanarData> codedPlane(const KsChunkyData& rows, F f)
{
    KsRefPtr<KsPlanarData> plane = KsPlanarData::createSinglePlane(rows.width, rows.height);
    ksParallelBands(rows.height, kBandRows, [&rows, &plane, &f](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const KsPixel* in = rows.pixelAt(y, 0);
            float* out = plane->row(0, y);
            for (int x = 0; x < rows.width; ++x)
                out[x] = code(f(in[x]));
        }
    });
    return plane;
}

// value(x, y) of every position of width x height into the histogram with
// weight 1. Bands of rows count into bins of their own, which are then
// added bin by bin, so the histogram is the one a single pass gives.
template <class V>
void countInBands(int width, int height, KsHistogram& histogram, V value)
{
    const std::vector<int> limits = ksBandLimits(height, kBandRows);
    const size_t bins = static_cast<size_t>(histogram.binCount());
    std::vector<std::vector<int>> bands(limits.size() - 1);
    ksParallelBands(limits, [&](int band, int begin, int end) {
        std::vector<int>& n = bands[static_cast<size_t>(band)];
        n.assign(bins, 0);
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < width; ++x)
                ++n[static_cast<size_t>(histogram.binIndex(value(x, y)))];
    });
    for (const std::vector<int>& n : bands)
        for (size_t i = 0; i < n.size(); ++i)
            if (n[i] != 0)
                histogram.addToBin(static_cast<int>(i), n[i]);
}

// The blur of the analysis plane, in place: the one place that chooses it.
// Uses the fixed-kernel smoothing until the recursive Gaussian
// (ksGaussianBlurPlane, same arguments) is in the pixel library.
void blurAnalysisPlane(KsRefPtr<KsPlanarData>& plane, float sigma) { ksGaussianBlurPlane(plane, plane, sigma); }

float matchWeight(float v)
{
    const float d = ksLog2(v) - kLog2MatchCentre;
    const float q = d * d + 1.0f;
    return 1.0f / (q * q);
}

// The camera-like tone response of the second matching pass.
float cameraResponse(float h)
{
    if (h < 40.0f)
        return 40.0f * std::pow(h / 40.0f, 1.45f);
    return 40.0f + 216.0f * std::pow((h - 40.0f) / 216.0f, 1.0f / 1.45f);
}

} // namespace

float ksLog2(float x)
{
    static const float invLn2 = 1.0f / std::log(2.0f);
    return std::log(std::max(x, 1e-6f)) * invLn2;
}

void KsAutoExposure::addPlaneToHistogram(const KsPlanarData& plane, KsHistogram& histogram)
{
    countInBands(plane.width, plane.height, histogram, [&plane](int x, int y) { return plane.row(0, y)[x]; });
}

void KsAutoExposure::analyse(const KsChunkyData& rows)
{
    KsRefPtr<KsPlanarData> m = codedPlane(rows, max3);
    KsHistogram h;
    h.setRange(256, 0.0f, 512.0f);
    addPlaneToHistogram(*m, h);
    m_highlight = decode(h.percentile(0.99995f));
    m_peak = decode(h.lastNonEmptyStart());
    m_shoulder = decode(h.binEnd(h.shoulderBin(0.0125f)));
    m_upper = decode(h.percentile(0.975f));
    m_mean = decode(h.meanInRange(0.0f, 512.0f));
    blurAnalysisPlane(m, static_cast<float>(std::max(rows.width, rows.height)) / 150.0f);
    m_bright = std::max(m_shoulder, decode(ksMaxPlane(m)));
}

void KsAutoExposure::measureBlack(const KsChunkyData& rows)
{
    KsRefPtr<KsPlanarData> n = codedPlane(rows, min3);
    ksSmoothPlanes(n, n, 2.0f);
    m_black = decode(ksMinPlane(n)) / 1.25f;
}

float KsAutoExposure::smallestClipLevel(const KsImageCore& image)
{
    const KsPixel clip = image.sensorClipLevels();
    return std::min(std::min(clip.r, clip.g), clip.b);
}

// A black frame has no highlight to keep, and a white of 0 would turn the
// tone curve upside down: the result is at least 1.
float KsAutoExposure::whiteFromSensor(const KsImageCore& image) const
{
    const float clip = smallestClipLevel(image);
    float white;
    if (m_bright <= 1.41f * clip)
        white = 1.5f * m_bright > m_highlight ? 1.15f * m_highlight : 1.15f * m_bright;
    else
        white = 1.15f * m_shoulder;
    return std::max(white, 1.0f);
}

// ((d1 - 0.5 d2) / 0.75) * 1.5, clamped; a NaN argument gives the lower
// end of the clamp.
float KsAutoExposure::highlightStrength(float white, float highlight, float upper)
{
    if (highlight <= white)
        return 0.0f;
    const float top = std::log(1.25f * highlight);
    const float d1 = std::max(0.0f, top - std::log(white));
    const float d2 = std::max(0.0f, top - std::log(upper));
    const float s = (d1 - 0.5f * d2) / 0.75f * 1.5f;
    return s > 0.1f ? std::min(s, 1.0f) : 0.1f;
}

float KsAutoExposure::matchReference(const KsChunkyData& rows, const KsHistogram& reference)
{
    m_histogram.setRange(512, 0.0f, 512.0f);
    countInBands(rows.width, rows.height, m_histogram, [&rows](int x, int y) { return rows.pixelAt(y, x)->average(); });
    float sum = 0.0f, weights = 1e-10f;
    for (int k = 2; k <= 9; ++k) {
        const float p = static_cast<float>(k) / 10.0f;
        const float r = reference.percentile(p), i = m_histogram.percentile(p);
        const float w = matchWeight(i);
        sum += w * r / std::max(i, 1e-6f);
        weights += w;
    }
    const float g1 = sum / weights;
    sum = 0.0f;
    weights = 1e-10f;
    for (int k = 2; k <= 9; ++k) {
        const float p = static_cast<float>(k) / 10.0f;
        const float r = reference.percentile(p), i = m_histogram.percentile(p);
        const float m = cameraResponse(std::min(std::max(i * g1, 0.0f), 256.0f));
        const float w = matchWeight(m);
        sum += w * r / std::max(m, 1e-6f);
        weights += w;
    }
    const float gain = g1 * (sum / weights);
    return gain > 0.0f && std::isfinite(gain) ? gain : 1.0f;
}

float KsAutoExposure::exposureBias(const KsImageCore& image)
{
    const KsMetadata* metadata = image.metadata();
    return metadata ? metadata->exif.ExposureBiasValue.valueOr(0.0f) : 0.0f;
}

// Lowers the white in steps of 1/1.05 while the highlights stay easy to
// compress. The level formula divides by log2(white) - log2(mean), which is
// 0 on a flat image and negative once white has sunk below the mean: the
// search then ends with level 0.
void KsAutoExposure::searchLevel(float gain, float reference)
{
    m_white = std::max(reference, m_white);
    for (int step = 0; step < kMaxLevelSteps; ++step) {
        const float span = ksLog2(m_white) - ksLog2(m_mean);
        if (!(span > 0.0f)) {
            m_level = 0.0f;
            break;
        }
        float l = (1.0f - (8.0f - ksLog2(gain * m_mean)) / span) * 50.0f / 0.65f;
        if (l < 25.0f)
            l = std::floor(1.1f * l + 0.5f);
        m_level = std::min(std::max(l, 0.0f), 40.0f);
        const float u = highlightStrength(m_white, m_highlight, m_upper);
        if (!(u < 0.74f && m_level > 0.0f))
            break;
        m_white /= 1.05f;
    }
    m_level = std::min(m_level, 35.0f);
}

void KsAutoExposure::run(const KsChunkyData& rows, KsImageCore& image)
{
    // An image without pixels gets the neutral results too.
    const bool empty = rows.width <= 0 || rows.height <= 0;
    if (!empty)
        analyse(rows);
    if (m_mode == Absolute || empty || !image.isRaw()) {
        m_white = 256.0f;
        m_exposureShift = 0.0f;
        m_strength = 0.0f;
        m_level = 0.0f;
        m_black = 0.0f;
        return;
    }
    if (m_mode == Unadjusted) {
        // At least 1: a black frame has nothing above bin 0.
        m_white = std::max(m_peak, 1.0f);
        m_exposureShift = 0.0f;
        m_level = 0.0f;
        m_strength = 0.0f;
        measureBlack(rows);
        return;
    }
    KsHistogram preview;
    const bool hasPreview = image.previewHistogram(preview);
    float gain = 1.0f, reference = 256.0f;
    if (hasPreview) {
        gain = matchReference(rows, preview);
        if (m_compPolicy != KeepCompensation) {
            const float e = exposureBias(image);
            if (m_compPolicy == Reverse || (m_compPolicy == ReverseIfPositive && e >= 0.0f) ||
                (m_compPolicy == ReverseIfNegative && e < 0.0f))
                gain *= std::exp2(-e);
        }
        reference = 256.0f / gain;
    }
    if (m_mode == AsShot && hasPreview) {
        m_white = reference;
        m_level = 0.0f;
    } else {
        m_white = whiteFromSensor(image);
        if (hasPreview)
            searchLevel(gain, reference);
    }
    m_strength = highlightStrength(m_white, m_highlight, m_upper);
    if (hasPreview) {
        m_exposureShift = ksLog2(reference) - ksLog2(m_white);
        m_white = reference;
    }
    m_strength = std::min(m_strength, 0.5f);
    measureBlack(rows);
}

QString KsAutoExposure::modeLabel(int mode)
{
    switch (mode) {
    case AsShot:
        return tr("As shot");
    case SmartLighting:
        return tr("Smart lighting");
    case Unadjusted:
        return tr("Unadjusted");
    case Absolute:
        return tr("Absolute");
    default:
        return QStringLiteral("???");
    }
}

QString KsAutoExposure::compPolicyLabel(int policy)
{
    switch (policy) {
    case KeepCompensation:
        return tr("As shot");
    case Reverse:
        return tr("Reverse");
    case ReverseIfPositive:
        return tr("Reverse if positive");
    case ReverseIfNegative:
        return tr("Reverse if negative");
    default:
        return QStringLiteral("???");
    }
}

bool KsAutoExposure::loadPreviewHistogram(KsMetadata& metadata, KsHistogram& histogram)
{
    histogram.setRange(256, 0.0f, 256.0f);
    const QString path = metadata.output.path;
    if (path.isEmpty())
        return false;
    QImage image;
    try {
        image = loadEmbeddedPreview(metadata, path, kPreviewSize, KsColorProfile::internalLinearRGB());
    } catch (const KsEx& e) {
        // An unreadable preview only means the exposure is chosen without it.
        KsMessageLog::warning(tr("No preview brightness for %1: %2").arg(path, e.message()));
        return false;
    }
    if (image.isNull())
        return false;
    if (image.depth() != 32)
        image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            histogram.add(static_cast<float>(qRed(p) + qGreen(p) + qBlue(p)) / 3.0f, 1);
        }
    }
    return true;
}
