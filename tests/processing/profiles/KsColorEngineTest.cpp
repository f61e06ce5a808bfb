/*
 * Checks how the colour engine turns a colour map, a style and an intensity into a lookup table,
 * and how it applies white balance with a camera profile. The tests either push planar rows
 * through enhance, which builds the table on demand, or call rebuildTable and inspect the nodes
 * directly. Caching is a recurring concern: real changes must reach the table and the multipliers,
 * while repeated settings must not cause a rebuild. The helpers supply repeatable colours, a scan
 * of the table and profiles with known responses.
 */
#include "processing/profiles/KsColorEngine.h"

#include "formats/metadata/KsMetadata.h"
#include "numerics/KsLUT.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/profiles/KsCameraProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The program's namespace, with the toolkit started.
class XmpNamespace
{
public:
    // The toolkit is started on conversion, not when the constant below is constructed, so nothing
    // depends on the order in which static objects are initialised.
    operator const char*() const
    {
        initXmpToolkit();
        return kXmpNsSv;
    }
};
const XmpNamespace kNs;

// Three planar rows of colours and the engine's output for them.
struct Rows
{
    // The layout is n reds, then n greens, then n blues: with three colours, colour 1 lies at
    // in[1], in[4] and in[7]. The list must not be empty, because enhance takes the address of
    // element 0.
    explicit Rows(const std::vector<KsPixel>& colors)
        : n(int(colors.size()))
        , in(3 * colors.size())
        , out(3 * colors.size())
        , scratch(3 * colors.size())
    {
        for (int i = 0; i < n; ++i) {
            in[size_t(i)] = colors[size_t(i)].r;
            in[size_t(n + i)] = colors[size_t(i)].g;
            in[size_t(2 * n + i)] = colors[size_t(i)].b;
        }
    }
    void enhance(KsColorEngine& engine)
    {
        const float* const i3[3] = {&in[0], &in[size_t(n)], &in[size_t(2 * n)]};
        float* const o3[3] = {&out[0], &out[size_t(n)], &out[size_t(2 * n)]};
        float* const s3[3] = {&scratch[0], &scratch[size_t(n)], &scratch[size_t(2 * n)]};
        engine.enhance(i3, o3, s3, n);
    }
    KsPixel result(int i) const
    {
        return KsPixel(out[size_t(i)], out[size_t(n + i)], out[size_t(2 * n + i)], 256.0f);
    }
    int n;
    std::vector<float> in, out, scratch;
};

std::vector<KsPixel> randomColors(int count, float low, float high)
{
    std::mt19937 rng(48);
    std::uniform_real_distribution<float> u(low, high);
    std::vector<KsPixel> colors;
    for (int i = 0; i < count; ++i)
        colors.push_back(KsPixel(u(rng), u(rng), u(rng), 256.0f));
    return colors;
}

// The largest magnitude over the cells whose colour has at most the
// given chroma; infinity when a value is not finite.
float maxTableValue(const KsLut2x4& table, float maxChroma = 1e30f)
{
    float m = 0.0f;
    for (int i = 0; i < table.size(); ++i)
        for (int j = 0; j < table.size(); ++j)
            for (int k = 0; k < 4; ++k) {
                // Node (i, j) stands for the red and green shares of a colour, and blue is the
                // remainder. Node (30, 15) gives 0.5, 0.25 and 0.25, so the colour tested is (32,
                // 16, 16). Where i + j exceeds 60 the remainder is negative and is clamped to 0.
                const float r = float(i) / 60, g = float(j) / 60;
                if (KsPixel(64 * r, 64 * g, 64 * std::max(0.0f, 1 - r - g), 256).toLCH().C > maxChroma)
                    continue;
                const float v = table.node(i, j)[k];
                // This has to come before the maximum: std::max(m, NaN) returns m, so a NaN would
                // vanish from the result.
                if (!std::isfinite(v))
                    return INFINITY;
                m = std::max(m, std::fabs(v));
            }
    return m;
}

KsColorMap mapFromXmp(const KsXMP& xmp)
{
    KsColorMap map;
    map.readXmp(kNs, QStringLiteral("ColorCMap"), xmp);
    return map;
}

KsCameraProfile* tableMatrixProfile()
{
    // Built on the first call and kept until the program ends. Callers share the one object, so
    // copy it before changing anything.
    static KsCameraProfile* profile = [] {
        KsMetadata raw;
        raw.output.formatKey = QStringLiteral("DNG");
        raw.tiff.Make.set(QStringLiteral("Canon"), 1);
        raw.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
        auto* p = new KsCameraProfile;
        p->addIllumProfile(raw);
        return p;
    }();
    return profile;
}

