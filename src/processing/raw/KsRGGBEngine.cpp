/*
 * Turns four half-size raw planes into a full-size three-plane image by interpolating twice, along
 * rows and along columns, and mixing the two results. demosaic drives the path: it limits and
 * square-root encodes the raw planes, interpolatePlanes fills the twenty working planes, assemble
 * decodes them into two candidates, and rowCost and columnCost supply the blend weight. Depending
 * on the quality, repair and postFilter then work on the mixed image. The parity tables written by
 * init decide which sample is whose neighbour, so a new pattern has to go through init before
 * demosaic or the CFA checks are used.
 */
#include "processing/raw/KsRGGBEngine.h"

#include "core/KsEx.h"
#include "pixel/KsGradientKernels.h"
#include "pixel/KsIntensityChroma.h"
#include "pixel/KsLabRows.h"
#include "pixel/KsMedianFilters.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsRawPlanes.h"
#include "processing/raw/KsRGGBEngine2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Plane = KsRGGBEngine::Plane;

// Needs n of at least 1: with n 0 and v 0 the result would be -1.
inline int clampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// The sample of plane p of buf at the full-size offset (dy, dx) from the
// site (i, k) of a plane with row and column parity (rt, ct), for a plane
// with parity (rs, cs) that has a photosite there; clamped to the plane.
inline float neighbour(const KsPlanarData& buf, int p, int rs, int cs, int rt, int ct, int i, int k, int dy, int dx)
{
    // The numerator is even whenever the source plane has a photosite at the offset, so the
    // division is exact even below zero. From a target of row parity 0 to a source of parity 1, dy
    // -1 gives (0 - 1 - 1) / 2 = -1, the row before, and dy 1 gives 0, the same row index.
    const int ii = i + (rt + dy - rs) / 2, kk = k + (ct + dx - cs) / 2;
    return buf.row(p, clampIndex(ii, buf.height))[clampIndex(kk, buf.width)];
}

void copyRow(KsPlanarData& buf, int p, int from, int to)
{
    // Copies only the width, not the spare row tail, and needs two different rows because memcpy
    // does not allow overlap.
    std::memcpy(buf.row(p, to), buf.row(p, from), sizeof(float) * size_t(buf.width));
}

// The first and last rows of a column-direction plane copy their neighbours.
void copyOuterRows(KsPlanarData& buf, int p)
{
    // With fewer than three rows there is no inner row to copy from, so the values computed from
    // clamped neighbours stay.
    if (buf.height < 3)
        return;
    copyRow(buf, p, 1, 0);
    copyRow(buf, p, buf.height - 2, buf.height - 1);
}

Plane labOf(const Plane& image, const KsMatrix& m)
{
    // The result goes into a new plane set because demosaic still mixes the linear candidates
    // after their roughness has been measured.
    Plane lab = KsPlanarData::create(3, image->width, image->height);
    ksRgbToLabRow(*image, *lab, m);
    return lab;
}

inline float labDistance(const KsPlanarData& lab, int y0, int x0, int y1, int x1)
{
    // Squared distance over three planes without a root, which is enough for comparing:
    // differences of 1, 2 and 2 give 9. The caller keeps both positions inside the plane.
    float s = 0.0f;
    for (int p = 0; p < 3; ++p) {
        const float d = lab.row(p, y0)[x0] - lab.row(p, y1)[x1];
        s += d * d;
    }
    return s;
}

// 0.275, 0.45, 0.275 along the rows and then down the columns.
void smoothBothWays(Plane& c)
{
    const int w = c->width, h = c->height;
    std::vector<float> tmp(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        // The smoothed row goes through tmp so that no sample is computed from a neighbour that
        // has already been smoothed.
        ksSmoothRow3(c->row(0, y), tmp.data(), w);
        std::memcpy(c->row(0, y), tmp.data(), sizeof(float) * size_t(w));
    }
    if (h < 3)
        return;
    // The column pass overwrites c while it still needs the row above as it was, so it reads from
    // this copy. Rows 0 and h - 1 have no neighbour on one side and keep the row smoothing alone.
    Plane copy = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(copy->row(0, y), c->row(0, y), sizeof(float) * size_t(w));
    for (int y = 1; y < h - 1; ++y)
        ksSmoothRows3(copy->row(0, y - 1), copy->row(0, y), copy->row(0, y + 1), c->row(0, y), w);
}

