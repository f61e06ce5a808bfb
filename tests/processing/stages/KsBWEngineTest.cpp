/*
 * Checks the black and white engine on its own, with no rasters or settings around it. convertRow
 * turns three channel rows into one grey row by way of the filter weights and a table made from
 * the colour map; toneRow then spreads a grey row over three tinted channels. Expected values are
 * worked out in the tests or taken from single-pixel runs. Settings go in first and the conversion
 * follows, and rebuildCount tells whether a change made the table anew.
 */
#include "processing/stages/KsBWEngine.h"

#include "processing/profiles/KsColorMapConfig.h"
#include "processing/stages/KsBWFilter.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Holds one row in the form convertRow takes, an array for each channel with n values. The output
// arrays are sized in the constructor, so convert can pass their pointers as they are; the tests
// read only grey back.
struct Row
{
    explicit Row(const std::vector<KsPixel>& colors)
        : n(int(colors.size()))
    {
        for (const KsPixel& c : colors) {
            r.push_back(c.r);
            g.push_back(c.g);
            b.push_back(c.b);
        }
        grey.assign(colors.size(), 0.0f);
        s0 = s1 = s2 = grey;
    }
    void convert(KsBWEngine& engine) { engine.convertRow(r.data(), g.data(), b.data(), n, grey.data(), s0.data(), s1.data(), s2.data()); }
    int n;
    std::vector<float> r, g, b, grey, s0, s1, s2;
};

// Mode and weights belong together: filter 105 uses (1, 0, 0) in the sorted mode to pick the
// smallest channel, whereas mode 0 would read the same weights as plain red. Setting just one of
// the two leaves a mixed filter.
void useFilter(KsBWEngine& engine, int id)
{
    const KsBWFilter f = ksBWFilterById(id);
    engine.setFilterMode(f.mode);
    engine.setFilterWeights(f.w0, f.w1, f.w2);
}

std::vector<KsPixel> randomColors(int count)
{
    // A fixed seed repeats the same draws from run to run, but the order in which the three
    // constructor arguments are evaluated is up to the compiler, so a test must not count on a
    // given colour at a given index.
    std::mt19937 rng(79);
    std::uniform_real_distribution<float> u(0.0f, 256.0f);
    std::vector<KsPixel> colors;
    for (int i = 0; i < count; ++i)
        colors.push_back(KsPixel(u(rng), u(rng), u(rng), 256.0f));
    return colors;
}

class RedTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "KsBWFilter" && QByteArray(source) == "Red")
            return QStringLiteral("Rot");
        return QString();
    }
    // A QTranslator counts as empty until a file is loaded, and installTranslator returns false
    // for an empty one, which the assertion in the test would reject.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(KsBWEngineTest, BaseFiltersWithTheDefaultMap)
{
    const std::vector<KsPixel> colors = randomColors(300);
    struct Case
    {
        int id;
        float tolerance; // of R + G + B
    };
    // Tolerances are relative to the channel sum. Id 100 is a weighted sum whose weights add up to
    // 1; ids 105 and 106 give the smallest and the largest channel, so (30, 10, 20) should give 10
    // and 30, within 0.01 * 60 = 0.6.
    const Case cases[] = {{100, 1e-4f}, {105, 0.01f}, {106, 0.01f}};
    for (const Case& c : cases) {
        KsBWEngine engine;
        useFilter(engine, c.id);
        Row row(colors);
        row.convert(engine);
        for (int i = 0; i < row.n; ++i) {
            const float R = row.r[size_t(i)], G = row.g[size_t(i)], B = row.b[size_t(i)];
            float expected = 0.28804f * R + 0.711874f * G + 0.000086f * B;
            if (c.id == 105)
                expected = std::min(R, std::min(G, B));
            if (c.id == 106)
                expected = std::max(R, std::max(G, B));
            EXPECT_NEAR(row.grey[size_t(i)], expected, c.tolerance * (R + G + B)) << c.id << " " << i;
        }
    }
}

