// Small routines of the first Bayer engine: distances, the vote weight,
// neighbourhoods and position lists.

#include "processing/raw/KsRGGBEngine.h"

#include "core/KsEx.h"

#include <algorithm>
#include <cmath>

namespace {

// Clamping repeats the edge sample beyond a border: with n = 5, index -1 becomes 0 and 5 becomes
// 4. n must be at least 1, since for n = 0 a non-negative v gives -1.
inline int clampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// The plane count is asked of a alone, while b passes with a single plane. A caller that reads
// three planes of both has to call twice with the arguments swapped, as directionVote does.
void requireSameSize(const KsRGGBEngine::Plane& a, const KsRGGBEngine::Plane& b, int planes, const char* what)
{
    if (!a || !b || a->width != b->width || a->height != b->height || a->planes < planes || b->planes < 1)
        throw KsEx(QString("KsRGGBEngine::%1: Planes of unequal size or too few planes").arg(what));
}

inline bool inside(const KsRGGBEngine::Plane& p, int x, int y)
{
    return p && x >= 0 && y >= 0 && x < p->width && y < p->height;
}

} // namespace

// even must hold (width + 1) / 2 samples and odd width / 2: a width of 5 gives even[0], odd[0],
// even[1], odd[1], even[2].
void KsRGGBEngine::interleaveRows(const float* even, const float* odd, float* out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = (x & 1) ? odd[x / 2] : even[x / 2];
}

float KsRGGBEngine::squaredDistance(float x0, float y0, float x1, float y1)
{
    return squaredDifference(x0, x1) + squaredDifference(y0, y1);
}

float KsRGGBEngine::squaredDistance(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return squaredDifference(x0, x1) + squaredDifference(y0, y1) + squaredDifference(z0, z1);
}

// The comparison is strict, so a point exactly on the radius does not count. An empty list gives
// false, which lets textureMap accept its first colour.
bool KsRGGBEngine::anyWithin(const std::vector<KsPointF>& points, const KsPointF& p, float squaredRadius)
{
    for (const KsPointF& q : points)
        if (squaredDistance(q.x, q.y, p.x, p.y) < squaredRadius)
            return true;
    return false;
}

// Maps a summed squared difference to a weight that is 1 at s = 0. Half is reached where scaled
// cubed equals t, at s of about 45.5, and s = 256 leaves roughly 0.0056.
float KsRGGBEngine::voteWeight(float s)
{
    const float t = 0.075f * 0.075f;
    const float scaled = s * (1.0f / 256.0f);
    return t / (scaled * scaled * scaled + t);
}

void KsRGGBEngine::markMask(const Plane& mask, Plane& result)
{
    const float red[3] = {192.0f, 0.0f, 0.0f};
    for (int y = 0; y < std::min(mask->height, result->height); ++y)
        for (int x = 0; x < std::min(mask->width, result->width); ++x)
            if (mask->row(0, y)[x] >= 0.5f)
                for (int p = 0; p < 3; ++p)
                    result->row(p, y)[x] = red[p];
}

// Fills 27 floats ordered by plane, then row, then column, so the centre pixel sits at 4, 13 and
// 22. neighbourDifferences depends on this layout. Border pixels get repeated edge samples.
void KsRGGBEngine::gatherNeighbourhood(const Plane& image, int x, int y, float* out)
{
    for (int p = 0; p < 3; ++p)
        for (int dy = -1; dy <= 1; ++dy) {
            const float* r = image->row(p, clampIndex(y + dy, image->height));
            for (int dx = -1; dx <= 1; ++dx)
                *out++ = r[clampIndex(x + dx, image->width)];
        }
}

// The comparison is exact, so it suits planes holding assigned class numbers, not computed values.
// A position outside the plane, or a null plane, belongs to no class.
bool KsRGGBEngine::isClass(const Plane& plane, int x, int y, float value)
{
    return inside(plane, x, y) && plane->row(0, y)[x] == value;
}

bool KsRGGBEngine::isZero(const Plane& plane, int x, int y) { return isClass(plane, x, y, 0.0f); }

// Replaces the pixels where x + y has the given parity: with parity 0, row 0 starts at x = 0 and
// row 1 at x = 1.
void KsRGGBEngine::latticeMean(Plane& plane, int parity)
{
    const int w = plane->width, h = plane->height;
    for (int y = 0; y < h; ++y)
        for (int x = (y + parity) & 1; x < w; x += 2) {
            // The four neighbours are of the other lattice, so the order of
            // the updates does not matter; at the borders the ones inside.
            float s = 0.0f;
            int n = 0;
            const int off[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& o : off)
                if (inside(plane, x + o[0], y + o[1])) {
                    s += plane->row(0, y + o[1])[x + o[0]];
                    ++n;
                }
            // A corner averages two neighbours and an edge three. In a 1 x 1 plane there is none,
            // and the value stays instead of being divided by zero.
            if (n > 0)
                plane->row(0, y)[x] = s / float(n);
        }
}

