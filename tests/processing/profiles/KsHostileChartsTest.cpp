// Damaged chart files through the fuzz entry point: every cut and every
// byte change of a good file loads or throws, and none hangs.
#include "processing/profiles/KsColorChart.h"

#include "support/ExceptionMessage.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

// Declared by hand because libFuzzer calls this function by name and supplies no header for it;
// the C linkage must match the definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// An exception that escapes the entry point fails the test, so a loader's throw has to be caught
// inside it.
int feed(const QByteArray& bytes)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

QByteArray goodChart()
{
    QByteArray text("# chart\nchartname: Small\nmeasurementdate: 2020:1:2\ndescription: \"a\\nb\"\n"
                    "sprof: [ A1 ]\nspectrum: 380 420 10\ndata:\n[*(0 0 30 10)]\n");
    text += "[A1 (0 0 10 10) (0.1 0.2 0.3 0.4 0.5)]\n[B1 (10 0 10 -10) Gloss (1e-1 +2.5E0 -0.3 4 5)]\n";
    return text;
}

} // namespace

TEST(KsHostileCharts, EveryCutAndByteChangeLoadsOrThrows)
{
    const QByteArray good = goodChart();
    KsColorChart chart;
    // Loads the unchanged text first: if it were already refused, the damaged copies would hardly
    // get past the first checks.
    chart.loadBytes(good);
    ASSERT_EQ(chart.sampleCount(), 3);
    // Runs from the empty input up to and including the whole file.
    for (int n = 0; n <= good.size(); ++n)
        EXPECT_EQ(feed(good.left(n)), 0) << n;
    // Mostly characters with a meaning in the format, plus a NUL and a byte that never occurs in
    // UTF-8.
    const char replacements[] = {'\0', '-', '[', ']', '(', ')', ':', ' ', '#', '\n', 'e', '9', '\xff'};
    for (int i = 0; i < good.size(); ++i)
        for (char r : replacements) {
            QByteArray changed = good;
            changed[i] = r;
            EXPECT_EQ(feed(changed), 0) << i;
        }
}

TEST(KsHostileCharts, HugeNumbersAreRefused)
{
    KsColorChart chart;
    // 1e999 is too large for a double, so the end of the range is not finite.
    EXPECT_EQ(messageOf([&] { chart.loadText(QStringLiteral("spectrum: 380 1e999 10\n")); }),
              QStringLiteral("Invalid spectrum range"));
    // 1e-999 underflows to zero, a step that would never reach 730.
    EXPECT_EQ(messageOf([&] { chart.loadText(QStringLiteral("spectrum: 380 730 1e-999\n")); }),
              QStringLiteral("Invalid spectrum interval"));
    // A grid of more values than an int holds.
    EXPECT_EQ(messageOf([&] { chart.loadText(QStringLiteral("spectrum: 380 3e30 10\n")); }),
              QStringLiteral("Invalid spectrum interval"));
}
