#include "processing/raw/KsRegionPlan.h"

#include "core/KsBandHelpers.h"
#include "core/KsParallelBands.h"
#include "processing/raw/KsLogRatioTable.h"

#include <algorithm>

using Pos = KsRegionFill::Pos;
using Take = KsRegionFill::Take;
namespace Bits = KsClipBits;

namespace
{
constexpr int kRounds = 3;
constexpr uint64_t kDrawsPerEstimate = KsLogRatioTable::kMaxSelected;
// The fewest pixels of a piece when the processors decide the split: a
// piece samples the boundaries of its regions again, which a few hundred
// estimates outweigh.
constexpr size_t kMinPiece = 128;
constexpr int kPiecesPerProcessor = 4;

// The clipped channel of a single-clipped word (0, 1 or 2).
int clippedChannel(uint32_t word)
{
    return (word & Bits::kRed) ? 0 : (word & Bits::kGreen) ? 1 : 2;
}

// The channel a two-clipped word keeps.
int keptChannel(uint32_t word)
{
    return !(word & Bits::kBlue) ? 2 : !(word & Bits::kGreen) ? 1 : 0;
}

Take regionTake(uint32_t word)
{
    return Bits::count(word) > 0 && !(word & Bits::kRecovered) ? Take::Join : Take::Boundary;
}

void rebuildOne(KsLogRatioTable& stats, int channel, float* v, int x, int y)
{
    if (channel == 0)
        stats.rebuildRed(v, x, y);
    else if (channel == 1)
        stats.rebuildGreen(v, x, y);
    else
        stats.rebuildBlue(v, x, y);
}

// Rebuilds a two-clipped pixel from its valid channel and shifts all
// three by that channel's change (none with these rebuilds, kept for
// estimates that move it).
void rebuildTwo(KsLogRatioTable& stats, int kept, KsPixel& p, int x, int y)
{
    float v[3] = {p.r, p.g, p.b};
    const float original[3] = {p.r, p.g, p.b};
    if (kept == 2)
        stats.rebuildFromBlue(v, x, y);
    else if (kept == 1)
        stats.rebuildFromGreen(v, x, y);
    else
        stats.rebuildFromRed(v, x, y);
    const float shift = original[kept] - v[kept];
    p.r = v[0] + shift;
    p.g = v[1] + shift;
    p.b = v[2] + shift;
}

// All three rebuilt, then raised together so that none is below its
// original value.
void rebuildThree(KsLogRatioTable& stats, KsPixel& p, int x, int y)
{
    float v[3] = {p.r, p.g, p.b};
    stats.rebuildAllClipped(v, x, y);
    const float shift = std::max({p.r - v[0], p.g - v[1], p.b - v[2]});
    p.r = v[0] + shift;
    p.g = v[1] + shift;
    p.b = v[2] + shift;
}

// The floor of a single-clipped pixel's rebuilt channel c.
float singleFloor(const float* v, int c)
{
    return std::max(v[(c + 1) % 3], v[(c + 2) % 3]) + 0.25f;
}
} // namespace

KsRegionPlan::KsRegionPlan(const float statsClip[3], const KsLogRatioTable& settings)
    : m_clip{statsClip[0], statsClip[1], statsClip[2]}, m_penaltyWeighting(settings.penaltyWeighting()),
      m_distanceWeighting(settings.distanceWeighting())
{
}

KsRegionPlan::~KsRegionPlan() = default;

void KsRegionPlan::beginUnit(Kind kind, int round, const std::vector<Pos>& boundary)
{
    Unit unit;
    unit.boundaryBegin = m_boundary.size();
    m_boundary.insert(m_boundary.end(), boundary.begin(), boundary.end());
    unit.boundaryEnd = m_boundary.size();
    unit.itemBegin = m_items.size();
    unit.itemEnd = unit.itemBegin;
    unit.firstDraw = m_draws;
    unit.draws = boundary.size() > size_t(KsLogRatioTable::kMaxSelected);
    unit.kind = kind;
    unit.round = round;
    m_units.push_back(unit);
}

