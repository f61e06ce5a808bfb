/*
 * Checks the colour map: its seven-key defaults, the text form of a record, and storage through
 * XMP metadata and tagged streams. Much rests on the map's id, which an edit to a record can renew
 * through the record's link to its owner, and which assign uses to decide whether there is
 * anything to copy. The round trips write one edited map, read it into a second map and compare
 * record texts. A scoped locale switch repeats the XMP trip with a decimal comma in force.
 */
#include "processing/profiles/KsColorMap.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/profiles/KsColorMapConfig.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace {

// The program's namespace, with the toolkit started.
class XmpNamespace
{
public:
    operator const char*() const
    {
        initXmpToolkit();
        return kXmpNsSv;
    }
};
const XmpNamespace kNs;

KsColorMapRecord sampleRecord()
{
    KsColorMapRecord r(KsPixelLCH(50.0f, 50.0f, 28.5f));
    r.setAffinity(0.0f);
    r.setHue(10.0f);
    r.setLightness(0.0f);
    r.setChroma(-5.0f);
    return r;
}

// The texts cover the key colour, the enabled flag and the four adjustments, but not the widths.
// Owners are checked only for b, so pass the copy second: a record still pointing at the source
// map would renew the wrong id.
void expectSameRecords(const KsColorMap& a, const KsColorMap& b)
{
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) {
        EXPECT_EQ(KsColorMap::recordText(a.at(i)), KsColorMap::recordText(b.at(i))) << i;
        EXPECT_EQ(b.at(i).owner(), &b);
    }
}

// Records 1 to 6 each have a different field edited, so a reader that drops or swaps a field is
// caught. Record 0 keeps its defaults, which the assign test relies on.
KsColorMap editedMap()
{
    KsColorMap map;
    map.setDefaultColors();
    map.record(1).setEnabled(false);
    map.record(2).setAffinity(12.25f);
    map.record(3).setHue(-7.5f);
    map.record(4).setLightness(3.0f);
    map.record(5).setChroma(-21.0f);
    map.record(6).setKeyColor(KsPixelLCH(61.5f, 33.0f, 301.75f));
    return map;
}

// Sets LC_NUMERIC and Qt's default locale for the life of the scope.
class CommaLocale
{
public:
    // The old locale name is copied into a string before the switch, because a later setlocale
    // call may overwrite the buffer it returned. If the German locale is missing, setlocale
    // returns null and changes nothing, and ok() reports false.
    CommaLocale()
        : m_old(std::setlocale(LC_NUMERIC, nullptr))
        , m_oldQt(QLocale())
    {
        m_ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        if (m_ok)
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, m_old.c_str());
        QLocale::setDefault(m_oldQt);
    }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    QLocale m_oldQt;
    bool m_ok = false;
};

} // namespace

TEST(KsColorMapTest, RecordDefaultsAndText)
{
    const KsColorMapRecord r;
    EXPECT_EQ(r.keyColor(), KsPixelLCH(50.0f, 0.0f, 0.0f));
    EXPECT_TRUE(r.isEnabled());
    EXPECT_EQ(r.lowerWidth(), 45.0f);
    EXPECT_EQ(r.upperWidth(), 45.0f);
    EXPECT_NEAR(r.lowerWidthRecip(), 1.0f / 45.0f, 1e-8f);
    EXPECT_EQ(r.owner(), nullptr);

    // The fields are lightness, chroma and hue of the key, the enabled flag, then affinity, hue
    // shift, lightness and chroma.
    EXPECT_EQ(KsColorMap::recordText(sampleRecord()), QStringLiteral("50 50 28.5 1 0 10 0 -5"));
    KsColorMapRecord back;
    ASSERT_TRUE(KsColorMap::parseRecordText(QStringLiteral("50 50 28.5 1 0 10 0 -5"), back));
    EXPECT_EQ(KsColorMap::recordText(back), KsColorMap::recordText(sampleRecord()));
}

TEST(KsColorMapTest, MalformedRecordTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        bool enabled;
    };
    const Case cases[] = {
        {"50 50 28.5 1 0 10 0 -5", true, true},
        {"  50\t50 28.5 2 0 10 0 -5 extra", true, false}, // only 1 enables
        {"50 50 28.5 1 0 10 0", false, false},            // seven fields
        {"50 50 28,5 1 0 10 0 -5", false, false},         // comma decimal
        {"50 50 nan 1 0 10 0 -5", false, false},          // not finite
        {"50 50 28.5 1 inf 10 0 -5", false, false},
        {"50 50 28.5 x 0 10 0 -5", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        KsColorMapRecord r;
        EXPECT_EQ(KsColorMap::parseRecordText(QString::fromLatin1(c.text), r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.isEnabled(), c.enabled) << c.text;
        }
    }
}

