#pragma once

#include "processing/raw/KsClipMask.h"

#include <cstdint>
#include <cstddef>
#include <vector>

// The flood fills of the highlight-recovery region passes. A fill takes
// positions from its pending list, always the last one; a depth-first
// fill appends the neighbours it pushes, a breadth-first one inserts them
// at the front (so it takes them in the order pushed: the list is kept as
// a queue, oldest first, from a read position on). Every pixel it takes gets the fill's visited bit and
// joins either the region (and pushes its neighbours) or the boundary
// (once, marked boundary-listed); positions outside the mask and pixels
// already visited are passed over, as are those the classifier skips.
class KsRegionFill
{
public:
    struct Pos
    {
        int32_t row;
        int32_t column;
    };
    enum class Take
    {
        Skip,
        Join,
        Boundary
    };

    // Eight neighbours in the order up-left, up, up-right, left, right,
    // down-left, down, down-right; four: up, left, right, down.
    template <typename Classify>
    void fill(int32_t row, int32_t column, KsClipMask& mask, uint32_t visitedBit, bool eightNeighbours,
              bool depthFirst, Classify classify)
    {
        region.clear();
        boundary.clear();
        m_pending.clear();
        m_next = 0;
        m_pending.push_back({row, column});
        while (m_next < m_pending.size())
        {
            const Pos p = nextPending(depthFirst);
            if (!mask.contains(p.row, p.column))
                continue;
            uint32_t& word = mask.at(p.row, p.column);
            if (word & visitedBit)
                continue;
            const Take take = classify(word);
            if (take == Take::Skip)
                continue;
            word |= visitedBit;
            if (take == Take::Join)
            {
                region.push_back(p);
                pushNeighbours(p, eightNeighbours);
            }
            else if (!(word & KsClipBits::kBoundaryListed))
            {
                word |= KsClipBits::kBoundaryListed;
                boundary.push_back(p);
            }
        }
    }

    // Clears the boundary-listed bit of every boundary pixel.
    void releaseBoundary(KsClipMask& mask) const
    {
        for (const Pos& p : boundary)
            mask.at(p.row, p.column) &= ~KsClipBits::kBoundaryListed;
    }

    std::vector<Pos> region;
    std::vector<Pos> boundary;

private:
    Pos nextPending(bool depthFirst)
    {
        if (depthFirst)
        {
            const Pos p = m_pending.back();
            m_pending.pop_back();
            return p;
        }
        // The queue drops the positions taken once they are half of it.
        if (m_next >= 4096 && 2 * m_next >= m_pending.size())
        {
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_next));
            m_next = 0;
        }
        return m_pending[m_next++];
    }

    void pushNeighbours(const Pos& p, bool eightNeighbours)
    {
        static const int8_t kEight[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
        static const int8_t kFour[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
        const int n = eightNeighbours ? 8 : 4;
        for (int k = 0; k < n; ++k)
        {
            const int8_t* d = eightNeighbours ? kEight[k] : kFour[k];
            m_pending.push_back({p.row + d[0], p.column + d[1]});
        }
    }

    // Depth first a stack; breadth first a queue from m_next on.
    std::vector<Pos> m_pending;
    size_t m_next = 0;
};