void requireImages(const Plane& a, const Plane& b, const char* what)
{
    // The null tests stand first because the rest dereferences both handles. More than three
    // planes are accepted; the extra ones are ignored by the callers.
    if (!a || !b || a->planes < 3 || b->planes < 3 || a->width != b->width || a->height != b->height)
        throw KsEx(QString("KsRGGBEngine::%1: Images of unequal size or fewer than 3 planes").arg(what));
}

} // namespace

KsRGGBEngine::KsRGGBEngine()
    : m_colorMatrix(KsMatrix::identity(3, 3) / 256.0f)
{
    // The plane tables have no initialisers in the class, so init with the default Bayer info
    // fills them and the engine can be used before a caller passes its own info.
    initPlaneChannels();
    init(ksBayerRawInfo());
}

KsRGGBEngine::~KsRGGBEngine() = default;

void KsRGGBEngine::setPixelAspectRatio(float ratio)
{
    // Comparisons that fail on NaN let it through the lower limit and
    // replace it by the upper one.
    const float atLeast = ratio < 0.25f ? 0.25f : ratio;
    // The form of this comparison matters: std::min(atLeast, 4.0f) would return NaN for NaN. As
    // written, 0.1 becomes 0.25, 9 becomes 4 and NaN becomes 4.
    m_pixelAspectRatio = atLeast < 4.0f ? atLeast : 4.0f;
}

// The channel numbers double as plane indices of the three-plane images in checkCfaValues and
// restoreCfaValues.
void KsRGGBEngine::initPlaneChannels()
{
    m_channelOfPlane[ksRawPlaneR] = ksChannelRed;
    m_channelOfPlane[ksRawPlaneG1] = ksChannelGreen;
    m_channelOfPlane[ksRawPlaneG2] = ksChannelGreen;
    m_channelOfPlane[ksRawPlaneB] = ksChannelBlue;
}

void KsRGGBEngine::init(const KsRawInfo& info)
{
    const KsRawLayout layout = ksRawLayout(info);
    if (layout.kind != 0)
        throw KsEx("KsRGGBEngine::init: Incompatible raw image data");
    if (layout.planeCount != 4)
        throw KsEx("KsRGGBEngine::init: Wrong number of raw image planes");
    // Nothing is stored before both layout checks have passed, so a rejected info leaves the
    // previous pattern and tables in force.
    m_pattern = info;
    initPlaneChannels();
    for (int p = 0; p < 4; ++p) {
        m_planeColumn[p] = layout.column[p] & 1;
        m_planeRow[p] = layout.rowParity[p] & 1;
        // The inverse of the two parity tables: a plane 1 at row parity 0 and column parity 1 is
        // stored at [0][1], where planeAtSite finds it for every photosite of those parities.
        m_siteTable[m_planeRow[p]][m_planeColumn[p]] = p;
    }
    // The raw plane whose sites each interpolated plane covers.
    const int siteOf[kWorkPlanes] = {0, 1, 2, 3, 0, 0, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 0, 0};
    // Runs after the loop above because it copies the parities of planes 0 to 3. Plane 12, red at
    // blue sites, takes those of plane 3. The order of siteOf has to follow the WorkPlane enum.
    for (int p = 4; p < kWorkPlanes; ++p) {
        m_planeColumn[p] = m_planeColumn[siteOf[p]];
        m_planeRow[p] = m_planeRow[siteOf[p]];
    }
}

