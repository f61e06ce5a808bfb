#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsLUT.h"
#include "numerics/KsRegress.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsNoiseProfileSample.h"

#include <QVector>

#include <functional>

class KsByteStream;
class KsNoiseBins;
class KsPixelRaster;
class KsRaster;
class KsRawPlaneRaster;
class KsReadLocker;
class KsSensorProfile;
class KsStatus;

// How strong the noise of an image is against the signal level, per
// channel (0 red, 1 green, 2 blue): a table of the noise standard
// deviation on x = 16 sqrt(level) (64 entries over 1..256 once cleared),
// the measured samples it was fitted to, and the kurtosis of the noise.
// Levels and noise are on the 0 to 256 scale.
//
// Counted so that the noise-reduction parameter can hold the profile in
// use; copying copies the profile's fields and never the count. Not
// locked: one thread builds, reads or blends a profile at a time.
class KsNoiseProfile : public KsRefCountBase
{
public:
    static constexpr int kTableSize = 64;
    // Most samples per channel that a stored profile may declare.
    static constexpr int kMaxSamples = 1 << 20;

    KsNoiseProfile();
    // A copy with every field, the clip levels included.
    KsNoiseProfile(const KsNoiseProfile& other);
    // Copies validity, tables, samples and kurtosis; the target keeps its
    // own clip levels.
    KsNoiseProfile& operator=(const KsNoiseProfile& other);
    ~KsNoiseProfile() override;

