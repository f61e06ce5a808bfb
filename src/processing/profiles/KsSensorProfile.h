#pragma once

#include "core/KsGUID.h"
#include "core/KsRefPtr.h"
#include "numerics/KsLUT.h"
#include "pixel/KsPixel.h"
#include "processing/profiles/KsCurvePieces.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsProfileDataSet.h"

#include <QStringList>
#include <QVector>

#include <cstdint>

class KsByteStream;
class KsPlanarData;
class KsStatus;
class KsVLUT;

// The raw sensor of one camera model at one ISO and image size: response
// curves that turn raw channel values into values proportional to light,
// the raw saturation levels, the correction between the two greens of the
// RGGB mosaic (the G0 adjustment), a noise profile and, while the profile
// is built or inspected, the chart shots it was made from.
//
// A channel's curve has 256 entries on x = sqrt(raw / 256) over 0..1; its
// y values are linear values on the 0 to 256 scale. Beyond the last entry
// a curve continues its last segment. After a reset every curve is the
// identity (y = 256 x^2, linear interpolation).
//
// Not locked: the camera profile rebuilds its active sensor profile under
// the image's write lock, and rasters read it under its read lock.
class KsSensorProfile
{
public:
    static constexpr int kCurveSize = 256;
    // The share of a clip level from which a measured value counts as
    // clipped.
    static constexpr float kClipShare = 0.995f;

    class Info
    {
    public:
        int32_t iso = 0;
        int32_t megapixels = 0;
        KsGUID id;
        // Adopted from an image's saved settings; never stored.
        bool restored = false;

        // Equal ISO and megapixels; the id and the flag are not compared.
        bool operator==(const Info& o) const { return iso == o.iso && megapixels == o.megapixels; }
        bool operator!=(const Info& o) const { return !(*this == o); }

        // Tagged object form: type 10012, tags 1 iso, 2 megapixels, 3 the
        // id. Reading sets iso and megapixels to 0 first.
        void write(KsByteStream& stream) const;
        void read(KsByteStream& stream);
    };

    KsSensorProfile();
    // A new profile assigned from the other.
    KsSensorProfile(const KsSensorProfile& other);
    // Copies the info, curves, levels, G0 adjustment, deep copies of the
    // data sets and the noise profile (whose clip levels stay); the
    // errors and the enabled and equalise-greens flags are not copied.
    KsSensorProfile& operator=(const KsSensorProfile& other);
    ~KsSensorProfile();

    Info info() const { return m_info; }
    void setInfo(const Info& info) { m_info = info; }
    int32_t iso() const { return m_info.iso; }
    void setIso(int32_t iso) { m_info.iso = iso; }
    int32_t megapixels() const { return m_info.megapixels; }
    void setMegapixels(int32_t megapixels) { m_info.megapixels = megapixels; }
    const KsGUID& id() const { return m_info.id; }
    void setId(const KsGUID& id) { m_info.id = id; }
    bool restored() const { return m_info.restored; }
    void setRestored(bool restored) { m_info.restored = restored; }

    // Identity curves, levels 256, no G0 adjustment, curves not valid, the
    // noise profile cleared and a new id. Data sets, errors and flags
    // stay.
    void reset();
    // The same with the fixed id (0, 0, 0, 1).
    void resetWithFixedId();
    // reset, the data sets deleted, the noise profile cleared with its
    // samples, not restored.
    void clear();

    const KsLUT& responseCurve(int channel) const { return m_response[channel]; }
    void setResponseCurve(int channel, const KsLUT& curve);
    bool curvesValid() const { return m_curvesValid; }
    void setCurvesValid(bool valid) { m_curvesValid = valid; }

    void setClipLevels(float red, float green, float blue);
    float clipLevel(int channel) const { return m_clip[channel]; }
    float linearClipLevel(int channel) const { return m_linearClip[channel]; }
    void setWhiteLevel(float white);
    float whiteLevel() const { return m_white; }
    float linearWhiteLevel() const { return m_linearWhite; }
    // linearClip and linearWhite from clip and white.
    void updateLinearLevels();

    // Gain and offset; a gain at or below 1e-6 means none.
    void setG0Adjust(float gain, float offset);
    float g0Gain() const { return m_g0Gain; }
    float g0Offset() const { return m_g0Offset; }
    void setEqualiseGreens(bool on) { m_equaliseGreens = on; }
    bool equaliseGreens() const { return m_equaliseGreens; }
    void setEnabled(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }

    // One channel value through its curve.
    float linearise(int channel, float value) const;
    // Red, green and blue through their curves, alpha kept; unchanged
    // while the profile is not enabled.
    KsPixel linearisePixel(const KsPixel& p) const;
    // The same for an array; a copy while not enabled. Source and
    // destination may be the same.
    void linearisePixels(const KsPixel* source, KsPixel* destination, int count) const;
    // The inverse of each curve, squared back to raw; alpha 0.
    KsPixel delinearisePixel(const KsPixel& p) const;