// Positions outside either plane are skipped, and a repeated position merely copies the same
// values again. The plane count is cut to what both sides hold, at most three.
void KsRGGBEngine::copyAt(const Plane& src, const std::vector<KsPoint>& positions, Plane& dst)
{
    const int planes = std::min(3, std::min(src->planes, dst->planes));
    for (const KsPoint& q : positions)
        if (inside(src, q.x, q.y) && inside(dst, q.x, q.y))
            for (int p = 0; p < planes; ++p)
                dst->row(p, q.y)[q.x] = src->row(p, q.y)[q.x];
}

void KsRGGBEngine::setAt(Plane& plane, const std::vector<KsPoint>& positions, float value)
{
    for (const KsPoint& q : positions)
        if (inside(plane, q.x, q.y))
            plane->row(0, q.y)[q.x] = value;
}

// Estimates one channel at the sites of every second row, along whichever of four directions the
// site's own channel k varies least. Both k and the wanted channel must already be filled in at
// the neighbours read here.
void KsRGGBEngine::interpolateFourDirections(Plane& image, int channel, int rowParity) const
{
    const int w = image->width, h = image->height;
    // The estimates are read from a copy, so values written to image do not feed into later
    // pixels.
    const Plane src = KsPlanarData::create(3, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            std::copy(image->row(p, y), image->row(p, y) + w, src->row(p, y));
    auto at = [&](int p, int y, int x) { return src->row(p, clampIndex(y, h))[clampIndex(x, w)]; };
    const int pairs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int y = rowParity; y < h; y += 2)
        for (int x = 0; x < w; ++x) {
            const int k = m_channelOfPlane[planeAtSite(x, y)];
            if (k == channel)
                continue;
            const float centre = at(k, y, x);
            int best = 0;
            float bestSad = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const int dx = pairs[i][0], dy = pairs[i][1];
                const float sad = std::abs(at(k, y - dy, x - dx) - centre) + std::abs(at(k, y + dy, x + dx) - centre);
                // An equal sum does not replace the earlier candidate, so ties go to the
                // horizontal pair first, then the vertical one.
                if (i == 0 || sad < bestSad) {
                    best = i;
                    bestSad = sad;
                }
            }
            const int dx = pairs[best][0], dy = pairs[best][1];
            // This is the mean of the two channel neighbours plus half of what the centre exceeds
            // the mean of its k neighbours by. Neighbours 100 and 120, centre 60 and k neighbours
            // 50 and 50 give 140 - 25 = 115, which is 110 + 5.
            image->row(channel, y)[x] = (at(channel, y - dy, x - dx) + at(channel, y + dy, x + dx) + centre) * 0.5f -
                                        (at(k, y - dy, x - dx) + at(k, y + dy, x + dx)) * 0.25f;
        }
}

// At each pixel whose mask is exactly 1, takes the colour of hi or vi that lies nearer to a
// similarity-weighted mean of the surroundings. Other pixels keep their values in result and
// choice.
void KsRGGBEngine::voteColours(const Plane& hi, const Plane& vi, const Plane& mask, Plane& result, Plane& choice)
{
    requireSameSize(hi, result, 3, "voteColours");
    requireSameSize(vi, result, 3, "voteColours");
    requireSameSize(result, mask, 3, "voteColours");
    requireSameSize(result, choice, 3, "voteColours");
    const int w = result->width, h = result->height;
    // The means need the colours from before the vote; reading result directly would mix in pixels
    // already replaced and make the outcome depend on scan order.
    const Plane src = KsPlanarData::create(3, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            std::copy(result->row(p, y), result->row(p, y) + w, src->row(p, y));
    float centre[27], other[27];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!isClass(mask, x, y, 1.0f))
                continue;
            gatherNeighbourhood(src, x, y, centre);
            float mean[3] = {0.0f, 0.0f, 0.0f}, sumWeights = 0.0f;
            // The window reaches 11 pixels each way, up to 23 x 23 positions, and is cut at the
            // borders. Each position costs a 27-value comparison, so the run time follows the
            // number of masked pixels.
            for (int yy = std::max(0, y - 11); yy <= std::min(h - 1, y + 11); ++yy)
                for (int xx = std::max(0, x - 11); xx <= std::min(w - 1, x + 11); ++xx) {
                    gatherNeighbourhood(src, xx, yy, other);
                    float s = 0.0f;
                    for (int i = 0; i < 27; ++i)
                        s += squaredDifference(centre[i], other[i]);
                    const float v = voteWeight(s);
                    for (int p = 0; p < 3; ++p)
                        mean[p] += v * src->row(p, yy)[xx];
                    sumWeights += v;
                }
            // The window includes the pixel itself, whose weight is 1, so the sum cannot be zero
            // here.
            for (float& m : mean)
                m /= sumWeights;
            auto distance = [&](const Plane& c) {
                return squaredDistance(c->row(0, y)[x], c->row(1, y)[x], c->row(2, y)[x], mean[0], mean[1], mean[2]);
            };
            // Equal distances choose hi, recorded as 1 in choice.
            const bool rows = distance(hi) <= distance(vi);
            const Plane& pick = rows ? hi : vi;
            for (int p = 0; p < 3; ++p)
                result->row(p, y)[x] = pick->row(p, y)[x];
            choice->row(0, y)[x] = rows ? 1.0f : 0.0f;
        }
}

