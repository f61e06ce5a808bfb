// Measuring the samples of clip regions and rebuilding their pixels.
#include "processing/raw/KsClipRegion.h"

#include "numerics/KsMatrix.h"
#include "pixel/KsColorDifference.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsXYZTransform.h"
#include "processing/raw/KsRatioTable.h"

#include <algorithm>
#include <functional>

namespace {

// The floor keeps the quotient finite for a zero or negative input: inv(0) is about 1,000,000.
float inv(float v)
{
    return 1.0f / std::max(v, 0.000001f);
}

// The colour difference of this code: CIE94 with the lightness halved.
float deltaE(const KsPixelLab& first, const KsPixelLab& second)
{
    return ksDeltaE94(first, second, 2.0f);
}

// Left squared because the callers only compare distances with each other; the signature fits
// Distance, so it can stand in for the colour difference.
float squaredDistance(const KsClipSample& a, const KsClipSample& b)
{
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return dx * dx + dy * dy;
}

using Distance = std::function<float(const KsClipSample&, const KsClipSample&)>;

// The index of the candidate with the smallest texture, the first on ties.
int smoothest(const QVector<KsClipSample>& c)
{
    int best = 0;
    for (int i = 1; i < c.size(); ++i)
        if (c[i].texture < c[best].texture)
            best = i;
    return best;
}

// Adds the available candidate farthest from the chosen list (a later one
// winning a tie) and returns its distance; 0 when none is available.
float farthestPick(const QVector<KsClipSample>& c, std::vector<char>& available, QVector<KsClipSample>& chosen,
                   const Distance& distance)
{
    int winner = -1;
    float best = 0.0f;
    for (int i = 0; i < c.size(); ++i) {
        if (!available[size_t(i)])
            continue;
        // A candidate counts by its nearest chosen member, and the largest such minimum wins: with
        // members at 0 and 10, a candidate at 5 (distance 5) beats one at 12 (distance 2).
        float d = 1e38f;
        for (const KsClipSample& m : chosen)
            d = std::min(d, distance(c[i], m));
        if (winner < 0 || d >= best) {
            winner = i;
            best = d;
        }
    }
    if (winner < 0)
        return 0.0f;
    available[size_t(winner)] = 0;
    chosen.append(c[winner]);
    return best;
}

// Every candidate replaces the entry of its nearest chosen member (the
// first on ties) when its texture is smaller.
QVector<KsClipSample> refine(const QVector<KsClipSample>& c, const QVector<KsClipSample>& chosen,
                             const Distance& distance)
{
    // Distances are taken to chosen and not to result, so a replacement does not shift the groups
    // while the loop runs. chosen must hold at least one entry.
    QVector<KsClipSample> result = chosen;
    for (const KsClipSample& s : c) {
        int nearest = 0;
        float best = distance(s, chosen[0]);
        for (int j = 1; j < chosen.size(); ++j) {
            const float d = distance(s, chosen[j]);
            if (d < best) {
                best = d;
                nearest = j;
            }
        }
        if (s.texture < result[nearest].texture)
            result[nearest] = s;
    }
    return result;
}

KsRatioTable tableOf(const QVector<KsClipSample>& reps, bool spatial)
{
    KsRatioTable table;
    table.setDistanceWeighting(spatial ? 1 : 0);
    // A smoother sample gets a larger last argument: texture 0.5 gives 2, and the floor limits it
    // to 10,000 at texture 0.
    for (const KsClipSample& s : reps)
        table.addSample(s.colour.r, s.colour.g, s.colour.b, s.x, s.y, 1.0f / std::max(s.texture, 0.0001f));
    return table;
}

} // namespace