KsRect KsRGGBEngine::sourceRect(const KsRect& wanted, KsRect* inner) const
{
    // Worked for quality 1: wanted (5, 2, 11, 8) is aligned to (4, 2, 12, 8), the margin is 4, the
    // result is (-2, -3, 10, 8) and inner is (4, 4, 8, 7). The result is not clipped to the image,
    // so it can have negative coordinates.
    const KsRect a = KsRGGBEngine2::alignRect(wanted);
    const int m = margin();
    if (inner)
        *inner = KsRect(m, m, (a.right - a.left) / 2 + m, (a.bottom - a.top) / 2 + m);
    return KsRect(a.left / 2 - m, a.top / 2 - m, a.right / 2 + m, a.bottom / 2 + m);
}

Plane KsRGGBEngine::interpolatePlanes(const Plane& raw) const
{
    const int w = raw->width, h = raw->height;
    Plane work = KsPlanarData::create(kWorkPlanes, w, h);
    // The raw samples sit in the same buffer as the interpolated planes so that neighbour can
    // address either kind by plane number. Planes 4 and up hold nothing usable until green and
    // colour write them.
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < h; ++y)
            std::memcpy(work->row(p, y), raw->row(p, y), sizeof(float) * size_t(w));
    KsPlanarData& b = *work;
    auto nb = [&](int p, int target, int i, int k, int dy, int dx) {
        return neighbour(b, p, m_planeRow[p], m_planeColumn[p], m_planeRow[target], m_planeColumn[target], i, k, dy,
                         dx);
    };
    // The green plane on the rows of a raw plane, and the other one.
    auto greenOnRows = [&](int p) { return m_planeRow[1] == m_planeRow[p] ? 1 : 2; };
    // The two greens are planes 1 and 2, so 3 minus one of them is the other.
    auto greenOffRows = [&](int p) { return 3 - greenOnRows(p); };

    // Green at red and blue sites.
    auto green = [&](int site, int outRows, int outColumns) {
        // ga holds the greens to the left and right of the site, gb those above and below it.
        const int ga = greenOnRows(site), gb = greenOffRows(site);
        for (int i = 0; i < h; ++i)
            for (int k = 0; k < w; ++k) {
                const float c0 = b.row(site, i)[k];
                for (int d = 0; d < 2; ++d) {
                    const int dy = d, dx = 1 - d;
                    const int g = d == 0 ? ga : gb;
                    const float g1 = nb(g, site, i, k, -dy, -dx), g2 = nb(g, site, i, k, dy, dx);
                    const float cm = nb(site, site, i, k, -2 * dy, -2 * dx), cp = nb(site, site, i, k, 2 * dy, 2 * dx);
                    // The ratio of green to the site's own colour scales the correction taken from
                    // that colour. With greens 40 and 60, centre 100 and outer samples of 50, kf
                    // is 100 / 200 = 0.5 and e is 50 + 0.5 * 25 = 62.5. The floor avoids a
                    // division by zero on black.
                    const float kf = (g1 + g2) / std::max(cm + c0 + cp, 1e-8f);
                    const float e = (g1 + g2) * 0.5f + kf * (c0 * 0.5f - (cm + cp) * 0.25f);
                    // The estimate may not leave the range of its two greens, so the 62.5 of that
                    // case is stored as 60. This stops overshoot at edges.
                    b.row(d == 0 ? outRows : outColumns, i)[k] = std::min(std::max(e, std::min(g1, g2)), std::max(g1, g2));
                }
            }
        // Only the column result needs this: in the first and last rows one of its vertical
        // neighbours was clamped back into the plane.
        copyOuterRows(b, outColumns);
    };
    // The green planes have to be complete before colour runs, since it reads them at the pair and
    // at the site.
    green(0, kGreenAtRedRows, kGreenAtRedColumns);
    green(3, kGreenAtBlueRows, kGreenAtBlueColumns);

    // X at the sites of target from the pair (dy, dx) of plane x, with the
    // green gPair at the pair and gCentre at the site.
    auto colour = [&](int target, int x, int gPair, int gCentre, int dy, int dx, int out) {
        for (int i = 0; i < h; ++i)
            for (int k = 0; k < w; ++k) {
                // Adds half of the green difference between site and pair to the mean of the pair:
                // a pair of 40 and 60, green 70 at the site and 50 at both pair sites give 50 + 35
                // - 25 = 60. Unlike green, the result is not held within the pair; only negative
                // values are cut.
                const float e = (nb(x, target, i, k, -dy, -dx) + nb(x, target, i, k, dy, dx)) * 0.5f +
                                b.row(gCentre, i)[k] * 0.5f -
                                (nb(gPair, target, i, k, -dy, -dx) + nb(gPair, target, i, k, dy, dx)) * 0.25f;
                b.row(out, i)[k] = std::max(e, 0.0f);
            }
        if (dy != 0)
            copyOuterRows(b, out);
    };
    // Red and blue at the green sites: from the pair of that colour next
    // to the site, with the green of each direction at the pair.
    const int redAt[2][2] = {{kRedAtG1Rows, kRedAtG1Columns}, {kRedAtG2Rows, kRedAtG2Columns}};
    const int blueAt[2][2] = {{kBlueAtG1Rows, kBlueAtG1Columns}, {kBlueAtG2Rows, kBlueAtG2Columns}};
    for (int g = 1; g <= 2; ++g)
        for (int d = 0; d < 2; ++d) {
            // A green site has red beside it and blue above and below, or the reverse. The pair is
            // therefore the same for both d, and only the green estimate used at the pair changes.
            const bool redOnRow = m_planeRow[0] == m_planeRow[g];
            colour(g, 0, d == 0 ? kGreenAtRedRows : kGreenAtRedColumns, g, redOnRow ? 0 : 1, redOnRow ? 1 : 0,
                   redAt[g - 1][d]);
            colour(g, 3, d == 0 ? kGreenAtBlueRows : kGreenAtBlueColumns, g, redOnRow ? 1 : 0, redOnRow ? 0 : 1,
                   blueAt[g - 1][d]);
        }
    // The missing one of red and blue: along rows from the greens beside
    // the site, along columns from those above and below.
    for (int d = 0; d < 2; ++d) {
        // This loop reads the red and blue planes at green sites, so it has to follow the loop
        // that fills them. The green at the pair is here the measured sample itself.
        const int dy = d, dx = 1 - d;
        const int gb = d == 0 ? greenOnRows(3) : greenOffRows(3);
        colour(3, d == 0 ? redAt[gb - 1][0] : redAt[gb - 1][1], gb, d == 0 ? kGreenAtBlueRows : kGreenAtBlueColumns,
               dy, dx, d == 0 ? kRedAtBlueRows : kRedAtBlueColumns);
        const int gr = d == 0 ? greenOnRows(0) : greenOffRows(0);
        colour(0, d == 0 ? blueAt[gr - 1][0] : blueAt[gr - 1][1], gr, d == 0 ? kGreenAtRedRows : kGreenAtRedColumns,
               dy, dx, d == 0 ? kBlueAtRedRows : kBlueAtRedColumns);
    }
    return work;
}