TEST(KsColorMapTest, SettersRenewTheOwnersId)
{
    KsColorMap map;
    map.setDefaultColors();
    ASSERT_EQ(map.count(), 7);
    // Storing an unchanged value still renews the id for the key colour and the four adjustments.
    // setEnabled renews it only on a change, so it flips the flag here and appears below with the
    // same value. For widths the second argument decides.
    const std::function<void(KsColorMapRecord&)> renewing[] = {
        [](KsColorMapRecord& r) { r.setKeyColor(r.keyColor()); },
        [](KsColorMapRecord& r) { r.setAffinity(r.affinity()); },
        [](KsColorMapRecord& r) { r.setHue(r.hueShift()); },
        [](KsColorMapRecord& r) { r.setLightness(r.lightness()); },
        [](KsColorMapRecord& r) { r.setChroma(r.saturation()); },
        [](KsColorMapRecord& r) { r.setEnabled(!r.isEnabled()); },
        [](KsColorMapRecord& r) { r.setLowerWidth(10.0f, true); },
        [](KsColorMapRecord& r) { r.setUpperWidth(10.0f, true); },
        [](KsColorMapRecord& r) { r.assignValues(r); },
    };
    for (const auto& edit : renewing) {
        const KsGUID before = map.id();
        edit(map.record(2));
        EXPECT_FALSE(map.id() == before);
    }
    const std::function<void(KsColorMapRecord&)> keeping[] = {
        [](KsColorMapRecord& r) { r.setEnabled(r.isEnabled()); },
        [](KsColorMapRecord& r) { r.setLowerWidth(20.0f, false); },
        [](KsColorMapRecord& r) { r.setUpperWidth(20.0f, false); },
    };
    for (const auto& edit : keeping) {
        const KsGUID before = map.id();
        edit(map.record(2));
        EXPECT_TRUE(map.id() == before);
    }
    // r = r0 (2 - w r0) with the processor's estimate r0.
    EXPECT_NEAR(map.at(2).upperWidthRecip(), 0.05f, 1e-8f);
}

TEST(KsColorMapTest, AssignCopiesContentAndId)
{
    KsColorMap a = editedMap();
    KsColorMap b;
    const KsGUID own = b.id();
    b.assign(b);
    EXPECT_TRUE(b.id() == own);
    b.assign(a);
    EXPECT_TRUE(b.id() == a.id());
    expectSameRecords(a, b);

    // Same id: nothing happens even when the content was changed behind
    // the id's back (the widths do not renew it).
    b.record(0).setLowerWidth(3.0f, false);
    b.assign(a);
    EXPECT_EQ(b.at(0).lowerWidth(), 3.0f);

    // This setter renews b's id, so the next assign copies again and brings back the 0 that
    // editedMap leaves in record 0.
    b.record(0).setLightness(9.0f);
    EXPECT_FALSE(b.id() == a.id());
    b.assign(a);
    EXPECT_EQ(b.at(0).lightness(), 0.0f);

    const KsColorMap c(a);
    EXPECT_TRUE(c.id() == a.id());
    expectSameRecords(a, c);
    // Clearing renews a's id, so the copy c, which carries the old one, is no longer taken for
    // equal.
    a.clear();
    EXPECT_EQ(a.count(), 0);
    EXPECT_FALSE(a.id() == c.id());
}

TEST(KsColorMapTest, DefaultsAndEnhancementConfig)
{
    KsColorMap map;
    map.setEnhancementDefaults();
    const float hues[7] = {28, 56, 85, 125, 185, 265, 325};
    ASSERT_EQ(map.count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(map.at(i).keyColor(), KsPixelLCH(50.0f, 50.0f, hues[i]));
        EXPECT_EQ(map.at(i).owner(), &map);
    }
    map.setDefaultColors();
    EXPECT_EQ(map.count(), 7);
    // Both default sets have seven keys, so the count shows that the old records were replaced,
    // and hue 259 instead of 265 tells the sets apart.
    EXPECT_EQ(map.at(5).keyColor().H, 259.0f);

    map.setEnhancementDefaults();
    KsColorMapConfig config;
    map.enhancementConfig(config);
    const bool flags[9] = {true, false, true, true, true, true, false, true, false};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(config.flags[i], flags[i]) << i;
    EXPECT_EQ(config.count, 7);
    ASSERT_EQ(config.hueMin.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // The hue limits are the neighbouring keys, taken round the circle. Key 0 at 28 gets the
        // range 325 to 56 and key 6 at 325 gets 265 to 28, so a minimum can exceed its maximum.
        // Adding 6 modulo 7 steps back one key without going negative.
        EXPECT_EQ(config.hueMax[i], hues[(i + 1) % 7]);
        EXPECT_EQ(config.hueMin[i], hues[(i + 6) % 7]);
        EXPECT_EQ(config.hueShiftMin[i], -90.0f);
        EXPECT_EQ(config.chromaMax[i], 50.0f);
        EXPECT_EQ(config.saturationMin[i], -50.0f);
        EXPECT_EQ(config.lightnessMax[i], 30.0f);
    }
    const KsColorMapConfig plain;
    EXPECT_FALSE(plain.flags[KsColorMapConfig::ShowReferenceChroma]);
    EXPECT_TRUE(plain.flags[KsColorMapConfig::ShowLightness]);
    EXPECT_TRUE(plain.hueMin.isEmpty());
}

