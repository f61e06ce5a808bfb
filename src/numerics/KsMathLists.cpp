/*
 * Picks order statistics out of float lists and builds two small lists, Gaussian weights and
 * coprimes. ksSelect calls partition repeatedly and keeps the side that holds index k, so the list
 * ends up only partly sorted. The plain medians are selections of index (n - 1) / 2, while the
 * weighted one sorts its pairs fully.
 */
#include "numerics/KsMathLists.h"

#include "numerics/KsMath.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

void exchange(QList<float>& a, int i, int j)
{
    const float t = a[i];
    a[i] = a[j];
    a[j] = t;
}

// One partition step around a median-of-three pivot on a[l..r]; returns
// the pivot's final position j and sets i to the first index past the
// lower part.
int partition(QList<float>& a, int l, int r, int& i)
{
    const int m = (l + r) / 2;
    if (a[m] > a[r])
        exchange(a, m, r);
    if (a[l] > a[r])
        exchange(a, l, r);
    if (a[m] > a[l])
        exchange(a, m, l);
    exchange(a, m, l + 1); // now a[l + 1] <= a[l] <= a[r]: both ends stop the scans
    const float v = a[l];
    i = l + 1;
    int j = r;
    for (;;) {
        do
            ++i;
        while (a[i] < v);
        do
            --j;
        while (a[j] > v);
        if (j < i)
            break;
        exchange(a, i, j);
    }
    // a[j] is not above the pivot here, so it may move to the front while the pivot takes its
    // final place.
    exchange(a, l, j);
    return j;
}

} // namespace

float ksSelect(QList<float>& list, int k)
{
    const int n = list.size();
    k = std::max(0, std::min(k, n - 1));
    list.detach();
    int l = 0;
    int r = n - 1;
    for (;;) {
        // At most two elements are left, so one exchange settles them and index k holds its sorted
        // value.
        if (r <= l + 1) {
            if (r == l + 1 && list[l] > list[r])
                exchange(list, l, r);
            return list[k];
        }
        int i = 0;
        const int j = partition(list, l, r, i);
        // When j == k both bounds move past each other, and the next pass returns the pivot.
        if (j >= k)
            r = j - 1;
        if (j <= k)
            l = i;
    }
}

float ksMedian(QList<float>& list)
{
    return ksSelect(list, (list.size() - 1) / 2);
}

float ksMedianOfArray(float* values, int n)
{
    return ksSelectArray(values, n, (n - 1) / 2);
}

float ksWeightedMedian(QList<QPair<float, float>>& pairs)
{
    if (pairs.isEmpty())
        return 0.0f;
    std::stable_sort(pairs.begin(), pairs.end());
    float total = 0.0f;
    for (const auto& p : pairs)
        total += p.second;
    // Weights of 1 on the values 1 to 4 give half = 2: the upward sum reaches it at 2, the
    // downward sum at 3, and the result is 2.5.
    const float half = total / 2.0f;

    float lower = pairs.first().first;
    float sum = 0.0f;
    for (const auto& p : pairs) {
        sum += p.second;
        if (sum >= half) {
            lower = p.first;
            break;
        }
    }
    float upper = pairs.last().first;
    sum = 0.0f;
    for (int i = pairs.size() - 1; i >= 0; --i) {
        sum += pairs[i].second;
        if (sum >= half) {
            upper = pairs[i].first;
            break;
        }
    }
    return (lower + upper) / 2.0f;
}

float ksMinimum(const QList<float>& list)
{
    if (list.isEmpty())
        return 0.0f;
    float m = list.first();
    for (float v : list)
        if (v < m)
            m = v;
    return m;
}

QList<float> ksGaussianKernel(float sigma)
{
    // Three deviations to each side: sigma = 1 gives r = 3 and 7 weights.
    const int r = static_cast<int>(std::ceil(3.0f * sigma));
    QList<float> weights;
    float sum = 0.0f;
    for (int k = -r; k <= r; ++k) {
        const float x = static_cast<float>(k);
        const float w = std::exp(-(x * x) / (2.0f * sigma * sigma)) / (6.2831855f * sigma);
        weights.append(w);
        sum += w;
    }
    // Dividing by the sum cancels any constant factor in w.
    for (float& w : weights)
        w /= sum;
    return weights;
}

QList<unsigned> ksCoprimes(unsigned n, unsigned m)
{
    QList<unsigned> out;
    // n = 10 and m = 3 give 1, 3, 7; n of 0 or 1 gives an empty list.
    for (unsigned i = 1; i < n && static_cast<unsigned>(out.size()) < m; ++i)
        if (std::gcd(i, n) == 1u)
            out.append(i);
    return out;
}
