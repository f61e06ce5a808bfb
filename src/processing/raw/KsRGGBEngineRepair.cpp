// The artefact repair of the first Bayer engine's hard-choice mode.
//
// Sites of the blended result whose greens form a ridge across the chosen
// direction, or whose two candidates disagree in colour, are marked. The
// marked sites are grouped into regions of diagonal neighbours with one
// direction; each region with its ring of direct neighbours takes the
// direction of lower roughness. The roughness of the row result is the
// sum, over region and ring, of its squared neighbour and second
// differences along the rows in the three Lab planes; that of the column
// result the same down the columns; each times the number of distinct
// colours of that result in the region. A patch vote then smooths the
// weights of marked sites by the weights of similar sites near them. At
// last the raw samples are put back, and the other two colours of every
// repaired site are taken again from the sample: the sample plus the mean
// difference (missing colour minus the sample's colour) of its two row
// neighbours and of its two column neighbours, mixed by the site's weight.

#include "processing/raw/KsRGGBEngine.h"

#include "pixel/KsLabRows.h"
#include "pixel/KsRawPlanes.h"
#include "processing/raw/KsRGGBEngine2.h"

#include <algorithm>
#include <cmath>

namespace {

using Plane = KsRGGBEngine::Plane;

inline int clampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }
inline float px(const KsPlanarData& b, int p, int y, int x)
{
    return b.row(p, clampIndex(y, b.height))[clampIndex(x, b.width)];
}

float directedRoughness(const KsPlanarData& lab, int y, int x, bool rows)
{
    float s = 0.0f;
    const int dx = rows ? 1 : 0, dy = rows ? 0 : 1;
    for (int p = 0; p < 3; ++p) {
        const float c = px(lab, p, y, x);
        const float a = px(lab, p, y - dy, x - dx), b = px(lab, p, y + dy, x + dx);
        s += (2 * c - a - b) * (2 * c - a - b) + (b - c) * (b - c);
    }
    return s;
}

// Colours of the region in lab, those closer than 10 (squared) to one
// already counted counted once; at most 256.
int distinctColours(const KsPlanarData& lab, const std::vector<KsPoint>& region)
{
    std::vector<float> seen;
    for (const KsPoint& q : region) {
        const float c[3] = {lab.row(0, q.y)[q.x], lab.row(1, q.y)[q.x], lab.row(2, q.y)[q.x]};
        bool known = false;
        for (size_t i = 0; i < seen.size() && !known; i += 3)
            known = KsRGGBEngine::squaredDistance(c[0], c[1], c[2], seen[i], seen[i + 1], seen[i + 2]) < 10.0f;
        if (!known) {
            seen.insert(seen.end(), c, c + 3);
            if (seen.size() >= 3 * 256)
                break;
        }
    }
    return int(seen.size() / 3);
}

void blendAt(const Plane& a, const Plane& b, float w, int x, int y, Plane& out)
{
    for (int p = 0; p < 3; ++p)
        out->row(p, y)[x] = b->row(p, y)[x] * (1.0f - w) + a->row(p, y)[x] * w;
}

} // namespace

