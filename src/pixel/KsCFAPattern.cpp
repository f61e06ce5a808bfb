#include "pixel/KsCFAPattern.h"

#include "core/KsEx.h"

KsCFAPattern::KsCFAPattern()
{
    for (int32_t& e : entries)
        e = -1;
}

int32_t KsCFAPattern::planeAt(int32_t row, int32_t column) const { return entries[2 * (row & 3) + (column & 1)]; }

void KsCFAPattern::setPlaneAt(int32_t row, int32_t column, int32_t plane)
{
    const int32_t step = height > 0 && height < 4 ? height : 4;
    for (int32_t r = row & 3; r < 4; r += step)
        entries[2 * r + (column & 1)] = plane;
    for (int32_t r = (row & 3) - step; r >= 0; r -= step)
        entries[2 * r + (column & 1)] = plane;
}

void KsCFAPattern::setSize(int32_t rows, int32_t columns)
{
    if (rows != 0 && rows != 2 && rows != 4 && rows != 8)
        throw KsEx(QStringLiteral("KsCFAPattern:  Unsupported pattern height (%1)").arg(rows));
    if (columns != 0 && columns != 2)
        throw KsEx(QStringLiteral("KsCFAPattern:  Unsupported pattern width (%1)").arg(columns));
    height = rows;
    width = columns;
    for (int32_t& e : entries)
        e = -1;
}

void KsCFAPattern::setEntry(int32_t row, int32_t column, int32_t plane)
{
    if (row < 0 || row >= 8 || column < 0 || column >= 2)
        throw KsEx("KsCFAPattern:  pattern index out of bounds");
    if (row >= 4)
        return;
    if (type == 0 && (plane == 1 || plane == 2))
        plane = (row & 1) ? 2 : 1;
    setPlaneAt(row, column, plane);
}