TEST(KsBWEngineTest, LightnessOfOneKeyColour)
{
    KsColorMap map;
    ksInitBWColorMap(map);
    map.record(4).setLightness(50.0f); // hue 185
    KsBWEngine engine;
    useFilter(engine, 100);
    engine.setColorMap(map);
    std::vector<KsPixel> colors;
    for (float chroma : {20.0f, 35.0f, 50.0f}) {
        const KsPixel p = KsPixelLCH(55.0f, chroma, 185.0f).toPixel();
        colors.push_back(p);
    }
    colors.push_back(KsPixel(100, 100, 100, 256));
    Row row(colors);
    row.convert(engine);
    for (int i = 0; i < 3; ++i) {
        const KsPixel p = colors[size_t(i)];
        // The table's colours have a channel sum of 64.
        const float C = KsPixel(p.r, p.g, p.b, 256).scaledToMean(64.0f / 3.0f).toLCH().C;
        // The map's effect fades towards grey, and k is the share left unchanged. C = 10 gives k =
        // 25 / 125 = 0.2 and a factor of 2 * 0.8 + 0.2 = 1.8, while C = 0 gives k = 1 and a factor
        // of 1, as for the grey pixel at index 3.
        const float k = 25.0f / (25.0f + C * C);
        const float neutral = 0.28804f * p.r + 0.711874f * p.g + 0.000086f * p.b;
        EXPECT_NEAR(row.grey[size_t(i)] / neutral, 2.0f * (1.0f - k) + k, 0.03f * (2.0f * (1.0f - k) + k)) << i;
    }
    EXPECT_NEAR(row.grey[3], 100.0f, 1e-3f);

    for (int i = 0; i < 7; ++i)
        map.record(i).setEnabled(false);
    engine.setColorMap(map);
    for (float h = 0.0f; h < 360.0f; h += 7.5f)
        EXPECT_EQ(engine.colorMapFactor(50.0f, 60.0f, h), 1.0f) << h;
}

TEST(KsBWEngineTest, FilterTable)
{
    EXPECT_EQ(ksBWFilterCount(), 7);
    // An unknown id falls back to the first filter, and an index outside 0 to 6 is clamped to the
    // nearer end: -4 reads as 0 and 70 as 6.
    EXPECT_EQ(ksBWFilterById(999).id, 100);
    EXPECT_EQ(ksBWFilterById(999).name(), QStringLiteral("Neutral"));
    EXPECT_EQ(ksBWFilterById(103).w1, -0.25f);
    EXPECT_EQ(ksBWFilterAt(-4).id, 100);
    EXPECT_EQ(ksBWFilterAt(6).id, 106);
    EXPECT_EQ(ksBWFilterAt(70).name(), QStringLiteral("Lightness"));
    EXPECT_EQ(ksBWFilterAt(5).mode, int(KsBWFilter::SortedWeights));
}

TEST(KsBWEngineTest, FilterNamesTranslateWhenRead)
{
    // QCoreApplication keeps using argc and argv for as long as it lives, so they are static. The
    // application is made only if none exists yet and is left alive afterwards.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    EXPECT_EQ(ksBWFilterAt(2).name(), QStringLiteral("Red"));
    RedTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(ksBWFilterAt(2).name(), QStringLiteral("Rot"));
    EXPECT_EQ(ksBWFilterAt(1).name(), QStringLiteral("Orange"));
    QCoreApplication::removeTranslator(&translator);
}

TEST(KsBWEngineTest, DefaultMapAndConfig)
{
    KsColorMap map;
    ksInitBWColorMap(map);
    const float hues[7] = {28, 50, 80, 125, 185, 265, 325};
    ASSERT_EQ(map.count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(map.at(i).keyColor(), KsPixelLCH(50, 50, hues[i]));
        EXPECT_TRUE(map.at(i).isEnabled());
        EXPECT_EQ(map.at(i).lowerWidth(), 45.0f);
    }
    map.append(KsColorMapRecord());
    KsColorMapConfig config;
    ksBWColorMapConfig(map, config);
    const bool flags[9] = {false, false, false, false, false, false, false, true, true};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(config.flags[i], flags[i]) << i;
    EXPECT_EQ(config.count, 8);
    // Pointers and expected values are paired by position, so both arrays must be changed
    // together. Index 7 is the record just appended, so the lists have to grow with the map.
    const QList<float>* lists[10] = {&config.hueMin, &config.hueMax, &config.hueShiftMin, &config.hueShiftMax,
                                     &config.chromaMin, &config.chromaMax, &config.saturationMin,
                                     &config.saturationMax, &config.lightnessMin, &config.lightnessMax};
    const float values[10] = {0, 360, -90, 90, -50, 50, -50, 50, -50, 50};
    for (int l = 0; l < 10; ++l) {
        ASSERT_EQ(lists[l]->size(), 8) << l;
        EXPECT_EQ(lists[l]->at(7), values[l]) << l;
    }
}

