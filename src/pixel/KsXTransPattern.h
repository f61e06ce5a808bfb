#pragma once

// The 6 x 6 colour filter of X-Trans sensors (0 red, 1 green, 2 blue), row
// by row, and where it lies on an image: the colour of pixel (x, y) is
// colorAt((x - columnPhase) mod 6, (y - rowPhase) mod 6), the remainder
// taken non-negative.
class KsXTransPattern
{
public:
    // Colour of pattern column c, row r (each 0..5).
    static int colorAt(int column, int row);
    // Colour of image pixel (x, y) for the given phases.
    static int colorOf(int x, int y, int columnPhase, int rowPhase);
    // The phases under which the pattern gives colors[r][c] at every image
    // pixel (c, r) of the top-left 6 x 6 block. False when no shift of the
    // pattern matches (the layout is not X-Trans).
    static bool findPhase(const int colors[6][6], int& columnPhase, int& rowPhase);
};
