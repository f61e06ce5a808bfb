// Fuzz entry for chart description files, which are downloaded and
// shared: every input must either load or throw KsEx, and a loaded chart
// must survive placing, turning and hit-testing.
#include "core/KsEx.h"
#include "processing/profiles/KsColorChart.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(std::numeric_limits<int>::max()))
        return 0;
    KsColorChart chart;
    try {
        chart.loadBytes(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    } catch (const KsEx&) {
        return 0;
    }
    chart.setCorners(KsPointF(10.0f, 20.0f), KsPointF(410.0f, 30.0f), KsPointF(400.0f, 300.0f),
                     KsPointF(5.0f, 290.0f));
    chart.rotate90();
    chart.rotate180();
    chart.patchAt(KsPointF(200.0f, 150.0f));
    chart.resetTargets();
    return 0;
}
