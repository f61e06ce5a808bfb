/*
 * Builds a colour grid of 4 rows by 2 columns, plus row and column tables per colour, from calls
 * that each place one photosite; lookups then need only bit masks. Type and size must be set
 * before colours are placed: the size gives the repeat step, and type 0 renumbers greens by row.
 */
#include "pixel/KsCFAPattern.h"

#include "core/KsEx.h"

KsCFAPattern::KsCFAPattern()
{
    for (int32_t& e : cells)
        e = -1;
}

int32_t KsCFAPattern::planeAt(int32_t row, int32_t column) const { return cells[2 * (row & 3) + (column & 1)]; }

void KsCFAPattern::setType(int32_t value)
{
    type = value;
    if (value < 0)
        return;
    if (value == 0 || value == 1 || value == 3)
        planes = 4;
    else if (value == 2)
        planes = 3;
    else if (value == 4)
        planes = 0;
}

void KsCFAPattern::setSize(int32_t rowCount, int32_t columnCount)
{
    height = rowCount;
    width = columnCount;
    if (width != 0 && width != 2)
        throw KsEx(QStringLiteral("KsCFAPattern:  Unsupported pattern width (%1)").arg(width));
    if (height != 0 && height != 2 && height != 4 && height != 8)
        throw KsEx(QStringLiteral("KsCFAPattern:  Unsupported pattern height (%1)").arg(height));
    for (int32_t& e : cells)
        e = -1;
}

void KsCFAPattern::setColor(int32_t row, int32_t column, int32_t color)
{
    if (row < 0 || row >= 8 || column < 0 || column >= 2)
        throw KsEx(QStringLiteral("KsCFAPattern:  pattern index out of bounds"));
    if (color < 0 || color >= 4)
        throw KsEx(QStringLiteral("KsCFAPattern:  colour out of range (%1)").arg(color));
    const int32_t period = width * height;
    if (width != 2 || height < 2)
        throw KsEx(QStringLiteral("KsCFAPattern:  pattern size not set"));
    if (type == 0 && (color == 1 || color == 2))
        color = (row & 1) ? 2 : 1;
    // For a 2 x 2 size the step is 4, so row 0, column 1 fills cells 1 and 5. Rows 4 to 7 start at
    // index 8 or more and reach only the tables below.
    for (int32_t i = column + 2 * row; i < 8; i += period)
        cells[i] = color;
    rowParity[color] = row % 2;
    columns[color * 4 + row / 2] = column;
}
