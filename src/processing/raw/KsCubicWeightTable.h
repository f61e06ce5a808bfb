#pragma once

// The Catmull-Rom weights of the lateral CA resampling: 100 rows of four
// weights (samples -1, 0, +1, +2) for the fractions i / 100, i = 0..99, row
// i at index 4 i. Built once per process on first use, from any thread,
// and only read afterwards; a fraction f uses row floor(100 f).
const float* ksCubicWeightTable();
