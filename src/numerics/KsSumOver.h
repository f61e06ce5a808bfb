#pragma once

// Sums term(i) over i < n in float, unrolled by four, adding in index
// order, so that every caller rounds the same way.
template <class Term>
inline float ksSumOver(int n, Term term)
{
    float s = 0.0f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s += term(i);
        s += term(i + 1);
        s += term(i + 2);
        s += term(i + 3);
    }
    for (; i < n; ++i)
        s += term(i);
    return s;
}