void KsRegionPlan::addItem(const Pos& q, int code)
{
    m_items.push_back(q);
    m_codes.push_back(uint8_t(code));
}

void KsRegionPlan::endUnit()
{
    Unit& unit = m_units.back();
    unit.itemEnd = m_items.size();
    if (unit.itemEnd == unit.itemBegin)
    {
        // Nothing to rebuild: neither its table nor any draw.
        m_boundary.resize(unit.boundaryBegin);
        m_units.pop_back();
        return;
    }
    if (unit.draws)
        m_draws += kDrawsPerEstimate * (unit.itemEnd - unit.itemBegin);
}

void KsRegionPlan::planSingleClipped(int row, int column, const KsChunkyData& image, KsClipMask& mask)
{
    m_region.fill(row, column, mask, Bits::kRegionVisited, true, true, regionTake);
    beginUnit(Kind::SingleFloored, 0, m_region.boundary);
    for (const Pos& q : m_region.region)
    {
        uint32_t& w = mask.at(q.row, q.column);
        if (Bits::count(w) != 1)
            continue;
        const KsPixel& p = *image.pixelAt(q.row, q.column);
        const float v[3] = {p.r, p.g, p.b};
        const int c = clippedChannel(w);
        if (v[c] < singleFloor(v, c))
            continue;
        addItem(q, c);
        w = (w & ~(Bits::kChannels | Bits::kCount)) | Bits::kRecovered;
    }
    endUnit();
    m_region.releaseBoundary(mask);
}

void KsRegionPlan::planRegion(int row, int column, KsClipMask& mask)
{
    if (!mask.contains(row, column))
        return;
    m_region.fill(row, column, mask, Bits::kRegionVisited, true, true, regionTake);
    beginUnit(Kind::Single, 0, m_region.boundary);
    for (const Pos& q : m_region.region)
    {
        uint32_t& w = mask.at(q.row, q.column);
        if (Bits::count(w) != 1)
            continue;
        addItem(q, clippedChannel(w));
        w |= Bits::kRecovered;
    }
    endUnit();
    m_region.releaseBoundary(mask);
    planPairs(mask);
    planRest(mask);
}

void KsRegionPlan::planPairs(KsClipMask& mask)
{
    for (const Pos& start : m_region.region)
    {
        const uint32_t w0 = mask.at(start.row, start.column);
        if (Bits::count(w0) != 2 || (w0 & Bits::kPairVisited))
            continue;
        int n = 0;
        m_pair.fill(start.row, start.column, mask, Bits::kPairVisited, true, false, [&n](uint32_t w) {
            const int c = Bits::count(w);
            if (c == 0 || c == 3)
                ++n;
            if (c == 3)
                return Take::Skip;
            return c == 0 || (w & Bits::kRecovered) ? Take::Boundary : Take::Join;
        });
        const size_t size = m_pair.boundary.size();
        if (size > 4 || static_cast<size_t>(n / 4) < size)
        {
            beginUnit(Kind::Multi, 1, m_pair.boundary);
            for (const Pos& q : m_pair.region)
            {
                uint32_t& w = mask.at(q.row, q.column);
                if (Bits::count(w) != 2)
                    continue;
                addItem(q, keptChannel(w));
                w |= Bits::kRecovered;
            }
            endUnit();
        }
        m_pair.releaseBoundary(mask);
    }
}

void KsRegionPlan::planRest(KsClipMask& mask)
{
    for (const Pos& start : m_region.region)
    {
        const uint32_t w0 = mask.at(start.row, start.column);
        if (!(w0 & Bits::kChannels) || (w0 & Bits::kRecovered))
            continue;
        m_rest.fill(start.row, start.column, mask, Bits::kFinalVisited, false, false, regionTake);
        beginUnit(Kind::Multi, 2, m_rest.boundary);
        for (const Pos& q : m_rest.region)
        {
            uint32_t& w = mask.at(q.row, q.column);
            const int c = Bits::count(w);
            if (c != 2 && c != 3)
                continue;
            addItem(q, c == 2 ? keptChannel(w) : 3);
            w |= Bits::kRecovered;
        }
        endUnit();
        m_rest.releaseBoundary(mask);
    }
}

