/*
 * Looks up sensor colours in a fixed 6 x 6 table and finds the table's shift on an image by trying
 * all 36 phases.
 */
#include "pixel/KsXTransPattern.h"

namespace
{
// R = 0, G = 1, B = 2.
const int kPattern[6][6] = {
    {1, 1, 0, 1, 1, 2}, {1, 1, 2, 1, 1, 0}, {2, 0, 1, 0, 2, 1},
    {1, 1, 2, 1, 1, 0}, {1, 1, 0, 1, 1, 2}, {0, 2, 1, 2, 0, 1},
};

// The C++ remainder keeps the sign, so -1 would index before the table; adding 6 makes it 5.
int mod6(int v) { return ((v % 6) + 6) % 6; }
} // namespace

int KsXTransPattern::colorAt(int column, int row) { return kPattern[mod6(row)][mod6(column)]; }

int KsXTransPattern::colorOf(int x, int y, int columnPhase, int rowPhase)
{
    return colorAt(x - columnPhase, y - rowPhase);
}

bool KsXTransPattern::findPhase(const int colors[6][6], int& columnPhase, int& rowPhase)
{
    // Shifting by 3 columns and 3 rows gives the same pattern, so two phase pairs match; the one
    // with row phase 0 to 2 wins.
    for (int rp = 0; rp < 6; ++rp)
        for (int cp = 0; cp < 6; ++cp) {
            bool same = true;
            for (int y = 0; y < 6 && same; ++y)
                for (int x = 0; x < 6 && same; ++x)
                    same = colorOf(x, y, cp, rp) == colors[y][x];
            if (same) {
                columnPhase = cp;
                rowPhase = rp;
                return true;
            }
        }
    return false;
}