KsPixel ksReconstructClipped(const KsPixel& p, const KsPixel& r, uint8_t maskByte)
{
    KsPixel q = p;
    // The intact channels set the brightness and the reference sets the ratios. Red clipped, pixel
    // (250, 160, 80), reference (200, 80, 40): the intact mean is 120 against 60, so red becomes
    // 200 x 120 / 60 = 400. With two channels clipped, the single intact one gives the scale.
    switch (maskByte & KsClipByte::kChannels) {
    case 1:
        q.r = r.r * (p.g + p.b) * 0.5f * inv((r.g + r.b) * 0.5f);
        break;
    case 2:
        q.g = r.g * (p.r + p.b) * 0.5f * inv((r.r + r.b) * 0.5f);
        break;
    case 4:
        q.b = r.b * (p.r + p.g) * 0.5f * inv((r.r + r.g) * 0.5f);
        break;
    case 3:
        q.r = r.r * p.b * inv(r.b);
        q.g = r.g * p.b * inv(r.b);
        break;
    case 5:
        q.r = r.r * p.g * inv(r.g);
        q.b = r.b * p.g * inv(r.g);
        break;
    case 6:
        q.g = r.g * p.r * inv(r.r);
        q.b = r.b * p.r * inv(r.r);
        break;
    case 7: {
        // No channel is intact, so the largest ratio scales the whole reference: pixel (100, 100,
        // 100) with reference (200, 100, 50) has ratios 0.5, 1 and 2 and becomes (400, 200, 100).
        const float m = std::max({p.r * inv(r.r), p.g * inv(r.g), p.b * inv(r.b)});
        q.r = r.r * m;
        q.g = r.g * m;
        q.b = r.b * m;
        break;
    }
    default:
        break;
    }
    q.r = std::max(p.r, q.r);
    q.g = std::max(p.g, q.g);
    q.b = std::max(p.b, q.b);
    q.a = p.a;
    return q;
}

float ksClipTextureFactor(float meanL)
{
    // Written as a negated comparison so that NaN also yields 1. Below 90 the factor grows
    // quickly: L* 80 gives t = 1 and a factor of 4, L* 60 gives t = 2 and 25.
    if (!(meanL < 90.0f))
        return 1.0f;
    const float t = (100.0f - meanL) / 20.0f;
    const float f = 1.0f + t * t;
    return f * f;
}

// Texture is the mean colour difference between the pixels around the sample and their average
// L*a*b*, times the darkness factor. The window is scratch space shared by successive calls and
// needs three planes of at least 25 cells.
void KsClipRegion::measureSample(KsClipSample& sample, KsXYZTransform& converter,
                                 KsRefPtr<KsPlanarData>& window) const
{
    const int x = sample.x, y = sample.y;
    sample.colour = *image->pixelAt(y, x);
    float* planes[3] = {window->row(0, 0), window->row(1, 0), window->row(2, 0)};
    int k = 0, centre = 0;
    // The 5 x 5 neighbourhood is cut at the image edges, leaving 9 pixels in a corner of a large
    // image. They are packed from cell 0, so the cells from k on do not belong to this sample and
    // stay out of the sums.
    for (int wy = std::max(y - 2, 0); wy <= std::min(y + 2, image->height - 1); ++wy) {
        for (int wx = std::max(x - 2, 0); wx <= std::min(x + 2, image->width - 1); ++wx, ++k) {
            const uint8_t b = mask->at(wy, wx);
            KsPixel p = *image->pixelAt(wy, wx);
            // Clipped neighbours are first rebuilt with the sample's own ratios, so that the
            // clipping itself does not count as texture. Repaired ones already hold rebuilt values
            // and are taken as they are.
            if ((b & KsClipByte::kChannels) && !(b & KsClipByte::kRepaired))
                p = ksReconstructClipped(p, sample.colour, b);
            planes[0][k] = p.r;
            planes[1][k] = p.g;
            planes[2][k] = p.b;
            if (wx == x && wy == y)
                centre = k;
        }
    }
    // Converted in place: from here on the same plane pointers are read as L*, a* and b*.
    converter.toLab(window, window);
    sample.lab = KsPixelLab(planes[0][centre], planes[1][centre], planes[2][centre]);
    KsPixelLab mean(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < k; ++i) {
        mean.L += planes[0][i];
        mean.a += planes[1][i];
        mean.b += planes[2][i];
    }
    const float scale = 1.0f / std::max(static_cast<float>(k), 0.000001f);
    mean = KsPixelLab(mean.L * scale, mean.a * scale, mean.b * scale);
    float texture = 0.0f;
    for (int i = 0; i < k; ++i)
        texture += deltaE(mean, KsPixelLab(planes[0][i], planes[1][i], planes[2][i]));
    sample.texture = texture * scale * ksClipTextureFactor(mean.L);
}

