/*
 * Runs one row of samples through each framelet bank's analysis and synthesis and checks that the
 * row comes back and that the window weights react to detail. The first two tests loop over one
 * table of banks and share a round-trip helper that yields both the rebuilt row and the weight of
 * each window. The last test instead clears the message log, runs the self test and parses the
 * numbers it logged.
 */
#include "processing/noise/KsFrameletBanks.h"

#include "core/KsMessageLog.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Bank
{
    const char* name;
    std::function<std::unique_ptr<KsFrameletFilter>()> make;
    int taps;
};

const Bank kBanks[] = {
    {"haar", [] { return std::make_unique<KsHaarFrameletFilter>(); }, 2},
    {"linear", [] { return std::make_unique<KsLinearFrameletFilter>(); }, 3},
    {"quadratic", [] { return std::make_unique<KsQuadraticFrameletFilter>(); }, 4},
    {"cubic", [] { return std::make_unique<KsCubicFrameletFilter>(); }, 5},
    {"dct3", [] { return std::make_unique<KsDct3FrameletFilter>(); }, 3},
    {"dct4", [] { return std::make_unique<KsDct4FrameletFilter>(); }, 4},
};

// The translation-invariant transform of a row: analysis over every window,
// synthesis into shifted accumulators, values divided by weights. Returns
// the reconstruction of the row's samples covered by all N windows, and
// the weights of the windows.
void roundTrip(const KsFrameletFilter& bank, const std::vector<float>& row, std::vector<float>& out,
               std::vector<float>& windowWeights)
{
    const int n = bank.bands();
    const int count = int(row.size()) - n + 1;
    // Pointer k starts k samples in, so index i across the pointers is the window of samples i to
    // i + n - 1. A row of 37 gives a 4-band bank 34 windows.
    std::vector<const float*> taps(n);
    for (int k = 0; k < n; ++k)
        taps[k] = row.data() + k;
    std::vector<float> bands(size_t(n * count));
    bank.analyze(taps.data(), bands.data(), count, count);
    std::vector<float> values(row.size(), 0.0f), weights(row.size(), 0.0f);
    // The output rows are shifted like the input, so windows overlap and add into the same
    // samples; sample 0 gets one window, inner ones up to n. That is why the sums need dividing by
    // the summed weights.
    std::vector<float*> vr(n), wr(n);
    for (int k = 0; k < n; ++k) {
        vr[k] = values.data() + k;
        wr[k] = weights.data() + k;
    }
    bank.synthesize(bands.data(), count, vr.data(), wr.data(), count);
    out.assign(row.size(), 0.0f);
    for (size_t i = 0; i < row.size(); ++i)
        out[i] = values[i] / weights[i];
    // The weight of window i alone: synthesise it into fresh rows.
    windowWeights.assign(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        std::vector<float> one(size_t(n), 0.0f), wv(size_t(n), 0.0f);
        std::vector<float*> a(n), b(n);
        for (int k = 0; k < n; ++k) {
            a[k] = one.data() + k;
            b[k] = wv.data() + k;
        }
        // Band j of window i sits at j * count + i; packed alone it needs a band stride of 1.
        std::vector<float> single(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            single[j] = bands[size_t(j * count + i)];
        bank.synthesize(single.data(), 1, a.data(), b.data(), 1);
        windowWeights[i] = wv[0];
    }
}

} // namespace

TEST(KsFrameletFilterTest, EveryBankReconstructsItsInput)
{
    std::mt19937 gen(7);
    std::normal_distribution<float> step(0.0f, 3.0f);
    std::vector<float> row(37);
    float v = 100.0f;
    // A random walk from 100 with steps of deviation 3 tends to keep clear of zero, where the
    // relative tolerance below would shrink to nothing.
    for (float& s : row)
        s = (v += step(gen));
    for (const Bank& b : kBanks) {
        SCOPED_TRACE(b.name);
        auto bank = b.make();
        ASSERT_EQ(b.taps, bank->bands());
        std::vector<float> out, w;
        roundTrip(*bank, row, out, w);
        for (size_t i = 0; i < row.size(); ++i)
            EXPECT_NEAR(row[i], out[i], 1e-4 * std::fabs(row[i])) << i;
    }
}

TEST(KsFrameletFilterTest, WindowWeightsFollowTheirDetail)
{
    const std::vector<float> flat(12, 42.0f);
    std::vector<float> edge(12, 10.0f);
    for (size_t i = 6; i < edge.size(); ++i)
        edge[i] = 200.0f;
    for (const Bank& b : kBanks) {
        SCOPED_TRACE(b.name);
        auto bank = b.make();
        std::vector<float> out, w;
        roundTrip(*bank, flat, out, w);
        for (float x : w)
            EXPECT_NEAR(10000.0f, x, 10000.0f * 1e-3f);
        // The step lies between samples 5 and 6. A window starting at 6 - taps / 2 covers both: 5
        // and 6 for 2 taps, 4 to 8 for 5.
        roundTrip(*bank, edge, out, w);
        // The window that straddles the step counts almost nothing.
        EXPECT_LT(w[size_t(6 - b.taps / 2)], 1e-3f);
    }
}

TEST(KsFrameletFilterTest, SelfTestLogsMatchingLines)
{
    // Lines logged earlier must go, or the first arrow found could be theirs.
    KsMessageLog::clear();
    ksFrameletSelfTest();
    const QString text = KsMessageLog::instance()->text();
    const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?"));
    const int arrow = text.indexOf(QStringLiteral("-&gt;"));
    ASSERT_GE(arrow, 0) << text.toStdString();
    auto numbersOf = [&](const QString& part) {
        QStringList list;
        auto it = number.globalMatch(part);
        while (it.hasNext())
            list << it.next().captured(0);
        return list;
    };
    const QString head = text.left(arrow);
    // The 6 is the length of the escaped text searched for, so parsing starts right behind it.
    const QString tail = text.mid(text.indexOf(QStringLiteral("br&gt;"), arrow) + 6);
    const QStringList in = numbersOf(head.mid(head.indexOf('>') + 1));
    const QStringList out = numbersOf(tail);
    ASSERT_EQ(10, in.size()) << text.toStdString();
    ASSERT_GE(out.size(), 10) << text.toStdString();
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(in[i].toDouble(), out[i].toDouble(), 1e-3 * std::fabs(in[i].toDouble())) << i;
}