// The curves are y = gain * 256 * x * x, with the gain on red alone. For a gain of 2, red at x =
// 0.5 is 128 while green and blue are 64.
KsSensorProfile redScaledSensor(float gain)
{
    KsSensorProfile s;
    for (int c = 0; c < 3; ++c) {
        KsLUT curve;
        curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
        for (int i = 0; i < curve.size(); ++i)
            curve.setY(i, (c == 0 ? gain : 1.0f) * 256.0f * curve.x(i) * curve.x(i));
        s.setResponseCurve(c, curve);
    }
    s.setIso(100);
    s.setCurvesValid(true);
    return s;
}

} // namespace

TEST(KsColorEngineTest, PlainStyleAtFiftyChangesNothing)
{
    KsColorEngine engine;
    engine.setStyle(0);
    Rows rows(randomColors(500, 40.0f, 200.0f));
    rows.enhance(engine);
    EXPECT_TRUE(engine.tableValid());
    EXPECT_LT(maxTableValue(engine.table(), 100.0f), 1e-4f);
    for (int i = 0; i < rows.n; ++i) {
        const KsPixel a(rows.in[size_t(i)], rows.in[size_t(rows.n + i)], rows.in[size_t(2 * rows.n + i)], 256.0f);
        const KsPixel b = rows.result(i);
        // The tolerance grows with the input: a sum of 120 allows 0.12 and a sum of 600 allows
        // 0.6.
        EXPECT_NEAR(b.r, a.r, 1e-3f * (a.r + a.g + a.b));
        EXPECT_NEAR(b.g, a.g, 1e-3f * (a.r + a.g + a.b));
        EXPECT_NEAR(b.b, a.b, 1e-3f * (a.r + a.g + a.b));
    }
}

TEST(KsColorEngineTest, PlainStyleAtZeroTurnsColoursGrey)
{
    KsColorEngine engine;
    engine.setStyle(0);
    engine.setIntensity(0);
    // Node colours, where the table is exact.
    std::vector<KsPixel> colors;
    // Steps of 6 stay on the grid of 60 divisions. For i = 12 and j = 18 the colour is (25.6,
    // 38.4, 64), and the components add up to 128 each time.
    for (int i = 0; i <= 60; i += 6)
        for (int j = 0; i + j <= 60; j += 6)
            colors.push_back(KsPixel(128.0f * float(i) / 60, 128.0f * float(j) / 60,
                                     128.0f * float(60 - i - j) / 60, 256.0f));
    Rows rows(colors);
    rows.enhance(engine);
    for (int i = 0; i < rows.n; ++i) {
        const KsPixelLCH in = colors[size_t(i)].toLCH();
        const KsPixelLCH out = rows.result(i).toLCH();
        EXPECT_LT(out.C, 0.5f) << i;
        EXPECT_NEAR(out.L, in.L, 0.5f) << i;
    }
}

TEST(KsColorEngineTest, TableRebuildsOnlyAfterAChange)
{
    KsColorEngine engine;
    Rows rows({KsPixel(10, 20, 30, 256)});
    rows.enhance(engine);
    EXPECT_EQ(engine.rebuildCount(), 1);

    KsColorMap map;
    map.setEnhancementDefaults();
    engine.setColorMap(map);
    rows.enhance(engine);
    EXPECT_EQ(engine.rebuildCount(), 2);
    engine.setColorMap(map);
    engine.setStyle(engine.style());
    engine.setIntensity(engine.intensity());
    rows.enhance(engine);
    EXPECT_EQ(engine.rebuildCount(), 2);

    // The record setter renews the id of the map that owns the record, so the edited map can be
    // told from the one the engine holds.
    map.record(3).setLightness(10.0f);
    engine.setColorMap(map);
    // Setting the map only marks the table as stale. The rebuild waits for the next enhance, and
    // the second enhance must not add another.
    EXPECT_FALSE(engine.tableValid());
    rows.enhance(engine);
    rows.enhance(engine);
    EXPECT_EQ(engine.rebuildCount(), 3);
    engine.setIntensity(80);
    rows.enhance(engine);
    EXPECT_EQ(engine.rebuildCount(), 4);
}

