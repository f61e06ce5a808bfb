#include "formats/lensdb/KsLensDB_Canon.h"
#include "formats/lensdb/KsLensDB_Minolta.h"
#include "formats/lensdb/KsLensDB_Nikon.h"

#include <benchmark/benchmark.h>

namespace {

// A table of two dozen rows added one by one, as the Canon table was built
// before it held the generated rows: the reference for the full tables.
class TwoDozenRows : public KsLensDB
{
public:
    TwoDozenRows()
    {
        makerWords << QStringLiteral("Canon");
        for (int i = 0; i < 24; ++i)
            addLens(QString::number(i + 1), QStringLiteral("Canon EF 70-200mm f/2.8L IS USM + 1.4x"));
    }
};

template <class Table>
void constructTable(benchmark::State& state)
{
    int rows = 0;
    for (auto _ : state) {
        Table table;
        rows = table.lenses.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}

} // namespace

BENCHMARK_TEMPLATE(constructTable, TwoDozenRows)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(constructTable, KsLensDB_Canon)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(constructTable, KsLensDB_Minolta)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(constructTable, KsLensDB_Nikon)->Unit(benchmark::kMillisecond);