Plane KsRGGBEngine::assemble(const Plane& work, bool rows) const
{
    const int w = work->width, h = work->height;
    // Each column plane directly follows its row plane in the WorkPlane enum, so adding d switches
    // the direction. Reordering the enum would break this.
    const int d = rows ? 0 : 1;
    // The working plane of each colour at the sites of each raw plane.
    int source[3][4];
    // Starts with the raw plane for every colour; the assignments below replace the eight missing
    // ones. What remains is each colour at its own sites, so measured samples pass through without
    // interpolation.
    for (int site = 0; site < 4; ++site)
        for (int c = 0; c < 3; ++c)
            source[c][site] = site;
    source[1][0] = kGreenAtRedRows + d;
    source[1][3] = kGreenAtBlueRows + d;
    source[0][1] = kRedAtG1Rows + d;
    source[0][2] = kRedAtG2Rows + d;
    source[0][3] = kRedAtBlueRows + d;
    source[2][1] = kBlueAtG1Rows + d;
    source[2][2] = kBlueAtG2Rows + d;
    source[2][0] = kBlueAtRedRows + d;
    Plane out = KsPlanarData::create(3, 2 * w, 2 * h);
    for (int c = 0; c < 3; ++c)
        for (int site = 0; site < 4; ++site) {
            const int p = source[c][site];
            for (int i = 0; i < h; ++i) {
                const float* in = work->row(p, i);
                // Each raw plane owns one position in every 2 x 2 cell, so the four sites together
                // fill the output without gaps, provided their parities differ.
                float* o = out->row(c, 2 * i + m_planeRow[site]) + m_planeColumn[site];
                for (int k = 0; k < w; ++k) {
                    // Undoes the encoding of demosaic: 100 was encoded as 16 * 10 = 160, and (160
                    // / 16) squared is 100 again.
                    const float v = in[k] * (1.0f / 16.0f);
                    o[2 * k] = v * v;
                }
            }
        }
    return out;
}