TEST(KsBWEngineTest, OnlyFilterAndMapRebuildTheTable)
{
    KsBWEngine engine;
    Row row({KsPixel(10, 20, 30, 256)});
    row.convert(engine);
    EXPECT_EQ(engine.rebuildCount(), 1);
    // Toning is done by toneRow, after the table has been used, so none of these four setters may
    // cost a rebuild.
    engine.setHighlightColor(KsPixel(200, 100, 50, 256));
    engine.setShadowColor(KsPixel(20, 30, 90, 256));
    engine.setSplitPoint(99.0f);
    engine.setSplitWidth(0.1f);
    engine.setFilterMode(engine.filterMode());
    engine.setFilterWeights(1, 0, 0);
    row.convert(engine);
    EXPECT_EQ(engine.rebuildCount(), 1);

    // Two setters and two conversions cost one rebuild between them, so a filter change is not
    // paid for once a setter.
    useFilter(engine, 101);
    row.convert(engine);
    row.convert(engine);
    EXPECT_EQ(engine.rebuildCount(), 2);

    KsColorMap map;
    ksInitBWColorMap(map);
    engine.setColorMap(map);
    row.convert(engine);
    engine.setColorMap(map);
    row.convert(engine);
    EXPECT_EQ(engine.rebuildCount(), 3);
}

TEST(KsBWEngineTest, Toning)
{
    KsBWEngine engine;
    engine.setHighlightColor(KsPixel(128, 128, 128, 256));
    engine.setShadowColor(KsPixel(128, 128, 128, 256));
    const std::vector<float> grey = {0.5f, 10.0f, 46.08f, 128.0f, 250.0f};
    std::vector<float> r(grey.size()), g(grey.size()), b(grey.size());
    engine.toneRow(grey.data(), int(grey.size()), r.data(), g.data(), b.data());
    for (size_t i = 0; i < grey.size(); ++i) {
        EXPECT_NEAR(r[i], grey[i], 1e-5f * grey[i]);
        EXPECT_EQ(r[i], g[i]);
        EXPECT_EQ(g[i], b[i]);
    }

    // At the split point: half of each normalised colour.
    engine.setHighlightColor(KsPixel(200, 100, 0, 256));
    engine.setShadowColor(KsPixel(30, 60, 90, 256));
    engine.setSplitPoint(80.0f);
    const float v = 80.0f;
    float R, G, B;
    engine.toneRow(&v, 1, &R, &G, &B);
    // The highlight has mean 100 and becomes (2, 1, 0); the shadow has mean 60 and becomes (0.5,
    // 1, 1.5). At grey 80 that makes R = 80 + 20 = 100 and B = 0 + 60 = 60; G is 80, so the mean
    // stays 80.
    EXPECT_NEAR(R, 0.5f * v * (200.0f / 100.0f) + 0.5f * v * (30.0f / 60.0f), 1e-4f);
    EXPECT_NEAR(B, 0.5f * v * 0.0f + 0.5f * v * (90.0f / 60.0f), 1e-4f);

    // Any toning colours keep the grey as the mean; colours without a
    // usable mean count as neutral.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 256.0f);
    const KsPixel odd[] = {KsPixel(0, 0, 0, 256), KsPixel(-10, 5, 5, 256), KsPixel(NAN, 1, 1, 256),
                           KsPixel(INFINITY, 1, 1, 256)};
    // The first four rounds pair an odd colour with a neutral shadow, so R must equal B; the other
    // twenty draw both colours at random. Testing bad first keeps t inside the four entries of
    // odd.
    for (int t = 0; t < 24; ++t) {
        const bool bad = t < 4;
        engine.setHighlightColor(bad ? odd[t] : KsPixel(u(rng), u(rng), u(rng), 256));
        engine.setShadowColor(bad ? KsPixel(128, 128, 128, 256) : KsPixel(u(rng), u(rng), u(rng), 256));
        engine.setSplitPoint(u(rng));
        engine.setSplitWidth(u(rng) / 256.0f);
        for (float level : {0.01f, 3.0f, 77.0f, 255.0f}) {
            engine.toneRow(&level, 1, &R, &G, &B);
            EXPECT_NEAR((R + G + B) / 3.0f, level, 1e-5f * level) << t;
            if (bad) {
                EXPECT_FLOAT_EQ(R, B) << t;
            }
        }
    }
}

