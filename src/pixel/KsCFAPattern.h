#pragma once

#include <cstdint>

// The colour-filter-array description that travels with raw data: a plain
// record of 40 signed 32-bit words, copied whole by every user. The raw
// engines read it by word: 0 the type, 19 the plane count, 20 + c the row
// parity of colour c and 24 + 4c its column in the first row pair.
//
// Types: 0 three colours with the greens told apart (0 red, 1 green of even
// rows, 2 green of odd rows, 3 blue), 1 four colours, 2 three planes,
// 3 four planes, 4 unset.
class KsCFAPattern
{
public:
    // Type 4, width and height -1, no planes, every cell -1.
    KsCFAPattern();

    // The colour at a photosite: the cells repeat every 4 rows and every 2
    // columns, negative coordinates included (row -1 reads row 3).
    int32_t planeAt(int32_t row, int32_t column) const;

    // Negative: nothing else changes; 0, 1 and 3 give 4 planes, 2 gives 3,
    // 4 gives none, any other type keeps the plane count.
    void setType(int32_t value);
    // Stores both, then checks them: a width other than 0 or 2, then a
    // height other than 0, 2, 4 or 8, throws KsEx. Valid sizes clear the
    // cells.
    void setSize(int32_t rowCount, int32_t columnCount);
    // Row 0-7, column 0-1 and colour 0-3, else KsEx; a size of 2 x 2,
    // 2 x 4 or 2 x 8 must be set first, else KsEx (the repeat has no
    // period). A type-0 green is stored as 1 on even rows and 2 on odd
    // rows. The colour fills the cell and its repeats within rows 0-3, and
    // becomes the colour's row parity and its column in the row pair.
    void setColor(int32_t row, int32_t column, int32_t color);

    int32_t type = 4;
    int32_t width = -1;
    int32_t height = -1;
    // Row r, column c at 2r + c; only rows 0-3 are ever written.
    int32_t cells[16];
    int32_t planes = 0;
    // Per colour: row mod 2 of its photosite.
    int32_t rowParity[4] = {0, 0, 0, 0};
    // Per colour c and row pair p at 4c + p: its column in rows 2p, 2p + 1.
    int32_t columns[16] = {};
};

static_assert(sizeof(KsCFAPattern) == 40 * sizeof(int32_t), "KsCFAPattern is a record of 40 words");
