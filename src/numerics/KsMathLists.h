#pragma once

#include <QList>
#include <QPair>

// Order statistics on lists of floats and small list builders. The
// operations that reorder a list detach it first, so other copies keep
// their order.

// The k-th smallest element (0-based, k clamped to [0, n - 1]) by
// quickselect with a median-of-three pivot; the list is partially
// reordered. The list must not be empty.
float ksSelect(QList<float>& list, int k);
// The lower middle element: ksSelect(list, (n - 1) / 2).
float ksMedian(QList<float>& list);
// Element (n - 1) / 2 of the values, reordering the array in place.
float ksMedianOfArray(float* values, int n);
// Median of (value, weight) pairs: the mean of the values where the
// weights accumulated from below and from above first reach half the
// total. Sorts the list; 0 for an empty list.
float ksWeightedMedian(QList<QPair<float, float>>& pairs);
// The smallest element; 0 for an empty list.
float ksMinimum(const QList<float>& list);
// 2 ceil(3 sigma) + 1 Gaussian weights of deviation sigma (> 0), summing
// to 1.
QList<float> ksGaussianKernel(float sigma);
// 1 <= i < n with gcd(i, n) = 1 in increasing order, at most m of them.
QList<unsigned> ksCoprimes(unsigned n, unsigned m);