TEST(KsBWEngineTest, BlackAndGroupsAgreeWithTheTail)
{
    KsBWEngine engine;
    useFilter(engine, 103);
    engine.setHighlightColor(KsPixel(220, 180, 90, 256));
    engine.setShadowColor(KsPixel(40, 60, 120, 256));
    Row black({KsPixel(0, 0, 0, 256)});
    black.convert(engine);
    EXPECT_LT(std::fabs(black.grey[0]), 1e-5f);

    std::vector<KsPixel> colors = randomColors(9);
    colors[3] = KsPixel(0, 0, 0, 256);
    // Under filter 103, with weights (1.5, -0.25, -0.25), the weighted sum here is -4.5 - 12.5 - 5
    // = -22, so a sum below zero takes part in the comparison too.
    colors[5] = KsPixel(-3, 50, 20, 256);
    // Prefixes of 1 to 9 pixels are compared with single-pixel rows. The match must be exact, so a
    // pixel's result may not depend on its place or on the row's length.
    for (int n = 1; n <= 9; ++n) {
        Row row(std::vector<KsPixel>(colors.begin(), colors.begin() + n));
        row.convert(engine);
        const size_t count = size_t(n);
        std::vector<float> r(count), g(count), b(count);
        engine.toneRow(row.grey.data(), n, r.data(), g.data(), b.data());
        for (int i = 0; i < n; ++i) {
            Row one({colors[size_t(i)]});
            one.convert(engine);
            float R, G, B;
            engine.toneRow(one.grey.data(), 1, &R, &G, &B);
            EXPECT_EQ(row.grey[size_t(i)], one.grey[0]) << n << " " << i;
            EXPECT_EQ(r[size_t(i)], R) << n << " " << i;
            EXPECT_EQ(b[size_t(i)], B) << n << " " << i;
        }
    }
}

TEST(KsBWEngineTest, KeyWidthsFromHostileMaps)
{
    KsColorMap map;
    ksInitBWColorMap(map);
    map.record(1).setKeyColor(KsPixelLCH(50, 50, 28.5f)); // 0.5 degrees above key 0
    map.record(2).setKeyColor(KsPixelLCH(50, 50, NAN));
    map.record(5).setLightness(40.0f);
    KsBWEngine engine;
    engine.setColorMap(map);
    // No row is converted here, so the table has to be asked for. The widths are then read from
    // the engine's own map, not from the one passed in.
    engine.rebuildTable();
    EXPECT_GE(engine.colorMap().at(0).upperWidth(), 0.5f);
    // The lower neighbour of key 3 counts as hue 29, though record 1 was set to 28.5 and record 2
    // to NaN. The width is three quarters of the gap: 0.75 * 96 = 72.
    EXPECT_FLOAT_EQ(engine.colorMap().at(3).lowerWidth(), 0.75f * (125.0f - 29.0f));
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j)
            ASSERT_TRUE(std::isfinite(engine.table().node(i, j))) << i << " " << j;

    KsColorMap single;
    ksInitBWColorMap(single);
    for (int i = 1; i < 7; ++i)
        single.record(i).setEnabled(false);
    engine.setColorMap(single);
    engine.rebuildTable();
    // A lone key has no neighbour, and its gap counts as 359.5 degrees: 0.75 * 359.5 = 269.625.
    EXPECT_FLOAT_EQ(engine.colorMap().at(0).upperWidth(), 0.75f * 359.5f);
}