    // Linearises four-plane raw data (red, first green, second green,
    // blue) in place, then applies the G0 adjustment (the fallback pair
    // when the profile has none) and limits both greens to
    // 0..linearWhite. Does not look at enabled.
    void lineariseRaw(KsPlanarData& raw, float fallbackGain, float fallbackOffset) const;
    // count pixels of four 16-bit raw values each, divided by 256 into the
    // four rows and treated as lineariseRaw treats its planes.
    void lineariseRawRow(const uint16_t* raw, int count, float fallbackGain, float fallbackOffset,
                         float* const rows[4]) const;
    // Three-plane RGB data through the three curves in place, without G0
    // adjustment or green limit.
    void lineariseRgb(KsPlanarData& rgb) const;
    // Every sample's measured value linearised into its linearized value.
    void lineariseSamples(KsProfileDataSet& set) const;
    void lineariseDataSets(const KsProfileDataSetList& sets) const;

    KsNoiseProfile& noiseProfile() { return *m_noise.get(); }
    const KsNoiseProfile& noiseProfile() const { return *m_noise.get(); }
    // The noise profile as the noise-reduction parameter holds it.
    KsRefPtr<KsNoiseProfile> sharedNoiseProfile() const { return m_noise; }

    int dataSetCount() const { return m_dataSets.size(); }
    KsProfileDataSet* dataSet(int index) const { return m_dataSets.at(index); }
    const KsProfileDataSetList& dataSets() const { return m_dataSets; }
    // Takes ownership: replaces the first data set of the same source
    // name, resets the new one's fits and appends it.
    void addDataSet(KsProfileDataSet* set);

    // One patch of one shot as the response fit sees one channel of it.
    struct ResponsePoint
    {
        float value;
        float exposure;
        QString patch;
        float similar;
    };
    using ResponsePoints = QVector<ResponsePoint>;

    // Builds the measured content from the data sets: clip levels, the
    // fits of the shots, the response curves when the exposures spread
    // enough, the G0 adjustment and glare. Starts from a reset profile
    // and returns the error list (empty on success).
    QStringList build(KsStatus* status = nullptr);
    // Estimates the three response curves from the data sets (progress
    // base + 1 .. base + 3); nothing with fewer than two data sets.
    void buildCurves(KsStatus* status = nullptr, int progressBase = 0);
    // At least two data sets whose largest exposure is at least 1.85
    // times the smallest.
    bool hasExposureSpread() const;
    // Appends the data set's usable patches, channel by channel, whose
    // value lies in (0.0001, 0.995 clip level], the clip level being the
    // lower of the profile's and the shot's raw clip level.
    void collectResponsePoints(int dataSet, ResponsePoints points[3]) const;
    // Fits a 32-knot logarithmic response to the points; throws KsEx when
    // the points or the clip level leave no room for distinct knots.
    void fitResponse(KsVLUT& model, const ResponsePoints& points, float clipLevel) const;
    // Adds the segment from the origin to the first knot.
    static void extendResponseToOrigin(KsVLUT& model);
    void g0AdjustFromDataSets();

    const QStringList& errors() const { return m_errors; }
    QStringList& errors() { return m_errors; }

    // This profile becomes the blend of a and b for the ISO and size: the
    // weight of a from the ISOs on a log scale (damped by 0.25 beyond the
    // ends), the noise profile scaled by sqrt of the ISO ratio outside
    // the bracket. Neither data sets nor noise samples are kept.
    void blend(const KsSensorProfile& a, const KsSensorProfile& b, int32_t iso, int32_t megapixels);
    // The weight of a in blend.
    static float blendWeight(int32_t isoA, int32_t isoB, int32_t iso);

    // Tagged object form: type 10013; the noise profile with its samples
    // and the data sets (compressed, one tag 7 each) only with data sets.
    // Reading clears the profile and gives it the null id first.
    void write(KsByteStream& stream, bool withDataSets) const;
    void read(KsByteStream& stream, bool withDataSets);

private:
    void resetCurvesAndLevels();
    void prepareDataSets();
    float shotClipLevel(const KsProfileDataSet& set, int channel) const;
    void fitFalloffReported();
    void fitGlareReported(const float whiteBalance[3]);
    void estimateResponse(KsStatus* status, float whiteBalance[3]);
    void deleteDataSets();
    void lineariseRows(float* const rows[4], int count, float fallbackGain, float fallbackOffset) const;
    void lineariseRowInPlace(int channel, float* row, int count) const;
    // Rebuilds the pieces of the channel's curve after it changed.
    void curveChanged(int channel);

    Info m_info;
    KsLUT m_response[3];
    // The curves as cubic pieces for the row linearisation.
    KsCurvePieces m_pieces[3];
    bool m_curvesValid = false;
    float m_clip[3] = {256.0f, 256.0f, 256.0f};
    float m_linearClip[3] = {256.0f, 256.0f, 256.0f};
    float m_g0Gain = 0.0f;
    float m_g0Offset = 0.0f;
    float m_white = 256.0f;
    float m_linearWhite = 256.0f;
    KsProfileDataSetList m_dataSets;
    QStringList m_errors;
    bool m_enabled = true;
    bool m_equaliseGreens = true;
    KsRefPtr<KsNoiseProfile> m_noise;
};
