#pragma once

#include "core/KsRandom.h"
#include "pixel/KsChunkyData.h"
#include "processing/raw/KsClipMask.h"
#include "processing/raw/KsRegionFill.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KsLogRatioTable;

// The region passes of a highlight-recovery run in two steps.
//
// Planning runs the fills of one region after another, in the order a
// pass starts them, and makes every change to the mask the pass makes. It
// records per rebuild (a table sampled from a boundary, the pixels rebuilt
// from it) the boundary, the pixels and where in the run's stream of draws
// the rebuild starts: an estimate draws 64 numbers from a table of more
// than 64 samples and none from a smaller one, and a table holds one
// sample per boundary pixel, so the mask alone decides every draw.
//
// Running does the estimates on the band helpers, in pieces of pixels,
// each piece with a generator moved on to its first draw. A region reads
// its own pixels and the words around it and changes only its own pixels;
// no other region of the same pass changes those words (they were taken
// as boundary, hence are unclipped or recovered, and stay so). Of one
// region, the pair rebuilds sample pixels its single-channel rebuild
// changed, and the rest rebuilds pixels of both: the pieces run in three
// rounds (single-channel, pair, rest rebuilds of every region), and the
// result equals the serial pass's bit for bit however the pixels are split.
class KsRegionPlan
{
public:
    using Pos = KsRegionFill::Pos;

    // The statistics' logarithmic clip levels; the single-channel tables
    // weigh their samples as `settings` does (the run's region statistics).
    KsRegionPlan(const float statsClip[3], const KsLogRatioTable& settings);
    KsRegionPlan(const KsRegionPlan&) = delete;
    KsRegionPlan& operator=(const KsRegionPlan&) = delete;
    ~KsRegionPlan();

    // A region of the first region pass, filled from (row, column): its
    // single-clipped pixels whose clipped channel lies at least 0.25 above
    // the other two (read from the image) lose their clipped bits, become
    // recovered and are planned for rebuilding.
    void planSingleClipped(int row, int column, const KsChunkyData& image, KsClipMask& mask);
    // A region of the last region pass, filled from (row, column), with
    // its pair and rest regions.
    void planRegion(int row, int column, KsClipMask& mask);

    // Boundary pixels and pixels planned and not yet run.
    size_t plannedEntries() const { return m_boundary.size() + m_items.size(); }

    // Rebuilds the planned pixels in at most `parts` pieces per round (0:
    // as many as suit the processors) and empties the plan. The draws
    // start at `random`'s state, which ends where drawing them in order
    // would leave it.
    void run(KsChunkyData& image, KsRandom& random, int parts = 0);

private:
    enum class Kind : uint8_t
    {
        // One channel rebuilt, raised to 0.25 above the other two.
        SingleFloored,
        // One channel rebuilt.
        Single,
        // Two channels rebuilt from the kept one, or all three.
        Multi
    };
    struct Unit
    {
        size_t boundaryBegin;
        size_t boundaryEnd;
        size_t itemBegin;
        size_t itemEnd;
        // The first draw, counted from the plan's start; none at all when
        // the table is small enough to be taken whole.
        uint64_t firstDraw;
        bool draws;
        Kind kind;
        int round;
    };

    void beginUnit(Kind kind, int round, const std::vector<Pos>& boundary);
    void addItem(const Pos& q, int code);
    void endUnit();
    void planPairs(KsClipMask& mask);
    void planRest(KsClipMask& mask);
    void runRound(int round, KsChunkyData& image, const KsRandom& random, int parts) const;
    // Pixels first .. last - 1 of a unit, counted within the unit.
    void runPiece(const Unit& unit, size_t first, size_t last, KsChunkyData& image, const KsRandom& random,
                  KsLogRatioTable& table, KsRandom& draws) const;

    float m_clip[3];
    bool m_penaltyWeighting;
    bool m_distanceWeighting;
    KsRegionFill m_region;
    KsRegionFill m_pair;
    KsRegionFill m_rest;
    std::vector<Unit> m_units;
    std::vector<Pos> m_boundary;
    std::vector<Pos> m_items;
    // Per pixel: the clipped channel (single-channel rebuilds), or the kept
    // channel, 3 for none (the others).
    std::vector<uint8_t> m_codes;
    uint64_t m_draws = 0;
};
