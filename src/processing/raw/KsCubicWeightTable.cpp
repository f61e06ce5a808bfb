/*
 * Fills the weights into a function-local static, so concurrent first callers wait for one build
 * and the returned pointer stays valid between calls.
 */
#include "processing/raw/KsCubicWeightTable.h"

#include "pixel/KsBicubicFilter.h"

#include <array>

namespace {

std::array<float, 400> buildTable()
{
    std::array<float, 400> table{};
    const KsBicubicFilter filter(-0.5f);
    for (int i = 0; i < 100; ++i)
        filter.weights(float(i) / 100.0f, table.data() + 4 * i);
    return table;
}

} // namespace

const float* ksCubicWeightTable()
{
    static const std::array<float, 400> table = buildTable();
    return table.data();
}