// A pixel scores high only if its neighbourhood holds many distinct colours and its values bend
// both along the row and along the column. Flat areas and straight horizontal or vertical edges
// score zero.
KsRGGBEngine::Plane KsRGGBEngine::textureMap(const Plane& lab)
{
    if (!lab || lab->planes < 3)
        throw KsEx("KsRGGBEngine::textureMap: Fewer than 3 planes");
    const int w = lab->width, h = lab->height;
    Plane out = KsPlanarData::createSinglePlane(w, h);
    auto at = [&](int p, int y, int x) { return lab->row(p, clampIndex(y, h))[clampIndex(x, w)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<KsPointF> colours;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const KsPointF c(at(1, y + dy, x + dx), at(2, y + dy, x + dx));
                    // A colour is new if it is at least sqrt(7), about 2.65, away from those kept
                    // so far in planes 1 and 2. The count runs from 1 to 9.
                    if (!anyWithin(colours, c, 7.0f))
                        colours.push_back(c);
                }
            float horizontal = 0.0f, vertical = 0.0f;
            for (int p = 0; p < 3; ++p) {
                const float c = at(p, y, x);
                horizontal += std::abs(at(p, y, x - 1) - 2.0f * c + at(p, y, x + 1));
                vertical += std::abs(at(p, y - 1, x) - 2.0f * c + at(p, y + 1, x));
            }
            // The smaller of the two second-difference sums counts: 5 colours with sums 4 and 6
            // give 20.
            out->row(0, y)[x] = float(colours.size()) * std::min(horizontal, vertical);
        }
    return out;
}

namespace {

// The absolute row and column differences of a 27-value neighbourhood.
void neighbourDifferences(const float* n, float* out)
{
    // Gives 36 values: three planes, three lines each way and two steps per line. For i = j = 0
    // they are b[1] - b[0] along the row and b[3] - b[0] down the column.
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) {
                const float* b = n + 9 * p;
                *out++ = std::abs(b[3 * i + j + 1] - b[3 * i + j]);
                *out++ = std::abs(b[3 * (j + 1) + i] - b[3 * j + i]);
            }
}

} // namespace

// Rates two candidate images against each other: a pixel's vote counts how many of its 36
// neighbour differences exceed the smallest one of the other image. A higher vote thus means the
// rougher candidate.
void KsRGGBEngine::directionVote(const Plane& a, const Plane& b, Plane& votesA, Plane& votesB)
{
    requireSameSize(a, b, 3, "directionVote");
    requireSameSize(b, a, 3, "directionVote");
    requireSameSize(a, votesA, 3, "directionVote");
    requireSameSize(a, votesB, 3, "directionVote");
    float na[27], nb[27], da[36], db[36];
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            gatherNeighbourhood(a, x, y, na);
            gatherNeighbourhood(b, x, y, nb);
            neighbourDifferences(na, da);
            neighbourDifferences(nb, db);
            const float minA = *std::min_element(da, da + 36), minB = *std::min_element(db, db + 36);
            // Votes run from 0 to 36. If b's smallest difference is 2 and 30 of a's lie above 2,
            // votesA gets 30; equal differences do not count.
            votesA->row(0, y)[x] = float(std::count_if(da, da + 36, [&](float d) { return d > minB; }));
            votesB->row(0, y)[x] = float(std::count_if(db, db + 36, [&](float d) { return d > minA; }));
        }
}
