#pragma once

// Transpose of a dense float array: src holds `rows` rows of `columns`
// floats (stride `columns`); dst receives `columns` rows of `rows` floats
// (stride `rows`). Whole 4 x 4 tiles move through vector registers; the
// last columns mod 4 and rows mod 4 move one float at a time, so any size
// is handled. Source and destination must not overlap; nothing needs
// alignment.
void ksTransposeFloats(const float* src, float* dst, int columns, int rows);