Plane KsRGGBEngine::rowCost(const Plane& lab)
{
    const int w = lab->width, h = lab->height;
    Plane c = KsPlanarData::createSinglePlane(w, h);
    std::vector<float> d(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x + 1 < w; ++x)
            d[size_t(x)] = labDistance(*lab, y, x, y, x + 1);
        // The last column has no right neighbour and repeats the left difference, as column 0
        // doubles its right one below. A single column has no difference and costs 0.
        d[size_t(w - 1)] = w > 1 ? d[size_t(w - 2)] : 0.0f;
        float* o = c->row(0, y);
        o[0] = 2.0f * d[0];
        for (int x = 1; x < w; ++x)
            o[x] = d[size_t(x - 1)] + d[size_t(x)];
    }
    smoothBothWays(c);
    return c;
}

Plane KsRGGBEngine::columnCost(const Plane& lab)
{
    const int w = lab->width, h = lab->height;
    Plane c = KsPlanarData::createSinglePlane(w, h);
    // With fewer than three rows nothing below writes the plane, and the cost stays 0 everywhere.
    c->fill(0.0f);
    for (int y = 1; y < h - 1; ++y) {
        float* o = c->row(0, y);
        for (int x = 0; x < w; ++x)
            o[x] = labDistance(*lab, y - 1, x, y, x) + labDistance(*lab, y, x, y + 1, x);
    }
    // The outer rows lack a neighbour on one side and take the cost of the next inner row, before
    // the smoothing spreads it.
    if (h >= 3) {
        copyRow(*c, 0, 1, 0);
        copyRow(*c, 0, h - 2, h - 1);
    }
    smoothBothWays(c);
    return c;
}