TEST(KsColorEngineTest, BlackStaysBlackAndScaleIsKept)
{
    KsColorEngine engine;
    engine.setStyle(2);
    engine.setIntensity(100);
    // The last two colours differ by a factor of 2 but share the proportions 1/3, 5/9 and 1/9, so
    // they need the same table entry and the outputs must differ by 2 as well. Black has a sum of
    // 0 and so no proportions at all.
    Rows rows({KsPixel(0, 0, 0, 256), KsPixel(30, 50, 10, 256), KsPixel(60, 100, 20, 256)});
    rows.enhance(engine);
    const KsPixel black = rows.result(0);
    EXPECT_LE(std::fabs(black.r) + std::fabs(black.g) + std::fabs(black.b), 1e-5f);
    const KsPixel a = rows.result(1), b = rows.result(2);
    EXPECT_NEAR(b.r, 2 * a.r, 1e-3f);
    EXPECT_NEAR(b.g, 2 * a.g, 1e-3f);
    EXPECT_GT(std::fabs(a.g - 50.0f) + std::fabs(a.r - 30.0f), 0.1f); // scenic changes greens
}

TEST(KsColorEngineTest, OneEnabledKeyReachesAllRound)
{
    KsColorMap map;
    map.setEnhancementDefaults();
    // Only key 4, at hue 185, stays enabled. With no enabled neighbour its widths go round the
    // circle: 179.75 is a quarter degree short of half a turn on each side.
    for (int i = 0; i < 7; ++i)
        map.record(i).setEnabled(i == 4);
    KsColorEngine engine;
    engine.setColorMap(map);
    engine.rebuildTable();
    EXPECT_FLOAT_EQ(engine.colorMap().at(4).upperWidth(), 179.75f);
    EXPECT_FLOAT_EQ(engine.colorMap().at(4).lowerWidth(), 179.75f);
    // The engine's map must keep its id through a rebuild that sets widths; with a new id, passing
    // the same map again could look like a change.
    EXPECT_TRUE(engine.colorMap().id() == map.id());

    // Two keys 0.5 degrees apart: the gap between them would give a width
    // of 0 and an infinite table.
    map.record(5).setEnabled(true);
    map.record(5).setKeyColor(KsPixelLCH(50, 50, 185.5f));
    engine.setColorMap(map);
    engine.rebuildTable();
    EXPECT_GE(engine.colorMap().at(4).upperWidth(), 0.5f);
    EXPECT_LT(maxTableValue(engine.table()), 10.0f);
}

TEST(KsColorEngineTest, MapsFromEditedSidecarsGiveDefinedTables)
{
    KsColorMap defaults;
    defaults.setEnhancementDefaults();
    KsColorEngine reference;
    reference.rebuildTable();
    const KsLut2x4 portrait = reference.table();

    struct Case
    {
        const char* name;
        int count;
        bool noneEnabled;
        int style;
        bool zero;
        bool likeDefault;
    };
    const Case cases[] = {
        {"no records", 0, false, 1, false, true},
        {"six records", 6, false, 1, false, true},
        {"eight records", 8, false, 1, false, true},
        {"none enabled", 7, true, 1, true, false},
        {"style 7", 7, false, 7, false, true},
        {"style -1", 7, false, -1, false, true},
    };
    for (const Case& c : cases) {
        KsXMP xmp;
        defaults.writeXmp(kNs, QStringLiteral("ColorCMap"), xmp);
        // writeXmp stores records 0 to 6. The eight-record case needs this extra text, since a
        // missing text is passed over and the map would end up with seven again. With a smaller
        // count it is not read.
        xmp.setString(kNs, "ColorCMap_7", QStringLiteral("50 50 345 1 0 0 0 0"));
        xmp.setInt(kNs, "ColorCMap_Count", c.count);
        if (c.noneEnabled)
            for (int i = 0; i < 7; ++i) {
                KsColorMapRecord r = defaults.at(i);
                r.setEnabled(false);
                xmp.setString(kNs, ("ColorCMap_" + std::to_string(i)).c_str(), KsColorMap::recordText(r));
            }
        KsColorEngine engine;
        engine.setStyle(c.style);
        engine.setColorMap(mapFromXmp(xmp));
        engine.rebuildTable();
        const float m = maxTableValue(engine.table());
        EXPECT_TRUE(std::isfinite(m)) << c.name;
        if (c.zero) {
            // With no key enabled nothing is adjusted, so the entries must be exactly 0, not
            // merely small.
            EXPECT_EQ(m, 0.0f) << c.name;
        }
        if (c.likeDefault) {
            for (int i = 0; i < 61; i += 5)
                for (int j = 0; j < 61; j += 5)
                    EXPECT_EQ(engine.table().node(i, j)[1], portrait.node(i, j)[1]) << c.name;
        }
    }
}