void KsRGGBEngine::repair(const Plane& raw, const Plane& hi, const Plane& vi, const Plane& labH, const Plane& labV,
                          Plane& weight, Plane& result) const
{
    const int w = result->width, h = result->height;
    Plane lab = KsPlanarData::create(3, w, h);
    ksRgbToLabRow(*result, *lab, m_colorMatrix);

    // The mask at the non-green sites.
    Plane mask = KsPlanarData::createSinglePlane(w, h);
    mask->fill(0.0f);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (m_channelOfPlane[planeAtSite(x, y)] == ksChannelGreen)
                continue;
            const float l = result->row(1, y)[x - 1], r = result->row(1, y)[x + 1];
            const float u = result->row(1, y - 1)[x], d = result->row(1, y + 1)[x];
            const bool ridge = std::min(l, r) - std::max(u, d) > 0.0f || std::min(u, d) - std::max(l, r) > 0.0f;
            const float chroma = squaredDistance(labH->row(1, y)[x], labH->row(2, y)[x], labV->row(1, y)[x],
                                                 labV->row(2, y)[x]);
            if (ridge || chroma > 20.0f)
                mask->row(0, y)[x] = 1.0f;
        }

    // Regions of diagonal neighbours of one direction, each with its ring.
    Plane touched = KsPlanarData::createSinglePlane(w, h);
    touched->fill(0.0f);
    Plane seen = KsPlanarData::createSinglePlane(w, h);
    seen->fill(0.0f);
    std::vector<KsPoint> stack, region, area;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (mask->row(0, y)[x] < 0.5f || seen->row(0, y)[x] > 0.5f)
                continue;
            const bool rows = weight->row(0, y)[x] >= 0.5f;
            region.clear();
            stack.assign(1, KsPoint(x, y));
            seen->row(0, y)[x] = 1.0f;
            while (!stack.empty()) {
                const KsPoint q = stack.back();
                stack.pop_back();
                region.push_back(q);
                for (int dy = -1; dy <= 1; dy += 2)
                    for (int dx = -1; dx <= 1; dx += 2) {
                        const int nx = q.x + dx, ny = q.y + dy;
                        if (isClass(mask, nx, ny, 1.0f) && seen->row(0, ny)[nx] < 0.5f &&
                            (weight->row(0, ny)[nx] >= 0.5f) == rows) {
                            seen->row(0, ny)[nx] = 1.0f;
                            stack.push_back(KsPoint(nx, ny));
                        }
                    }
            }
            area = region;
            for (const KsPoint& q : region) {
                const int off[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                for (const auto& o : off) {
                    const int nx = q.x + o[0], ny = q.y + o[1];
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !isClass(mask, nx, ny, 1.0f) &&
                        touched->row(0, ny)[nx] < 0.5f) {
                        touched->row(0, ny)[nx] = 1.0f;
                        area.push_back(KsPoint(nx, ny));
                    }
                }
            }
            float costRows = 0.0f, costColumns = 0.0f;
            for (const KsPoint& q : area) {
                costRows += directedRoughness(*labH, q.y, q.x, true);
                costColumns += directedRoughness(*labV, q.y, q.x, false);
            }
            costRows *= float(distinctColours(*labH, region));
            costColumns *= float(distinctColours(*labV, region));
            const float wr = costRows < costColumns ? 1.0f : (costColumns < costRows ? 0.0f : 0.5f);
            for (const KsPoint& q : area) {
                weight->row(0, q.y)[q.x] = wr;
                touched->row(0, q.y)[q.x] = 1.0f;
                blendAt(hi, vi, wr, q.x, q.y, result);
                blendAt(labH, labV, wr, q.x, q.y, lab);
            }
        }

    // The patch vote inside the 24-pixel border.
    std::vector<float> centre(27), other(27);
    std::vector<KsPoint> voted;
    std::vector<float> votes;
    for (int y = 24; y < h - 24; ++y)
        for (int x = 24; x < w - 24; ++x) {
            if (mask->row(0, y)[x] < 0.5f)
                continue;
            gatherNeighbourhood(lab, x, y, centre.data());
            float sum = 0.0f, sumWeights = 0.0f;
            for (int dy = -11; dy <= 11; ++dy)
                for (int dx = -11; dx <= 11; ++dx) {
                    if (((dx + dy) & 1) != 0 || (dx == 0 && dy == 0))
                        continue;
                    gatherNeighbourhood(lab, x + dx, y + dy, other.data());
                    float s = 0.0f;
                    for (int i = 0; i < 27; ++i)
                        s += squaredDifference(centre[size_t(i)], other[size_t(i)]);
                    const float v = voteWeight(s);
                    sum += v * weight->row(0, y + dy)[x + dx];
                    sumWeights += v;
                }
            if (sumWeights >= 0.1f) {
                voted.push_back(KsPoint(x, y));
                votes.push_back(sum / sumWeights);
            }
        }
    for (size_t i = 0; i < voted.size(); ++i) {
        const KsPoint q = voted[i];
        weight->row(0, q.y)[q.x] = votes[i];
        touched->row(0, q.y)[q.x] = 1.0f;
        blendAt(hi, vi, votes[i], q.x, q.y, result);
        blendAt(labH, labV, votes[i], q.x, q.y, lab);
    }

    // Raw samples back; the other colours of the repaired sites again.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int p = planeAtSite(x, y);
            result->row(m_channelOfPlane[p], y)[x] = raw->row(p, y / 2)[x / 2];
        }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (touched->row(0, y)[x] < 0.5f)
                continue;
            const int k = m_channelOfPlane[planeAtSite(x, y)];
            const int l = clampIndex(x - 1, w), r = clampIndex(x + 1, w);
            const int u = clampIndex(y - 1, h), d = clampIndex(y + 1, h);
            const float wr = weight->row(0, y)[x];
            for (int c = 0; c < 3; ++c) {
                if (c == k)
                    continue;
                const float dl = result->row(c, y)[l] - result->row(k, y)[l];
                const float dr = result->row(c, y)[r] - result->row(k, y)[r];
                const float du = result->row(c, u)[x] - result->row(k, u)[x];
                const float dd = result->row(c, d)[x] - result->row(k, d)[x];
                const float diff = wr * (dl + dr) * 0.5f + (1.0f - wr) * (du + dd) * 0.5f;
                result->row(c, y)[x] = std::max(result->row(k, y)[x] + diff, 0.0f);
            }
        }
    }
}
