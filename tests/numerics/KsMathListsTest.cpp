/*
 * Pins the list helpers to small hand-worked answers and, for ksSelect, to std::sort on random
 * lists. The random cases draw from a fixed seed, so a failure repeats with the same n and k.
 * Lists with NaN have no sorted order to compare with, so there the test checks completion and
 * size.
 */
#include "core/KsRandom.h"
#include "numerics/KsMathLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

TEST(KsMathLists, SelectAndMedianMatchSortedOrder)
{
    QList<float> list{5, 1, 4, 2};
    EXPECT_EQ(ksMedian(list), 2.0f) << "lower middle of an even count";
    QList<float> one{3};
    EXPECT_EQ(ksMedian(one), 3.0f);
    QList<float> three{5, 1, 4};
    EXPECT_EQ(ksSelect(three, 10), 5.0f) << "k clamps to n - 1";

    // Random lists with many ties, every k, against a sorted copy; the
    // original copy of a shared list keeps its order.
    KsRandom rng(3);
    for (int n = 1; n <= 40; ++n) {
        QList<float> values;
        for (int i = 0; i < n; ++i)
            values.append(static_cast<float>(rng.nextInt(7)));
        QList<float> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < n; ++k) {
            // work and shared hold the same implicitly shared data when ksSelect starts, so a
            // write without detaching would show up in shared.
            QList<float> work = values;
            const QList<float> shared = work;
            ASSERT_EQ(ksSelect(work, k), sorted[k]) << "n " << n << " k " << k;
            ASSERT_EQ(shared, values);
        }
    }

    float array[] = {9, 3, 7, 1, 5};
    EXPECT_EQ(ksMedianOfArray(array, 5), 5.0f);
}

TEST(KsMathLists, SelectFinishesOnListsWithNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KsRandom rng(5);
    for (int n = 3; n < 30; ++n) {
        QList<float> values;
        for (int i = 0; i < n; ++i)
            values.append(i % 4 == 1 ? nan : rng.nextFloat());
        for (int k = 0; k < n; ++k) {
            QList<float> work = values;
            ksSelect(work, k);
            EXPECT_EQ(work.size(), n);
        }
    }
}

TEST(KsMathLists, WeightedMedianAndMinimum)
{
    // Four unit weights split evenly after the value 2, so the answer is the midpoint (2 + 3) / 2
    // = 2.5. In heavy, the value 1 carries 3 of the total 4 and wins outright.
    QList<QPair<float, float>> even{{4, 1}, {2, 1}, {1, 1}, {3, 1}};
    EXPECT_EQ(ksWeightedMedian(even), 2.5f);
    QList<QPair<float, float>> heavy{{10, 1}, {1, 3}};
    EXPECT_EQ(ksWeightedMedian(heavy), 1.0f);
    QList<QPair<float, float>> none;
    EXPECT_EQ(ksWeightedMedian(none), 0.0f);

    EXPECT_EQ(ksMinimum({3, -2, 7}), -2.0f);
    EXPECT_EQ(ksMinimum({}), 0.0f);
}

TEST(KsMathLists, GaussianKernelAndCoprimes)
{
    const QList<float> w = ksGaussianKernel(1.0f);
    ASSERT_EQ(w.size(), 7);
    float sum = 0;
    for (float v : w)
        sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(w[i], w[6 - i]);
        EXPECT_LT(w[i], w[i + 1]);
    }
    // Normalisation cancels in the ratio of neighbours: one step from the centre w[3] leaves
    // exp(-1 / (2 * 1 * 1)).
    EXPECT_NEAR(w[4] / w[3], std::exp(-0.5f), 1e-6f);
    EXPECT_EQ(ksGaussianKernel(0.4f).size(), 5);

    EXPECT_EQ(ksCoprimes(10, 100), (QList<unsigned>{1, 3, 7, 9}));
    // The second argument caps the count, so the list stops after 1 and 3.
    EXPECT_EQ(ksCoprimes(10, 2), (QList<unsigned>{1, 3}));
    EXPECT_TRUE(ksCoprimes(1, 5).isEmpty());
    EXPECT_TRUE(ksCoprimes(10, 0).isEmpty());
}
