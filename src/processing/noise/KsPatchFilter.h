#pragma once

// The luminance filter of the multi-scale noise engine: a patch-similarity
// (non-local) filter. Every output sample is a weighted mean of a values
// plane at candidate positions around it; a candidate's weight falls with
// the squared difference of two small patches of a guide plane, the one
// around the output and the one around the candidate, measured against the
// local noise. Candidates come from one of four sparse, randomly jittered
// patterns of the search window; the output is made in tiles of 8 x 8
// samples, each tile drawing one pattern and mirroring it at random, and
// the inner steps work on four samples at a time.
//
// The draws come from a generator the caller may hand over (setRandom);
// without one the filter uses its own, started from the default state.
// A filter object and its generator serve one thread.

#include "core/KsRandom.h"
#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>
#include <memory>
#include <vector>

class KsPatchFilter
{
public:
    using Plane = KsRefPtr<KsPlanarData>;
    static constexpr int kPatterns = 4;

    // configure (11, 11, 1, 1, 5), patch 4 x 7, strength 1, flatness 1,
    // aggregation off.
    KsPatchFilter();
    ~KsPatchFilter();
    KsPatchFilter(const KsPatchFilter&) = delete;
    KsPatchFilter& operator=(const KsPatchFilter&) = delete;

    // Search window of searchWidth x searchWidth (clamped to 3 .. 64; the
    // centre row comes from searchHeight, clamped alike), the spatial
    // weights, and the four patterns: one jittered position per stepX x
    // stepY cell plus the centre block of centre x centre positions.
    void configure(int searchWidth, int searchHeight, int stepX, int stepY, int centre);
    // Width clamped to 2 .. 4, height to 1 .. 7; derives the extents.
    void setPatchSize(int width, int height);
    void setStrength(float h) { m_strength = h; }
    void setFlatness(float t) { m_flatness = t; }
    void setAggregate(int on) { m_aggregate = on; }
    // The generator that chooses and mirrors the tiles' patterns; null
    // returns to the filter's own.
    void setRandom(KsRandom* random) { m_random = random ? random : &m_ownRandom; }

    int searchWidth() const { return m_searchWidth; }
    int searchHeight() const { return m_searchHeight; }
    int centreColumn() const { return m_centreColumn; }
    int centreRow() const { return m_centreRow; }
    int patchWidth() const { return m_patchWidth; }
    int patchHeight() const { return m_patchHeight; }
    int leftExtent() const { return m_left; }
    int rightExtent() const { return m_right; }
    int verticalExtent() const { return m_vertical; }
    float strength() const { return m_strength; }
    float flatness() const { return m_flatness; }
    int aggregate() const { return m_aggregate; }
    // Spatial weight w(k), k in -63 .. 63.
    float spatialWeight(int k) const { return m_weights[63 + k]; }
    // Offsets of pattern p from the search window's top-left corner.
    const std::vector<uint8_t>& patternRows(int p) const { return m_rows[p]; }
    const std::vector<uint8_t>& patternColumns(int p) const { return m_columns[p]; }

    // Single planes (plane 0) of one size; noise holds the noise standard
    // deviation per sample. out receives the filtered values inside the
    // rectangle widened to a multiple of 8 columns and a copy of values
    // elsewhere. Throws KsEx for missing or mismatched planes, an output
    // that is also an input, and a rectangle outside the planes.
    void filter(const Plane& guide, const Plane& values, const KsRect& rect, const Plane& noise, Plane& out);

private:
    struct Tile;
    void filterRect(const KsPlanarData& guide, const KsPlanarData& values, const KsPlanarData& noise,
                    KsPlanarData& out, const KsRect& rect);
    void filterTile(int y0, int x0, int n);
    int choosePattern();
    void aggregateCandidate(int y0, int x0, int n, int dy, int dx, const float* weights);

    int m_searchWidth = 11;
    int m_searchHeight = 11;
    int m_centreColumn = 5;
    int m_centreRow = 5;
    int m_patchWidth = 4;
    int m_patchHeight = 7;
    int m_left = 1;
    int m_right = 2;
    int m_vertical = 3;
    float m_strength = 1.0f;
    float m_flatness = 1.0f;
    int m_aggregate = 0;
    std::vector<uint8_t> m_rows[kPatterns];
    std::vector<uint8_t> m_columns[kPatterns];
    alignas(16) float m_weights[128] = {};

    // The planes of the running call, and the aggregation accumulators.
    const KsPlanarData* m_guide = nullptr;
    const KsPlanarData* m_values = nullptr;
    const KsPlanarData* m_noise = nullptr;
    KsPlanarData* m_out = nullptr;
    Plane m_aggValues;
    Plane m_aggWeights;

    KsRandom m_ownRandom;
    KsRandom* m_random = &m_ownRandom;
    std::unique_ptr<Tile> m_tile;
};
