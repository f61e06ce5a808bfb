#pragma once

#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelLab.h"
#include "processing/raw/KsClipMaskData.h"

#include <QVector>

#include <cstdint>
#include <vector>

class KsMatrix;
class KsPlanarData;
class KsXYZTransform;

// One horizontal run of a clip region: columns x0 to x1 inclusive of row y.
struct KsClipRun
{
    int32_t x0;
    int32_t x1;
    int32_t y;
};

// One border pixel of a clip region with its measured colour, L*a*b* value
// and texture (low for a reliable sample).
struct KsClipSample
{
    KsClipSample() = default;
    KsClipSample(int32_t column, int32_t row) : x(column), y(row) {}

    int32_t x = 0;
    int32_t y = 0;
    KsPixel colour{0.0f, 0.0f, 0.0f, 0.0f};
    KsPixelLab lab{0.0f, 0.0f, 0.0f};
    float texture = 0.0f;
};

// An 8-connected group of pixels whose clipped count lies in the range of
// one search, with the bordering pixels that have fewer clipped channels
// or are repaired (its samples). Copies share the mask and the image.
class KsClipRegion
{
public:
    KsClipRegion() = default;
    KsClipRegion(const KsClipMaskRef& mask, const KsRefPtr<KsChunkyData>& image) : mask(mask), image(image) {}

    // Grows the region from a fillable seed pixel.
    void grow(int row, int column, unsigned lo, unsigned hi);
    // Takes the run through (row, start), pushes it and returns the column
    // after it; start + 1 when start is not fillable.
    int scanRun(int row, int start, unsigned lo, unsigned hi, std::vector<KsClipRun>& stack);
    int area() const;

    void measureSample(KsClipSample& sample, KsXYZTransform& converter, KsRefPtr<KsPlanarData>& window) const;
    // Fills every pixel from the mean colour of the samples; a region
    // without samples is left as it is. The repaired bits stay clear.
    void fillFromSamples();
    QVector<KsClipSample> distinctSamples() const;
    QVector<KsClipSample> colourRepresentatives() const;
    QVector<KsClipSample> spatialRepresentatives(int count) const;
    // Rebuild the pixels with one (or two and three) clipped channels and
    // mark them repaired.
    void repairSingleChannel();
    void repairMultiChannel();

    KsClipMaskRef mask;
    KsRefPtr<KsChunkyData> image;
    QVector<KsClipRun> runs;
    QVector<KsClipSample> samples;

private:
    void addCandidate(int row, int column, bool markVisited);
    void walkRow(int row, const KsClipRun& run, unsigned lo, unsigned hi, std::vector<KsClipRun>& stack);
};

// All regions of pixels with a clipped count from lo to hi that are
// neither visited nor repaired, in the order of their seeds. Bit 5 is
// clear in the whole mask afterwards. Throws KsEx when the mask is not the
// size of the image.
QVector<KsClipRegion> ksFindClipRegions(const KsClipMaskRef& mask, const KsRefPtr<KsChunkyData>& image, unsigned lo,
                                        unsigned hi);

// The pixel with the channels clipped by the mask byte rebuilt from the
// reference colour's ratios; no channel falls below its input.
KsPixel ksReconstructClipped(const KsPixel& pixel, const KsPixel& reference, uint8_t maskByte);
// Texture factor of a measuring window from its mean L*: raises the
// texture of dark windows, 1 from 90 upwards.
float ksClipTextureFactor(float meanL);
// Measures every sample of every region through one converter with the
// colour matrix (camera channels to the working RGB) and one window.
void ksMeasureClipSamples(QVector<KsClipRegion>& regions, const KsMatrix& matrix);
void ksRepairSingleChannelRegions(QVector<KsClipRegion>& regions);
// Only the regions with more than four samples.
void ksRepairSampledRegions(QVector<KsClipRegion>& regions);
void ksRepairMultiChannelRegions(QVector<KsClipRegion>& regions);