TEST(KsColorEngineTest, WithoutProfileOrLightSourceThePixelsAreCopied)
{
    // The negative red and the fourth components other than 256 would reveal clamping or scaling.
    // The output is prefilled with 9, so pixels that were not written fail as well.
    const std::vector<KsPixel> colors = {KsPixel(1, 2, 3, 4), KsPixel(100, 50, 25, 256), KsPixel(-1, 0, 300, 0)};
    KsColorEngine engine;
    std::vector<KsPixel> out(colors.size(), KsPixel(9, 9, 9, 9));
    engine.convert(colors.data(), out.data(), int(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&out[i], &colors[i], sizeof(KsPixel)));
    engine.setWhiteBalance(KsPixel(100, 200, 150, 256));
    engine.applyWhiteBalance(colors.data(), out.data(), int(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&out[i], &colors[i], sizeof(KsPixel)));
    float m[3];
    engine.multipliers(m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[2], 1.0f);
}

TEST(KsColorEngineTest, MultipliersFollowTheWhiteAndTheProfile)
{
    KsCameraProfile profile;
    KsColorEngine engine;
    engine.setCameraProfile(&profile);
    engine.setWhiteBalance(KsPixel(64, 128, 96, 256));
    float m[3];
    engine.multipliers(m);
    // Multipliers are relative to green: 128 / 64 = 2 for red and 128 / 96 = 1.333 for blue.
    EXPECT_NEAR(m[0], 2.0f, 1e-4f);
    EXPECT_NEAR(m[1], 1.0f, 1e-4f);
    EXPECT_NEAR(m[2], 128.0f / 96.0f, 1e-4f);
    const KsPixel in[1] = {KsPixel(10, 10, 10, 7)};
    KsPixel out[1];
    engine.applyWhiteBalance(in, out, 1);
    EXPECT_NEAR(out[0].r, 20.0f, 1e-3f);
    EXPECT_NEAR(out[0].a, 7.0f, 1e-4f);

    // The same profile object changes its sensor part: the cache follows.
    profile.adoptSensorProfile(redScaledSensor(2.0f));
    engine.multipliers(m);
    // Red now responds twice as strongly, so its multiplier halves from 2 to 1.
    EXPECT_NEAR(m[0], 1.0f, 1e-4f);
    EXPECT_NEAR(m[2], 128.0f / 96.0f, 1e-4f);

    // A different profile assigned into the same object.
    profile = *tableMatrixProfile();
    // The engine still holds the same pointer, so comparing addresses could not reveal the new
    // content.
    engine.multipliers(m);
    EXPECT_NEAR(m[0], 2.0f, 1e-4f);

    // A white that is not a number gives defined multipliers, and NaN is
    // always a change.
    engine.setWhiteBalance(KsPixel(NAN, 128, 96, 256));
    engine.multipliers(m);
    EXPECT_TRUE(std::isfinite(m[0]) && std::isfinite(m[1]) && std::isfinite(m[2]));
}

TEST(KsColorEngineTest, UncalledHelpers)
{
    // Lightness is scaled, 40 * 1.5 = 60; the chroma setting of -25 halves 60 to 30; the hue
    // wraps, as 10 - 20 = -10 becomes 350.
    const float adjust[3] = {1.5f, -25.0f, -20.0f};
    const KsPixelLCH c = KsColorEngine::applyAdjustment(KsPixelLCH(40, 60, 10), adjust);
    EXPECT_FLOAT_EQ(c.L, 60.0f);
    EXPECT_FLOAT_EQ(c.C, 30.0f);
    EXPECT_FLOAT_EQ(c.H, 350.0f);
    const float boost[3] = {1.0f, 25.0f, 0.0f};
    // k = 2, m = 0.4: (1 - 0.16) 60 + 0.16 120.
    EXPECT_NEAR(KsColorEngine::applyAdjustment(KsPixelLCH(40, 60, 10), boost).C, 69.6f, 1e-4f);

    const float inside[3] = {0, 30, 50}, far[3] = {0, 0, 95}, low[3] = {0, 50, 0};
    EXPECT_FLOAT_EQ(KsColorEngine::colorWeight(inside), 1.0f);
    EXPECT_EQ(KsColorEngine::colorWeight(far), 0.0f);
    EXPECT_NEAR(KsColorEngine::colorWeight(low), 0.25f * 0.25f, 1e-6f);

    KsColorMap map;
    map.setEnhancementDefaults();
    // Key 2 sits at hue 85, midway between the two hues tested below, so the shift has to go down
    // from 95 and up from 75.
    map.record(2).setAffinity(100.0f);
    KsColorEngine engine;
    engine.setColorMap(map);
    engine.rebuildTable();
    // Affinity draws neighbouring hues towards the key hue.
    EXPECT_LT(engine.shiftHue(KsPixelLCH(50, 50, 95)).H, 95.0f);
    EXPECT_GT(engine.shiftHue(KsPixelLCH(50, 50, 75)).H, 75.0f);
}
