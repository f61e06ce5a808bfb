#pragma once

#include <cstdint>

// The colour-filter-array pattern of raw data: which raw plane (R 0, G1 1,
// G2 2, B 3) each photosite of the repeating pattern belongs to. The
// first eight entries are a table of 4 rows x 2 columns, row by row (row r,
// column c at 2r + c); -1 where no plane was set.
class KsCFAPattern
{
public:
    KsCFAPattern();

    // The plane at a photosite: the table repeats every 4 rows and every 2
    // columns, negative coordinates included (row -1 reads row 3).
    int32_t planeAt(int32_t row, int32_t column) const;
    // Sets the plane at (row, column) and at every row of the first four
    // that repeats it for the pattern's height.
    void setPlaneAt(int32_t row, int32_t column, int32_t plane);

    // 0 Bayer with two greens, 1 four colours.
    void setType(int32_t value) { type = value; }
    // Rows 0, 2, 4 or 8 and columns 0 or 2, else KsEx; clears the entries.
    void setSize(int32_t rows, int32_t columns);
    // Row below 8, column below 2, else KsEx. Rows 4 to 7 of an eight-row
    // pattern are not stored. In a Bayer pattern a green (plane 1 or 2)
    // goes to plane 1 on even rows and plane 2 on odd rows.
    void setEntry(int32_t row, int32_t column, int32_t plane);

    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t entries[16];
};