    // Invalid, every table 64 zeros on the grid, kurtosis 3; samples and
    // clip levels kept.
    void clear();
    // clear, and the samples emptied too.
    void clearAll();

    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }
    // Both throw KsEx for a channel outside 0..2.
    const KsLUT& lut(int channel) const;
    float kurtosis(int channel) const;
    void setLut(int channel, const KsLUT& table);
    void setKurtosis(int channel, float value);
    const QVector<KsNoiseProfileSample>& samples(int channel) const;
    QVector<KsNoiseProfileSample>& samples(int channel);

    // Stores 0.93 times each raw saturation level.
    void setClipLevels(float red, float green, float blue);
    float clipLevel(int channel) const;

    // Tables w * a + (1 - w) * b on x and y; valid when both are. Samples,
    // kurtosis and clip levels stay.
    void blend(const KsNoiseProfile& a, const KsNoiseProfile& b, float w);
    // The source's tables with every y times factor, and its validity.
    void copyScaled(const KsNoiseProfile& source, float factor);
    // Every y times sqrt(b / a).
    void scale(float a, float b);

    // Tagged object form: type 10028. The tables (tags 1 to 3) only when
    // valid, the samples (tags 4 to 6) only when asked, the kurtosis
    // (tags 7 to 9) always. Reading resets the profile and empties the
    // samples first; it is valid when all three tables were read. Sample
    // counts are checked against the bytes and kMaxSamples before the
    // vectors grow.
    void write(KsByteStream& stream, bool withSamples) const;
    void read(KsByteStream& stream, bool withSamples);

    // --- Measurement. Each adds the samples it finds before the ones held
    // and fits nothing; a measurement that throws leaves the samples as
    // they were. Clip levels are set before.

    // The rectangle (image coordinates) of a raster at level 0; a raster
    // with raw planes is measured on them (red, first green, blue) with
    // the sensor profile or, without one, the image's own.
    void measureRaster(KsRaster* raster, const KsRect& rect, const KsSensorProfile* sensor, KsStatus* status,
                       KsReadLocker& lock);
    // The raw path of measureRaster.
    void measureRawPlanes(KsRawPlaneRaster& raw, const KsRect& rect, const KsSensorProfile* sensor,
                          KsStatus* status, KsReadLocker& lock);
    // Planes 0, 1 and 2 of the buffer over the rectangle.
    void measurePlanes(const KsRefPtr<KsPlanarData>& planes, const KsRect& rect, KsStatus* status = nullptr);
    void measurePixelRaster(const KsPixelRaster& raster, const KsRect& rect, KsStatus* status,
                            const KsReadLocker& lock);

    // --- Building: the samples cleared, the whole image measured, then
    // fitted without re-selection. False (and the profile invalid) when a
    // channel had nothing to measure.
    bool buildFromRaster(KsRaster* raster, KsStatus* status, KsReadLocker& lock);
    bool buildFromPlanes(const KsRefPtr<KsPlanarData>& planes, KsStatus* status = nullptr);
    bool buildFromPixelRaster(const KsPixelRaster& raster, KsStatus* status, const KsReadLocker& lock);

    // Measures the extent of one plane of data with blocks of 2b + 1
    // pixels into the bins; the blocks' rectangles are translated by the
    // origin. Blocks above the clip level are not measured.
    static void measurePlane(const KsPlanarData& data, int plane, const KsRect& extent, const KsPoint& origin,
                             float clipLevel, int b, KsNoiseBins& bins);

    // --- Fitting.

    // The three tables and kurtosis values from the samples held (each
    // channel's re-selected to one per level bin first when asked). The
    // profile becomes valid only when every channel had samples to fit;
    // returns whether it did.
    bool fit(bool reselect);
    // The 64-entry table of one channel by a robust local fit in log-log
    // space; never below half the smallest noise. Without usable samples
    // every entry is 10 and the result is false.
    static bool fitChannel(const QVector<KsNoiseProfileSample>& samples, KsLUT& table);
    // Weighted median of the samples' kurtosis, levels near 32 weighing
    // most; 0 without samples.
    static float channelKurtosis(const QVector<KsNoiseProfileSample>& samples);
    // One representative per level bin of the samples, in bin order.
    static QVector<KsNoiseProfileSample> reselect(const QVector<KsNoiseProfileSample>& samples);
    // Removes from the bins the samples more than 1.25 times above a
    // table fitted to the bins' representatives.
    static void rejectAboveFit(KsNoiseBins& bins);

    // Samples under the fitted curve count double.
    class NoiseErrorFunc : public KsRegress::ErrorFunc
    {
    public:
        float error(float residual) const override;
    };

    // Where a measurement could read its pixels from: a rectangle as
    // planar data and the extent of the rectangle within it.
    class PixelSource
    {
    public:
        virtual ~PixelSource();
        virtual KsRefPtr<KsPlanarData> get(const KsRect& rect, KsRect& extent) = 0;
    };
    // A raster at level 0 under the caller's read lock.
    class RasterSource : public PixelSource
    {
    public:
        RasterSource(KsRaster* raster, KsReadLocker& lock) : m_raster(raster), m_lock(lock) {}
        KsRefPtr<KsPlanarData> get(const KsRect& rect, KsRect& extent) override;

    private:
        KsRaster* m_raster;
        KsReadLocker& m_lock;
    };
    // Raw planes linearised with a given sensor profile.
    class RawRasterSource : public PixelSource
    {
    public:
        RawRasterSource(KsRawPlaneRaster* raw, const KsSensorProfile* sensor, KsReadLocker& lock)
            : m_raw(raw), m_sensor(sensor), m_lock(lock)
        {
        }
        KsRefPtr<KsPlanarData> get(const KsRect& rect, KsRect& extent) override;

    private:
        KsRawPlaneRaster* m_raw;
        const KsSensorProfile* m_sensor;
        KsReadLocker& m_lock;
    };
    // A stored planar buffer, handed out whole.
    class PixmapSource : public PixelSource
    {
    public:
        explicit PixmapSource(const KsRefPtr<KsPlanarData>& planes) : m_planes(planes) {}
        KsRefPtr<KsPlanarData> get(const KsRect& rect, KsRect& extent) override;

    private:
        KsRefPtr<KsPlanarData> m_planes;
    };

private:
    // Reads the planar data of a fetched rectangle and the extent of the
    // rectangle within it.
    using TileReader = std::function<KsRefPtr<KsPlanarData>(const KsRect& fetch, KsRect& extent)>;
    struct Tiling
    {
        KsRect rect;
        int32_t width;
        int32_t height;
        int b;
        int channels[3];
        int blockScale;
    };
    void measureTiles(const Tiling& tiling, KsStatus* status, const TileReader& read);

    static void checkChannel(int channel, const char* message);
    static void readSamples(KsByteStream& nested, QVector<KsNoiseProfileSample>& samples);

    bool m_valid = false;
    QVector<KsNoiseProfileSample> m_samples[3];
    KsLUT m_tables[3];
    float m_kurtosis[3] = {3.0f, 3.0f, 3.0f};
    float m_clipLevels[3] = {250.0f, 250.0f, 250.0f};
};

// The mean over the block of plane 0 of (v - mean)^4, divided by
// (sigma^2 + 0.0001)^2 and limited to 10.
float ksBlockKurtosis(const KsPlanarData& plane, float mean, float sigma, const KsRect& block);
// ksBlockKurtosis of four blocks of one size at once, each the same to
// the bit as alone.
void ksBlockKurtosisFour(const KsPlanarData& plane, float mean, const float sigma[4], const KsRect block[4],
                         float kurtosis[4]);
