/*
 * Transposes in bands of four rows: whole tiles first, then the band's leftover columns, and after
 * the last band the leftover rows.
 */
#include "pixel/KsTransposeFloats.h"

#include <xmmintrin.h>

void ksTransposeFloats(const float* src, float* dst, int columns, int rows)
{
    // Rounds down to a multiple of 4: with 6 columns and 5 rows, columns 4 and 5 and row 4 take
    // the scalar loops.
    const int rows4 = rows & ~3;
    const int cols4 = columns & ~3;
    for (int r = 0; r < rows4; r += 4) {
        const float* s = src + r * columns;
        for (int c = 0; c < cols4; c += 4) {
            __m128 a = _mm_loadu_ps(s + c);
            __m128 b = _mm_loadu_ps(s + columns + c);
            __m128 e = _mm_loadu_ps(s + 2 * columns + c);
            __m128 f = _mm_loadu_ps(s + 3 * columns + c);
            _MM_TRANSPOSE4_PS(a, b, e, f);
            // Source row r, column c becomes destination row c, column r.
            float* d = dst + c * rows + r;
            _mm_storeu_ps(d, a);
            _mm_storeu_ps(d + rows, b);
            _mm_storeu_ps(d + 2 * rows, e);
            _mm_storeu_ps(d + 3 * rows, f);
        }
        for (int c = cols4; c < columns; ++c)
            for (int k = 0; k < 4; ++k)
                dst[c * rows + r + k] = s[k * columns + c];
    }
    for (int r = rows4; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            dst[c * rows + r] = src[r * columns + c];
}