void ksMeasureClipSamples(QVector<KsClipRegion>& regions, const KsMatrix& matrix)
{
    KsXYZTransform converter;
    converter.setMatrix(matrix);
    KsRefPtr<KsPlanarData> window = KsPlanarData::create(3, 25, 1);
    // Gives every cell a defined value before the first conversion, since a sample at the image
    // edge fills fewer than 25.
    window->fill(128.0f);
    for (KsClipRegion& region : regions)
        for (KsClipSample& sample : region.samples)
            region.measureSample(sample, converter, window);
}

void KsClipRegion::fillFromSamples()
{
    // A region touching nothing but the image edges has no colour to take.
    if (samples.isEmpty())
        return;
    KsPixel mean(0.0f, 0.0f, 0.0f, 256.0f);
    // The colours come from the image and not from s.colour, so this works on samples that have
    // not been measured. Samples are never pixels of the region's own runs, so the writes below do
    // not alter them.
    for (const KsClipSample& s : samples) {
        const KsPixel& p = *image->pixelAt(s.y, s.x);
        mean.r += p.r;
        mean.g += p.g;
        mean.b += p.b;
    }
    const float scale = 1.0f / static_cast<float>(samples.size());
    mean.r *= scale;
    mean.g *= scale;
    mean.b *= scale;
    for (const KsClipRun& run : runs)
        for (int x = run.x0; x <= run.x1; ++x) {
            KsPixel* p = image->pixelAt(run.y, x);
            *p = ksReconstructClipped(*p, mean, mask->at(run.y, x));
        }
}

// Drops samples that are close to another both in place and in colour, keeping the smoother one,
// or the earlier on equal texture. It relies on lab and texture, so the samples must have been
// measured first.
QVector<KsClipSample> KsClipRegion::distinctSamples() const
{
    const int n = samples.size();
    std::vector<char> merged(size_t(n), 0);
    QVector<KsClipSample> result;
    for (int i = 0; i < n; ++i) {
        if (merged[size_t(i)])
            continue;
        const KsClipSample& si = samples[i];
        for (int k = i + 1; k < n; ++k) {
            if (merged[size_t(k)])
                continue;
            const KsClipSample& sk = samples[k];
            const int dx = si.x - sk.x, dy = si.y - sk.y;
            // The limit is a distance of about 31.6 pixels: an offset of (30, 10) gives exactly
            // 1000 and is still compared, (30, 11) gives 1021 and is not.
            if (dx * dx + dy * dy > 1000 || !(deltaE(si.lab, sk.lab) < 5.0f))
                continue;
            if (sk.texture >= si.texture) {
                merged[size_t(k)] = 1;
            } else {
                // Sample i has lost to a smoother one, which stays in the running and is compared
                // with the later samples in its own turn.
                merged[size_t(i)] = 1;
                break;
            }
        }
        if (!merged[size_t(i)])
            result.append(si);
    }
    return result;
}