void KsRegionPlan::run(KsChunkyData& image, KsRandom& random, int parts)
{
    for (int round = 0; round < kRounds; ++round)
        runRound(round, image, random, parts);
    random.jump(m_draws);
    m_units.clear();
    m_boundary.clear();
    m_items.clear();
    m_codes.clear();
    m_draws = 0;
}

void KsRegionPlan::runRound(int round, KsChunkyData& image, const KsRandom& random, int parts) const
{
    // The round's units in plan order, and where each starts in the
    // round's run of pixels.
    std::vector<const Unit*> units;
    std::vector<size_t> starts(1, 0);
    for (const Unit& unit : m_units)
    {
        if (unit.round != round)
            continue;
        units.push_back(&unit);
        starts.push_back(starts.back() + (unit.itemEnd - unit.itemBegin));
    }
    const size_t total = starts.back();
    if (total == 0)
        return;
    const size_t processors = size_t(KsBandHelpers::maxHelpers() + 1);
    const size_t wanted = parts > 0 ? size_t(parts) : std::max<size_t>(1, total / kMinPiece);
    const size_t pieces = std::min({wanted, total, kPiecesPerProcessor * processors});
    std::vector<int> limits(pieces + 1);
    for (size_t i = 0; i <= pieces; ++i)
        limits[i] = int(i);
    ksParallelBands(limits, [&](int piece, int, int) {
        const size_t begin = total * size_t(piece) / pieces;
        const size_t end = total * size_t(piece + 1) / pieces;
        KsLogRatioTable table(m_clip[0], m_clip[1], m_clip[2]);
        KsRandom draws;
        table.setRandom(&draws);
        size_t u = size_t(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
        for (size_t at = begin; at < end; ++u)
        {
            const size_t last = std::min(end, starts[u + 1]);
            runPiece(*units[u], at - starts[u], last - starts[u], image, random, table, draws);
            at = last;
        }
    });
}

void KsRegionPlan::runPiece(const Unit& unit, size_t first, size_t last, KsChunkyData& image,
                            const KsRandom& random, KsLogRatioTable& table, KsRandom& draws) const
{
    table.reset(m_clip[0], m_clip[1], m_clip[2]);
    const bool single = unit.kind != Kind::Multi;
    table.setPenaltyWeighting(!single || m_penaltyWeighting);
    table.setDistanceWeighting(!single || m_distanceWeighting);
    for (size_t i = unit.boundaryBegin; i < unit.boundaryEnd; ++i)
    {
        const Pos& q = m_boundary[i];
        const KsPixel& p = *image.pixelAt(q.row, q.column);
        table.addSample(p.r, p.g, p.b, q.column, q.row, 1.0f);
    }
    if (unit.draws)
    {
        draws = random;
        draws.jump(unit.firstDraw + kDrawsPerEstimate * first);
    }
    for (size_t i = unit.itemBegin + first; i < unit.itemBegin + last; ++i)
    {
        const Pos& q = m_items[i];
        const int code = m_codes[i];
        KsPixel& p = *image.pixelAt(q.row, q.column);
        if (unit.kind == Kind::Multi)
        {
            if (code == 3)
                rebuildThree(table, p, q.column, q.row);
            else
                rebuildTwo(table, code, p, q.column, q.row);
            continue;
        }
        float v[3] = {p.r, p.g, p.b};
        const float floor = singleFloor(v, code);
        rebuildOne(table, code, v, q.column, q.row);
        (&p.r)[code] = unit.kind == Kind::SingleFloored ? std::max(v[code], floor) : v[code];
    }
}