Plane KsRGGBEngine::demosaic(const Plane& raw) const
{
    if (!raw || raw->planes < 4)
        throw KsEx("KsRGGBEngine::demosaic: Fewer than 4 raw planes");
    if (raw->width <= 0 || raw->height <= 0)
        throw KsEx(QString("KsRGGBEngine::demosaic: Empty raw planes (%1 x %2)").arg(raw->width).arg(raw->height));
    // Clamped raw planes on the square-root scale.
    Plane encoded = KsPlanarData::create(4, raw->width, raw->height);
    // Each plane is limited against itself, so colours never mix. The output is separate because
    // repair still takes the raw planes as they came in.
    ksClampToNeighbours(raw, 0, encoded, 0, 0.5f, 8.0f);
    for (int p = 1; p < 4; ++p)
        ksClampToNeighbours(raw, p, encoded, p, 0.5f, 8.0f);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < raw->height; ++y) {
            float* r = encoded->row(p, y);
            // Negative samples are cut first, since their root would be NaN. The scale maps 0 to 0
            // and 256 to 256, with 64 landing at 128.
            for (int x = 0; x < raw->width; ++x)
                r[x] = 16.0f * std::sqrt(std::max(r[x], 0.0f));
        }
    const Plane work = interpolatePlanes(encoded);
    const Plane hi = assemble(work, true);
    const Plane vi = assemble(work, false);
    const int w = hi->width, h = hi->height;

    Plane weight = KsPlanarData::createSinglePlane(w, h);
    Plane labH, labV;
    // Lab images are made only where something reads them: the costs of direction 0 and repair at
    // quality 2. Otherwise both handles stay null.
    if (m_direction == 0 || m_quality == 2) {
        labH = labOf(hi, m_colorMatrix);
        labV = labOf(vi, m_colorMatrix);
    }
    if (m_direction == 1)
        weight->fill(1.0f);
    else if (m_direction == 2)
        weight->fill(0.0f);
    else if (m_direction != 0)
        weight->fill(0.5f);
    else {
        // Each candidate is judged along its own direction of interpolation, where a wrong choice
        // shows up as roughness.
        const Plane ch = rowCost(labH), cv = columnCost(labV);
        for (int y = 0; y < h; ++y) {
            const float* a = ch->row(0, y);
            const float* b = cv->row(0, y);
            float* o = weight->row(0, y);
            for (int x = 0; x < w; ++x) {
                if (m_quality == 2)
                    o[x] = a[x] < b[x] ? 1.0f : (b[x] < a[x] ? 0.0f : 0.5f);
                else {
                    // The weight belongs to the row candidate and grows with the column cost:
                    // costs of 1 and 3 give 3 / 4. The floors turn two zero costs into a half
                    // instead of NaN.
                    const float hc = std::max(a[x], 1e-8f), vc = std::max(b[x], 1e-8f);
                    o[x] = vc / (hc + vc);
                }
            }
        }
    }
    Plane result = KsPlanarData::create(3, w, h);
    KsRGGBEngine2::mixByWeight(hi, vi, weight, result);
    // Runs on the mixed image and before the final filter, so that the filter also covers the
    // repaired areas.
    if (m_quality == 2)
        repair(raw, hi, vi, labH, labV, weight, result);
    if (m_quality >= 1)
        postFilter(result);
    return result;
}

void KsRGGBEngine::postFilter(Plane& image) const
{
    if (!image || image->planes < 3)
        throw KsEx("KsRGGBEngine::postFilter: Fewer than 3 planes");
    ksToIntensityChroma(image, image);
    // The limit compares each sample with its unfiltered neighbours, so it reads from a copy while
    // plane 0 is overwritten.
    Plane intensity = KsPlanarData::createSinglePlane(image->width, image->height);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(intensity->row(0, y), image->row(0, y), sizeof(float) * size_t(image->width));
    ksClampToNeighbours(intensity, 0, image, 0, 0.9f, 1.25f);
    ksMedian3x3InPlace(image, 1);
    ksMedian3x3InPlace(image, 2);
    ksFromIntensityChroma(image, image);
}

void KsRGGBEngine::checkCfaValues(const Plane& a, const Plane& b, int x0, int y0) const
{
    requireImages(a, b, "checkCfaValues");
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            // x0 and y0 are the full-size position of the tile's first pixel. With an odd x0 the
            // colours swap columns, so a wrong origin compares interpolated values.
            const int c = m_channelOfPlane[planeAtSite(x0 + x, y0 + y)];
            const float u = a->row(c, y)[x], v = b->row(c, y)[x];
            // Written as a negated equality so that NaN on either side also counts as a
            // difference.
            if (!(u == v))
                throw KsEx("KsRGGBEngine: CFA values differ");
        }
}

void KsRGGBEngine::restoreCfaValues(const Plane& source, Plane& destination, int x0, int y0) const
{
    requireImages(source, destination, "restoreCfaValues");
    for (int y = 0; y < source->height; ++y)
        for (int x = 0; x < source->width; ++x) {
            // Only the channel measured at this photosite is overwritten; the two interpolated
            // ones in destination are kept.
            const int c = m_channelOfPlane[planeAtSite(x0 + x, y0 + y)];
            destination->row(c, y)[x] = source->row(c, y)[x];
        }
}