TEST(KsColorMapTest, XmpRoundTripAndMissingCount)
{
    const KsColorMap source = editedMap();
    KsXMP xmp;
    source.writeXmp(kNs, QStringLiteral("ColorCMap"), xmp);
    QString text;
    ASSERT_TRUE(xmp.getString(kNs, "ColorCMap_3", text));
    EXPECT_EQ(text, QStringLiteral("50 50 118 1 0 -7.5 0 0"));

    KsColorMap read;
    read.readXmp(kNs, QStringLiteral("ColorCMap"), xmp);
    expectSameRecords(source, read);
    // Reading does not take over the source's id, although the records are equal.
    EXPECT_FALSE(read.id() == source.id());

    // No count: the map stays as it is, id included.
    const KsGUID id = read.id();
    read.readXmp(kNs, QStringLiteral("OtherMap"), xmp);
    EXPECT_TRUE(read.id() == id);
    EXPECT_EQ(read.count(), 7);

    // A count of 0 empties it; records beyond the count are not read.
    xmp.setInt(kNs, "ColorCMap_Count", 0);
    read.readXmp(kNs, QStringLiteral("ColorCMap"), xmp);
    EXPECT_EQ(read.count(), 0);
    EXPECT_FALSE(read.id() == id);
}

TEST(KsColorMapTest, HostileXmpCounts)
{
    KsXMP xmp;
    xmp.setString(kNs, "M_0", QStringLiteral("50 50 10 1 0 0 0 0"));
    xmp.setString(kNs, "M_1", QStringLiteral("50 50 20"));
    xmp.setString(kNs, "M_3", QStringLiteral("50 50 40 0 0 0 0 0"));
    // Valid texts up to index 79 let the huge count fill the map to the cap, less the bad entries
    // 1 and 2. This holds while kMaxXmpCount is at most 80; a larger cap needs more texts here.
    for (int i = 4; i < 80; ++i)
        xmp.setString(kNs, ("M_" + std::to_string(i)).c_str(), QStringLiteral("1 2 3 1 0 0 0 0"));
    struct Case
    {
        // For a count of 4, record 1 is too short and 2 is absent, which leaves records 0 and 3.
        // Record 3 is disabled but still counts.
        int count;
        int expected;
    };
    // Missing and short texts are passed over; huge counts stop at the cap.
    const Case cases[] = {{4, 2}, {-5, 0}, {2000000000, KsColorMap::kMaxXmpCount - 2}};
    for (const Case& c : cases) {
        xmp.setInt(kNs, "M_Count", c.count);
        KsColorMap map;
        // Starting with seven records shows that a negative count empties the map instead of
        // leaving it alone.
        map.setDefaultColors();
        map.readXmp(kNs, QStringLiteral("M"), xmp);
        EXPECT_EQ(map.count(), c.expected) << c.count;
    }
}

TEST(KsColorMapTest, CommaDecimalLocaleReadsAndWritesTheSameText)
{
    const KsColorMap source = editedMap();
    KsXMP plain;
    source.writeXmp(kNs, QStringLiteral("ColorCMap"), plain);
    // The reference packet has to be made before the locale changes.
    const QByteArray plainPacket = plain.serialize(false);

    CommaLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    // Without this check the test could pass while numbers were still being formatted with a
    // point.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%.1f", 28.5);
    ASSERT_STREQ(buffer, "28,5"); // the locale is really in force

    KsXMP xmp;
    source.writeXmp(kNs, QStringLiteral("ColorCMap"), xmp);
    EXPECT_EQ(xmp.serialize(false), plainPacket);
    KsColorMap read;
    read.readXmp(kNs, QStringLiteral("ColorCMap"), plain);
    expectSameRecords(source, read);
}

TEST(KsColorMapTest, TaggedRoundTripAndWrongType)
{
    const KsColorMap source = editedMap();
    KsMemoryStream out;
    source.writeTagged(out);
    KsMemoryStream in(out.data(), out.size());
    KsColorMap read;
    read.readTagged(in);
    expectSameRecords(source, read);
    EXPECT_FALSE(read.at(1).isEnabled());

    KsMemoryStream other;
    {
        // The inner block ends the writer's life before the stream's bytes are handed to the
        // reader. The stream holds another type than the one a map is read from, and that must
        // throw, not give an empty map.
        KsTaggedWriter writer(other, 10035, 1);
        writer.putFloat32(4, 1.0f);
    }
    KsMemoryStream wrong(other.data(), other.size());
    EXPECT_THROW(read.readTagged(wrong), KsEx);
}
