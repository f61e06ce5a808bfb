/*
 * Checks that curve pieces built from a KsLUT reproduce the table's own evaluation, linear and
 * spline, inside its range and extrapolated above it.
 */
#include "processing/profiles/KsCurvePieces.h"

#include "numerics/KsLUT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

TEST(KsCurvePieces, FollowsTheTableAndItsExtrapolation)
{
    for (bool spline : {false, true}) {
        for (int size : {2, 17, 256}) {
            KsLUT table;
            table.init(0.0f, 1.0f, size);
            for (int i = 0; i < size; ++i)
                table.setY(i, 256.0f * std::pow(table.x(i), 2.2f) + 3.0f * std::sin(7.0f * table.x(i)));
            table.setSpline(spline);
            KsCurvePieces pieces;
            pieces.build(table);
            std::vector<float> in, out(203);
            // 203 is no multiple of 4 or 8, which leaves a tail after the vector lanes.
            for (int k = 0; k < 203; ++k)
                in.push_back(float(k) / 150.0f); // 0 to about 1.35
            in[5] = -0.5f;
            in[6] = std::numeric_limits<float>::quiet_NaN();
            pieces.apply(in.data(), out.data(), int(in.size())); // vector lanes and a scalar tail
            for (size_t k = 0; k < in.size(); ++k) {
                // Negative and NaN inputs must give the value at 0.
                const float x = std::isnan(in[k]) || in[k] < 0.0f ? 0.0f : in[k];
                const float expected = table.evalExtrapolatedAbove(x);
                // The tolerance is relative above 1 and absolute below it, where values approach
                // zero.
                EXPECT_NEAR(out[k], expected, 1e-5f * std::max(1.0f, std::fabs(expected)))
                    << spline << " " << size << " " << in[k];
            }
        }
    }
    KsCurvePieces empty;
    empty.build(KsLUT());
    // out starts uninitialised, so apply() must write the zero itself.
    float in[5] = {0.0f, 0.5f, 1.0f, 2.0f, 3.0f}, out[5];
    empty.apply(in, out, 5);
    EXPECT_EQ(out[4], 0.0f);
}