// Starts with the smoothest sample and keeps adding the one whose colour differs most from those
// chosen, so the number of representatives follows the variety of colours around the region.
QVector<KsClipSample> KsClipRegion::colourRepresentatives() const
{
    const QVector<KsClipSample> c = distinctSamples();
    if (c.isEmpty())
        return c;
    const Distance distance = [](const KsClipSample& a, const KsClipSample& b) { return deltaE(a.lab, b.lab); };
    std::vector<char> available(size_t(c.size()), 1);
    QVector<KsClipSample> chosen;
    const int first = smoothest(c);
    available[size_t(first)] = 0;
    chosen.append(c[first]);
    // farthestPick appends before it returns, so the pick that ends the loop is in the list too.
    // It returns 0 once the candidates run out, which also stops the loop.
    while (farthestPick(c, available, chosen, distance) > 10.0f) {
    }
    return refine(c, chosen, distance);
}

QVector<KsClipSample> KsClipRegion::spatialRepresentatives(int count) const
{
    const QVector<KsClipSample> c = distinctSamples();
    if (c.size() < count || c.isEmpty())
        return c;
    std::vector<char> available(size_t(c.size()), 1);
    QVector<KsClipSample> chosen;
    const int first = smoothest(c);
    available[size_t(first)] = 0;
    chosen.append(c[first]);
    // The smoothest sample is the first of the count, so count - 1 picks remain; the size test
    // above guarantees enough candidates.
    for (int i = 0; i < count - 1; ++i)
        farthestPick(c, available, chosen, squaredDistance);
    return refine(c, chosen, squaredDistance);
}

// The ratio table is built once from the measured samples, before any pixel changes. The clipped
// bits stay in the byte; the repaired bit is what keeps a later search from filling the pixel
// again and lets it serve as a sample there.
void KsClipRegion::repairSingleChannel()
{
    KsRatioTable table = tableOf(colourRepresentatives(), false);
    for (const KsClipRun& run : runs)
        for (int x = run.x0; x <= run.x1; ++x) {
            uint8_t& b = mask->at(run.y, x);
            float* p = &image->pixelAt(run.y, x)->r;
            switch (b & KsClipByte::kChannels) {
            case 1:
                table.rebuildRed(p, x, run.y);
                break;
            case 2:
                table.rebuildGreen(p, x, run.y);
                break;
            case 4:
                table.rebuildBlue(p, x, run.y);
                break;
            default:
                // Continues the column loop, not just the switch, so a pixel with no or several
                // clipped channels is left unmarked.
                continue;
            }
            b |= KsClipByte::kRepaired;
        }
}

// Uses up to ten representatives spread over the border and turns the distance weighting on,
// unlike the single-channel repair. The case follows the intact channel: 3 means red and green are
// clipped, so blue leads.
void KsClipRegion::repairMultiChannel()
{
    KsRatioTable table = tableOf(spatialRepresentatives(10), true);
    for (const KsClipRun& run : runs)
        for (int x = run.x0; x <= run.x1; ++x) {
            uint8_t& b = mask->at(run.y, x);
            float* p = &image->pixelAt(run.y, x)->r;
            switch (b & KsClipByte::kChannels) {
            case 3:
                table.rebuildFromBlue(p, x, run.y);
                break;
            case 5:
                table.rebuildFromGreen(p, x, run.y);
                break;
            case 6:
                table.rebuildFromRed(p, x, run.y);
                break;
            case 7:
                table.rebuildAllClipped(p, x, run.y);
                break;
            default:
                continue;
            }
            b |= KsClipByte::kRepaired;
        }
}

void ksRepairSingleChannelRegions(QVector<KsClipRegion>& regions)
{
    for (KsClipRegion& r : regions)
        r.repairSingleChannel();
}

// The test counts the raw samples, before distinctSamples merges any. A skipped region keeps its
// pixels unrepaired, so a later search can find it again, perhaps with more repaired pixels on its
// border.
void ksRepairSampledRegions(QVector<KsClipRegion>& regions)
{
    for (KsClipRegion& r : regions)
        if (r.samples.size() > 4)
            r.repairMultiChannel();
}

void ksRepairMultiChannelRegions(QVector<KsClipRegion>& regions)
{
    for (KsClipRegion& r : regions)
        r.repairMultiChannel();
}
