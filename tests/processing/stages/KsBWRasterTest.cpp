/*
 * Runs the black and white stage inside a raster chain: a source of computed pixels, a noise stage
 * if wanted, and the raster under test. Expected tiles come from a separate engine fed with the
 * same rows and settings, so a difference points to the stage and not to the engine's arithmetic.
 * Other tests take settings through XMP packets, presets and parameters and check that filter and
 * toning values stay apart. Chains are built and rewired under the image's write lock, tiles are
 * computed under its read lock, and parameter edits arrive through posted events.
 */
#include "processing/stages/KsBWRaster.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsColorMapParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetParam.h"
#include "pixel/KsPixelLCH.h"
#include "processing/stages/KsBWFilter.h"
#include "processing/stages/KsNoiseRaster.h"
#include "raster/KsImageCore.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const char* const kNs = kXmpNsSv;

// Preset folders of the test's own, so that no installed preset counts.
struct PresetFolders
{
    // Deleted from disk after the destructor body has run, so the database no longer points at the
    // folders when they disappear.
    QTemporaryDir dir;
    PresetFolders()
    {
        KsPresetDatabase::setUserFolder(dir.filePath(QStringLiteral("user")));
        KsPresetDatabase::setBuiltinFolder(dir.filePath(QStringLiteral("builtin")));
    }
    ~PresetFolders()
    {
        // The earlier folders are not remembered; a null string is set instead. Two objects of
        // this kind must therefore not overlap, or the first to go would take the folders away
        // from the other.
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
    }
};

// Colourful pixels with a varying alpha, exact in floats; a source that
// keeps no tiles hands them over unrounded.
class ColourSource : public KsRaster
{
public:
    ColourSource(KsImageCore* image, KsReadLocker& lock, int width, int height) : KsRaster(image, lock)
    {
        setUncached(1);
        init(lock);
        setDimensions(width, height, lock);
    }

    // Computes a pixel from its position alone, so a test can work out an expected value without
    // running a raster. Pixel (22, 12) has r = 946 % 251 + 0.5 = 193.5, g = 458 % 241 = 217, b =
    // 370 % 233 = 137 and a = 128 + 34 = 162. The level plays no part: the same coordinates give
    // the same colour at level 0 and level 1.
    static KsPixel at(int x, int y)
    {
        return KsPixel(float((x * 37 + y * 11) % 251) + 0.5f, float((x * 5 + y * 29) % 241),
                       float((x * 13 + y * 7) % 233), float(128 + (x + y) % 100));
    }

    void calcRectContentsImpl(int32_t, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker&) override
    {
        calls.fetch_add(1);
        // The pixels are still filled after the abort is raised, so the source delivers a full
        // tile, and an untouched output shows that the stage looked at the flag before writing.
        if (abortWhileComputing)
            status.abort.store(true);
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                destination->pixelAt(y, x)[0] = at(rect.left + x, rect.top + y);
    }

    // Atomic because several threads compute tiles from one source at the same time.
    std::atomic<int> calls{0};
    bool abortWhileComputing = false;
};

// A noise stage whose output is one flat colour, so that a conversion of
// its output is told from one of its input.
class FlatNoise : public KsNoiseRaster
{
public:
    using KsNoiseRaster::KsNoiseRaster;
    void calcRectContentsImpl(int32_t, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                destination->pixelAt(y, x)[0] = KsPixel(10.0f, 200.0f, 30.0f, 256.0f);
    }
};

// Owns an image and its rasters, wired source, then noise if asked for, then bw. The folders are
// the first member and so are destroyed last, after the destructor body has released the rasters
// and the image.
struct Chain
{
    std::unique_ptr<PresetFolders> folders;
    KsRefPtr<KsImageCore> image;
    KsRefPtr<ColourSource> source;
    KsRefPtr<FlatNoise> noise;
    KsRefPtr<KsBWRaster> bw;

    explicit Chain(bool withNoise = false, int width = 300, int height = 200)
    {
        // The preset folders have to be in place before the raster is made, because its
        // constructor takes over presets named Neutral from the database.
        folders.reset(new PresetFolders);
        image = KsRefPtr<KsImageCore>(new KsImageCore);
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<ColourSource>(new ColourSource(image.get(), lock, width, height));
        bw = KsRefPtr<KsBWRaster>(new KsBWRaster(image.get(), lock));
        if (withNoise) {
            noise = KsRefPtr<FlatNoise>(new FlatNoise(image.get(), lock));
            noise->setSource(source.get(), lock);
            bw->setSource(noise.get(), lock);
        } else {
            bw->setSource(source.get(), lock);
        }
    }
    ~Chain()
    {
        // References are dropped from the output end back to the source, each before that of its
        // input. Queued events are delivered once while the image is still there and once more
        // after it is released, so that they are not left over for the next test.
        bw = KsRefPtr<KsBWRaster>();
        noise = KsRefPtr<FlatNoise>();
        source = KsRefPtr<ColourSource>();
        QCoreApplication::sendPostedEvents();
        image = KsRefPtr<KsImageCore>();
        QCoreApplication::sendPostedEvents();
    }

    KsBWRaster::Settings& settings() const { return *static_cast<KsBWRaster::Settings*>(bw->settings()); }

    // Computes a rectangle through the stage under test. It takes the read lock itself and makes a
    // new output at each call, which lets several threads call it side by side; a caller must not
    // hold the write lock meanwhile.
    KsRefPtr<KsChunkyData> tile(const KsRect& rect, KsCalcStatus& status, int32_t level = 0) const
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        // The stage keeps the source's alpha, which is 128 or more, so a pixel still at -1 was not
        // written.
        out->fill(KsPixel(-1.0f, -1.0f, -1.0f, -1.0f));
        bw->calcRectContents(level, rect, out, status, lock);
        return out;
    }

    // What an engine of its own makes of a raster's pixels of the rectangle.
    KsRefPtr<KsChunkyData> direct(KsRaster* input, const KsRect& rect, int32_t level = 0) const
    {
        KsReadLocker lock(image->lock());
        // Asks for the input as separate planes, the form convertRow reads. Planes 0 to 2 are the
        // colour channels; plane 3 is alpha, which bypasses the engine and goes to the output
        // unchanged.
        KsRectContents contents;
        contents.kind = KsRectContents::Planar;
        contents.level = level;
        contents.rect = rect;
        contents.edgeMode = 1;
        KsCalcStatus status;
        KsRefPtr<KsPlanarData> planes = input->calcPlanar(contents, status, lock);
        KsBWEngine engine;
        {
            // The mutex covers only the step that brings the settings into the engine. The engine
            // is local, so the rows are then computed without it.
            KsMutexLocker locker(settings().mutex());
            KsBWRaster::configureEngine(settings(), engine);
        }
        const int n = rect.width();
        const size_t count = static_cast<size_t>(n);
        std::vector<float> grey(count), s0(count), s1(count), s2(count), t[3];
        for (auto& row : t)
            row.resize(count);
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(n, rect.height());
        for (int y = 0; y < rect.height(); ++y) {
            engine.convertRow(planes->row(0, y), planes->row(1, y), planes->row(2, y), n, grey.data(), s0.data(),
                              s1.data(), s2.data());
            engine.toneRow(grey.data(), n, t[0].data(), t[1].data(), t[2].data());
            for (int x = 0; x < n; ++x)
                out->pixelAt(y, x)[0] = KsPixel(t[0][size_t(x)], t[1][size_t(x)], t[2][size_t(x)],
                                                planes->row(3, y)[x]);
        }
        return out;
    }

    template <class Param>
    Param* param(const char* name) const
    {
        // Finds parameters inside the toning group as well as at the top level. The result is null
        // when the parameter found is of another type, so the template argument has to match.
        return qobject_cast<Param*>(bw->paramSet(0)->findParam(QString::fromLatin1(name)));
    }
};

// Distinct values in every field of a settings record.
void setEveryField(KsBWRaster::Settings& s)
{
    // The values differ from defaults such as filter 100, lightness 0, split point 128 and width
    // 0.5, so a field lost on the way shows up. For a record that belongs to a raster, the caller
    // holds the mutex.
    s.baseFilter = 103;
    s.filterMap.record(2).setLightness(30.0f);
    s.filterMap.record(5).setEnabled(false);
    s.shadowColor = KsPixel(40.0f, 60.0f, 120.0f, 256.0f);
    s.highlightColor = KsPixel(220.0f, 180.0f, 90.0f, 256.0f);
    s.splitPoint = 100.0f;
    s.splitWidth = 0.25f;
}

QStringList mapTexts(const KsColorMap& map)
{
    QStringList texts;
    for (int i = 0; i < map.count(); ++i)
        texts << KsColorMap::recordText(map.at(i));
    return texts;
}

void expectEqualRecords(const KsBWRaster::Settings& a, const KsBWRaster::Settings& b)
{
    EXPECT_EQ(a.baseFilter, b.baseFilter);
    EXPECT_EQ(mapTexts(a.filterMap), mapTexts(b.filterMap));
    // Colour texts carry six significant digits and no alpha: two colours that round to the same
    // text count as equal, and alpha needs a check of its own.
    EXPECT_EQ(KsBWRaster::colorText(a.shadowColor), KsBWRaster::colorText(b.shadowColor));
    EXPECT_EQ(KsBWRaster::colorText(a.highlightColor), KsBWRaster::colorText(b.highlightColor));
    EXPECT_EQ(a.shadowColor.a, b.shadowColor.a);
    EXPECT_EQ(a.splitPoint, b.splitPoint);
    EXPECT_EQ(a.splitWidth, b.splitWidth);
}

// Compares floats exactly, since both sides are meant to run the same arithmetic. A failed ASSERT
// in a helper leaves only the helper, so the calling test goes on.
void expectEqualPixels(const KsChunkyData& a, const KsChunkyData& b, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const KsPixel p = a.pixelAt(y, x)[0], q = b.pixelAt(y, x)[0];
            ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a) << x << "," << y;
        }
}

// Names whose presence shows which group was written. For the colour map, its count stands for the
// whole map.
const char* const kFilterNames[] = {"BWBaseFilter", "BWCMap_Count"};
const char* const kToningNames[] = {"BWShadowColor", "BWHighlightColor", "BWToningSplitPoint", "BWToningSplitWidth"};

class RedTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return QByteArray(context) == "KsBWFilter" && QByteArray(source) == "Red" ? QStringLiteral("Rot")
                                                                                   : QString();
    }
};
// The packets need the XMP toolkit.
class KsBWRasterStage : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initXmpToolkit(); }
    static void TearDownTestSuite() { terminateXmpToolkit(); }
};
} // namespace

// The parameter set in its order, the base filter's items with their ids
// (named through the translator present when the raster is made), and the
// engine's kind and weights for known and unknown filter ids.
TEST_F(KsBWRasterStage, ParametersAndFilterTable)
{
    RedTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The item names are read further down, after the translator is gone again, so finding Rot
    // there shows that the texts were fixed when the parameter was built.
    Chain chain;
    QCoreApplication::removeTranslator(&translator);

    KsParamSet* set = chain.bw->paramSet(0);
    ASSERT_EQ(chain.bw->paramSetCount(), 1);
    ASSERT_EQ(set->count(), 4);
    auto* filterPreset = qobject_cast<KsPresetParam*>(set->param(0));
    ASSERT_TRUE(filterPreset);
    EXPECT_EQ(filterPreset->presetManager(), chain.bw->filterPresets());
    EXPECT_EQ(chain.bw->filterPresets()->presetType().kind(), QStringLiteral("BlackAndWhite"));
    EXPECT_EQ(chain.bw->filterPresets()->presetType().extension(), QStringLiteral("bw_preset"));
    EXPECT_EQ(set->param(1)->name(), QStringLiteral("BaseFilter"));
    EXPECT_EQ(set->param(2)->name(), QStringLiteral("FilterColorMap"));
    auto* group = qobject_cast<KsParamGroup*>(set->param(3));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), QStringLiteral("ToningGroup"));
    EXPECT_EQ(group->label(), QStringLiteral("Toning"));
    ASSERT_EQ(group->count(), 4);
    auto* toningPreset = qobject_cast<KsPresetParam*>(group->param(0));
    ASSERT_TRUE(toningPreset);
    EXPECT_EQ(toningPreset->presetManager()->presetType().kind(), QStringLiteral("Toning"));
    EXPECT_EQ(toningPreset->presetManager()->presetType().extension(), QStringLiteral("tone_preset"));
    EXPECT_EQ(group->param(1)->name(), QStringLiteral("ToningColorMap"));
    EXPECT_EQ(group->param(2)->name(), QStringLiteral("SplitPoint"));
    EXPECT_EQ(group->param(3)->name(), QStringLiteral("SplitWidth"));
    auto* splitPoint = chain.param<KsFloatParam>("SplitPoint");
    EXPECT_EQ(splitPoint->maxValue(), 256.0f);
    EXPECT_EQ(splitPoint->defaultValue(), 128.0f);
    EXPECT_EQ(chain.param<KsFloatParam>("SplitWidth")->defaultValue(), 0.5f);
    EXPECT_EQ(chain.param<KsColorMapParam>("ToningColorMap")->value()->count(), 2);

    auto* filter = chain.param<KsEnumParam>("BaseFilter");
    ASSERT_EQ(filter->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(filter->idAt(i), 100 + i);
    EXPECT_EQ(filter->itemText(0), QStringLiteral("Neutral"));
    EXPECT_EQ(filter->itemText(2), QStringLiteral("Rot"));
    // These indices are filter ids, not positions in the list: 100 means the item at position 0.
    EXPECT_EQ(filter->defaultIndex(), 100);
    EXPECT_EQ(filter->currentIndex(), 100);

    // Id 999 is unknown and has to give the values of id 100. Id 105 uses mode 1, in which the
    // weights go to the channels by size, so (1, 0, 0) picks the smallest one.
    const struct
    {
        int id;
        int mode;
        float w0, w1, w2;
    } cases[] = {{999, 0, 0.28804f, 0.711874f, 0.000086f},
                 {100, 0, 0.28804f, 0.711874f, 0.000086f},
                 {105, 1, 1.0f, 0.0f, 0.0f},
                 {103, 0, 1.5f, -0.25f, -0.25f}};
    for (const auto& c : cases) {
        KsBWRaster::Settings s;
        s.baseFilter = c.id;
        KsBWEngine engine;
        KsBWRaster::configureEngine(s, engine);
        EXPECT_EQ(engine.filterMode(), c.mode) << c.id;
        EXPECT_EQ(engine.filterWeights()[0], c.w0) << c.id;
        EXPECT_EQ(engine.filterWeights()[1], c.w1) << c.id;
        EXPECT_EQ(engine.filterWeights()[2], c.w2) << c.id;
    }
}

TEST_F(KsBWRasterStage, ColourTexts)
{
    const KsPixel kept(1.0f, 2.0f, 3.0f, 7.0f);
    // A text is taken if it holds three finite numbers whose sum is finite and above zero. -5 20 1
    // sums to 16 and passes, -10 5 2 sums to -3 and does not, and 3e38 fits a float but three of
    // them added up overflow. A taken colour gets alpha 256; a refused one leaves the target as it
    // was, with its alpha of 7.
    const struct
    {
        const char* text;
        bool taken;
        KsPixel color;
    } cases[] = {{"12.5 40 200", true, {12.5f, 40.0f, 200.0f, 256.0f}},
                 {"  3\t4   5 ", true, {3.0f, 4.0f, 5.0f, 256.0f}},
                 {"-5 20 1", true, {-5.0f, 20.0f, 1.0f, 256.0f}},
                 {"1.23457e+06 0 0", true, {1.23457e+06f, 0.0f, 0.0f, 256.0f}},
                 {"12.5 40", false, kept},
                 {"", false, kept},
                 {"a b c", false, kept},
                 {"12,5 40 200", false, kept},
                 {"nan 40 200", false, kept},
                 {"1 inf 2", false, kept},
                 {"0 0 0", false, kept},
                 {"-10 5 2", false, kept},
                 {"3e38 3e38 3e38", false, kept}};
    for (const auto& c : cases) {
        KsPixel color = kept;
        EXPECT_EQ(KsBWRaster::parseColorText(QString::fromLatin1(c.text), color), c.taken) << c.text;
        EXPECT_TRUE(color.r == c.color.r && color.g == c.color.g && color.b == c.color.b && color.a == c.color.a)
            << c.text;
    }
    // Six significant digits are written, so 1234567 is rounded and would read back as 1234570.
    EXPECT_EQ(KsBWRaster::colorText(KsPixel(0.1f, 1234567.0f, 3.0f, 256.0f)), QStringLiteral("0.1 1.23457e+06 3"));

    // Through a packet: an unusable colour leaves the field.
    KsXMP xmp;
    xmp.setString(kNs, "BWShadowColor", QStringLiteral("12.5 40 200"));
    xmp.setString(kNs, "BWHighlightColor", QStringLiteral("0 0 0"));
    KsBWRaster::Settings s;
    {
        KsMutexLocker locker(s.mutex());
        s.readXmp(kNs, xmp, 0, locker);
    }
    EXPECT_EQ(KsBWRaster::colorText(s.shadowColor), QStringLiteral("12.5 40 200"));
    EXPECT_EQ(s.shadowColor.a, 256.0f);
    EXPECT_EQ(KsBWRaster::colorText(s.highlightColor), QStringLiteral("128 128 128"));
}

// Writing and reading give the same texts under a locale whose decimal
// separator is a comma.
TEST_F(KsBWRasterStage, ColourTextsIgnoreTheLocale)
{
    // Kept as a std::string, because the text behind setlocale's pointer may be overwritten by the
    // next call.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Two spellings of the name are tried. If neither is installed, setlocale has changed nothing,
    // so the test can skip with no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    const QLocale qtBefore;
    // The C locale and Qt's default locale are separate settings, and a number conversion may
    // follow either, so both are switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    EXPECT_EQ(KsBWRaster::colorText(KsPixel(12.5f, 0.1f, 3.0f, 256.0f)), QStringLiteral("12.5 0.1 3"));
    KsPixel color;
    EXPECT_TRUE(KsBWRaster::parseColorText(QStringLiteral("12.5 40 200"), color));
    EXPECT_EQ(color.r, 12.5f);
    KsBWRaster::Settings written, read;
    setEveryField(written);
    KsXMP xmp;
    {
        KsMutexLocker locker(written.mutex());
        written.writeXmp(kNs, xmp, 0, KsSettingsGroup::BWFilter | KsSettingsGroup::BWToning, locker);
    }
    {
        KsMutexLocker locker(read.mutex());
        read.readXmp(kNs, xmp, 0, locker);
    }
    expectEqualRecords(written, read);

    // Reached even if a check above fails, since those are EXPECTs and do not return; an ASSERT
    // there would leave the German locale to later tests.
    QLocale::setDefault(qtBefore);
    std::setlocale(LC_NUMERIC, before.c_str());
}

// Each settings group writes and copies only its own properties; what the
// source lacks leaves the destination alone; write then read gives an
// equal record.
TEST_F(KsBWRasterStage, GroupsWriteCopyAndRead)
{
    KsBWRaster::Settings full;
    setEveryField(full);
    KsXMP all;
    {
        KsMutexLocker locker(full.mutex());
        full.writeXmp(kNs, all, 0, KsSettingsGroup::BWFilter | KsSettingsGroup::BWToning, locker);
    }
    KsBWRaster::Settings read;
    {
        KsMutexLocker locker(read.mutex());
        read.readXmp(kNs, all, 0, locker);
    }
    expectEqualRecords(full, read);

    // Bit 0x1000 selects the filter properties and 0x2000 the toning ones. With 0x1, which is
    // neither, no name from the two lists may appear.
    for (uint32_t mask : {0x1000u, 0x2000u, 0x1u}) {
        KsXMP written, copied;
        {
            KsMutexLocker locker(full.mutex());
            full.writeXmp(kNs, written, 0, KsSettingsGroups::fromBits(mask), locker);
        }
        KsBWRaster::copySettings(kNs, all, 0, KsSettingsGroups::fromBits(mask), kXmpNsSvLink, copied);
        for (const KsXMP* packet : {&written, &copied}) {
            // The copy goes into another namespace, so the lookup has to follow the packet; a copy
            // that kept the source's namespace would fail here.
            const char* ns = packet == &written ? kNs : kXmpNsSvLink;
            for (const char* name : kFilterNames)
                EXPECT_EQ(packet->hasProperty(ns, name), mask == 0x1000u) << mask << " " << name;
            for (const char* name : kToningNames)
                EXPECT_EQ(packet->hasProperty(ns, name), mask == 0x2000u) << mask << " " << name;
        }
    }

    // A whole copy reads back as the original.
    KsXMP copied;
    KsBWRaster::copySettings(kNs, all, -1, KsSettingsGroup::BWFilter | KsSettingsGroup::BWToning, kXmpNsSvLink, copied);
    KsBWRaster::Settings fromCopy;
    {
        KsMutexLocker locker(fromCopy.mutex());
        fromCopy.readXmp(kXmpNsSvLink, copied, 0, locker);
    }
    expectEqualRecords(full, fromCopy);

    // Only what the source has is copied.
    KsXMP partial, target;
    // The source holds a single toning value. Filter 104 and the colour 1 2 3 in the target have
    // to survive, the split point has to arrive, and no map may appear.
    partial.setFloat(kNs, "BWToningSplitPoint", 77.0);
    target.setInt(kNs, "BWBaseFilter", 104);
    target.setString(kNs, "BWShadowColor", QStringLiteral("1 2 3"));
    KsBWRaster::copySettings(kNs, partial, 0, KsSettingsGroup::BWFilter | KsSettingsGroup::BWToning, kNs, target);
    int id = 0;
    QString text;
    double point = 0.0;
    EXPECT_TRUE(target.getInt(kNs, "BWBaseFilter", id));
    EXPECT_EQ(id, 104);
    EXPECT_FALSE(target.hasProperty(kNs, "BWCMap_Count"));
    EXPECT_TRUE(target.getString(kNs, "BWShadowColor", text));
    EXPECT_EQ(text, QStringLiteral("1 2 3"));
    EXPECT_TRUE(target.getFloat(kNs, "BWToningSplitPoint", point));
    EXPECT_EQ(point, 77.0);

    // A number that is not finite counts as absent.
    KsXMP odd;
    // Text conversions commonly accept nan and inf as numbers, so refusing them takes a check of
    // its own; the fields then stay at 128 and 0.5.
    odd.setString(kNs, "BWToningSplitPoint", QStringLiteral("nan"));
    odd.setString(kNs, "BWToningSplitWidth", QStringLiteral("inf"));
    KsBWRaster::Settings kept;
    {
        KsMutexLocker locker(kept.mutex());
        kept.readXmp(kNs, odd, 0, locker);
    }
    EXPECT_EQ(kept.splitPoint, 128.0f);
    EXPECT_EQ(kept.splitWidth, 0.5f);
}

// The split point and width as the engine's level and softness, and the
// toning they give.
TEST_F(KsBWRasterStage, EngineSplitSettings)
{
    // The expected values fit v * v / 256 for the level (128 gives 64) and 4 * (1 - w) * (1 - w)
    // for the softness (0.5 gives 1). Softness runs against the setting: of the widths tried, 1
    // gives the hardest split and 0 the softest.
    EXPECT_EQ(KsBWRaster::splitLevel(128.0f), 64.0f);
    EXPECT_EQ(KsBWRaster::splitSoftness(0.5f), 1.0f);
    EXPECT_EQ(KsBWRaster::splitLevel(256.0f), 256.0f);
    EXPECT_EQ(KsBWRaster::splitSoftness(1.0f), 0.0f);
    EXPECT_EQ(KsBWRaster::splitSoftness(0.0f), 4.0f);

    KsBWRaster::Settings s;
    s.shadowColor = KsPixel(200.0f, 100.0f, 0.0f, 256.0f);
    s.highlightColor = KsPixel(0.0f, 100.0f, 200.0f, 256.0f);
    KsBWEngine engine;
    KsBWRaster::configureEngine(s, engine);
    EXPECT_EQ(engine.splitPoint(), 64.0f);
    EXPECT_EQ(engine.splitWidth(), 1.0f);
    float grey = 64.0f, r = 0, g = 0, b = 0;
    engine.toneRow(&grey, 1, &r, &g, &b);
    // Half of (2, 1, 0) and half of (0, 1, 2), times 64.
    EXPECT_NEAR(r, 64.0f, 1e-3f);
    EXPECT_NEAR(g, 64.0f, 1e-3f);
    EXPECT_NEAR(b, 64.0f, 1e-3f);

    // Softness 0 acts as 0.01: an almost hard switch at the level.
    s.splitWidth = 1.0f;
    KsBWRaster::configureEngine(s, engine);
    EXPECT_EQ(engine.splitWidth(), 0.0f);
    // One grey on each side of level 64. At 60 only the shadow colour counts, giving r = 120 and b
    // = 0; at 68 only the highlight does, giving r = 0 and b = 136.
    const float greys[2] = {60.0f, 68.0f};
    float rs[2], gs[2], bs[2];
    engine.toneRow(greys, 2, rs, gs, bs);
    EXPECT_NEAR(rs[0] / greys[0], 2.0f, 1e-3f);
    EXPECT_NEAR(bs[0] / greys[0], 0.0f, 1e-3f);
    EXPECT_NEAR(rs[1] / greys[1], 0.0f, 1e-3f);
    EXPECT_NEAR(bs[1] / greys[1], 2.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(gs[0]) && std::isfinite(gs[1]));
}

// A tile is the engine's conversion of the source's rows, alpha kept, at
// every level; the stage keeps no tiles, so each request converts again.
TEST_F(KsBWRasterStage, TileIsTheEngineOnTheSourceRows)
{
    Chain chain;
    {
        KsMutexLocker locker(chain.settings().mutex());
        setEveryField(chain.settings());
    }
    EXPECT_EQ(chain.bw->isUncached(), 1);
    for (int level : {0, 1}) {
        // A rectangle of 120 by 40 pixels away from the origin, so a mix-up of tile and image
        // coordinates would change the result.
        const KsRect rect(17, 9, 17 + 120, 9 + 40);
        KsCalcStatus status;
        KsRefPtr<KsChunkyData> got = chain.tile(rect, status, level);
        KsRefPtr<KsChunkyData> want = chain.direct(chain.source.get(), rect, level);
        EXPECT_EQ(status.quality, 3);
        expectEqualPixels(*got, *want, rect.width(), rect.height());
        // Both sides would also agree if both left the toning out; red differing from blue shows
        // that the settings took effect.
        EXPECT_NE(got->pixelAt(0, 0)->r, got->pixelAt(0, 0)->b);
        // Row 3, column 5 of the tile is image pixel (22, 12), whose alpha is 128 + 34 = 162.
        EXPECT_EQ(got->pixelAt(3, 5)->a, ColourSource::at(17 + 5, 9 + 3).a);
    }
    // Read after the loop, because direct runs the source too and would add to the count.
    const int calls = chain.source->calls.load();
    KsCalcStatus status;
    chain.tile(KsRect(0, 0, 64, 64), status);
    EXPECT_GT(chain.source->calls.load(), calls);
}

// Quality 1 below a noise stage converts that stage's input and says so;
// full quality converts the noise stage's output. The prefetch names the
// same raster.
TEST_F(KsBWRasterStage, LowestQualitySkipsNoiseReduction)
{
    Chain chain(true);
    const KsRect rect(0, 0, 64, 32);
    KsCalcStatus fast;
    fast.requiredQuality = 1;
    KsRefPtr<KsChunkyData> low = chain.tile(rect, fast);
    EXPECT_LE(fast.quality, 1);
    expectEqualPixels(*low, *chain.direct(chain.source.get(), rect), rect.width(), rect.height());

    KsCalcStatus full;
    KsRefPtr<KsChunkyData> high = chain.tile(rect, full);
    EXPECT_EQ(full.quality, 3);
    expectEqualPixels(*high, *chain.direct(chain.noise.get(), rect), rect.width(), rect.height());

    KsReadLocker lock(chain.image->lock());
    for (int quality : {1, 3}) {
        // Prefetch and computation have to choose the same input for a given quality, otherwise
        // the tiles fetched ahead would not be the ones the stage reads. Exactly one entry means
        // that a skipped noise stage is not requested as well.
        KsPrefetchList list;
        chain.bw->requestSourceTiles(0, rect, quality, list, lock);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].raster.get(), quality == 1 ? static_cast<KsRaster*>(chain.source.get())
                                                     : static_cast<KsRaster*>(chain.noise.get()));
    }
}

// Without a source, or when the request is aborted while the source
// computes, the output keeps what it held.
TEST_F(KsBWRasterStage, NothingWrittenWithoutSourceOrAfterAbort)
{
    Chain chain;
    chain.source->abortWhileComputing = true;
    const KsRect rect(0, 0, 32, 8);
    KsCalcStatus status;
    KsRefPtr<KsChunkyData> out = chain.tile(rect, status);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            ASSERT_EQ(out->pixelAt(y, x)->r, -1.0f);

    {
        // The braces end the write lock before tile asks for the read lock.
        KsWriteLocker lock(chain.image->lock());
        chain.bw->setSource(nullptr, lock);
    }
    // The first status still has abort set, which could by itself keep the stage from writing, so
    // the case without a source needs a new one.
    KsCalcStatus fresh;
    out = chain.tile(rect, fresh);
    EXPECT_EQ(out->pixelAt(3, 3)->g, -1.0f);
}

// An engine busy elsewhere makes the pool create another; an engine keeps
// its tables across tiles and toning changes and rebuilds them for a new
// filter. Tiles computed on several threads at once all come out right.
TEST_F(KsBWRasterStage, EnginesFromThePool)
{
    Chain chain;
    KsPool<KsBWEngine>& pool = chain.bw->enginePool();
    const KsRect rect(0, 0, 64, 64);
    KsCalcStatus status;
    chain.tile(rect, status);
    EXPECT_EQ(pool.createdCount(), 1);
    // Taking the only free engine leaves the pool empty, which forces the next tile to make a
    // second.
    KsBWEngine* busy = pool.take();
    chain.tile(rect, status);
    EXPECT_EQ(pool.createdCount(), 2);
    pool.give(busy);
    EXPECT_EQ(pool.freeCount(), 2);

    // The last engine given back is the next one taken.
    chain.tile(rect, status);
    chain.tile(rect, status);
    // Tiles run one at a time here, so this is the engine the last tile used. It goes back before
    // the next tile, so that the same engine is used again and its count can be compared with
    // built.
    KsBWEngine* engine = pool.take();
    const int built = engine->rebuildCount();
    pool.give(engine);
    KsXMP toning;
    toning.setString(kNs, "BWShadowColor", QStringLiteral("10 50 90"));
    chain.bw->applyToningPreset(toning, 0);
    chain.tile(rect, status);
    engine = pool.take();
    EXPECT_EQ(engine->rebuildCount(), built);
    pool.give(engine);
    chain.param<KsEnumParam>("BaseFilter")->setCurrentIndex(104, nullptr);
    // The parameter's change reaches the settings through posted events, so they are delivered
    // before the record is read.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(chain.settings().baseFilter, 104);
    chain.tile(rect, status);
    engine = pool.take();
    EXPECT_EQ(engine->rebuildCount(), built + 1);
    pool.give(engine);

    const KsRect rects[4] = {{0, 0, 100, 50}, {100, 0, 200, 50}, {0, 50, 100, 100}, {100, 50, 200, 100}};
    KsRefPtr<KsChunkyData> want[4];
    for (int i = 0; i < 4; ++i)
        want[i] = chain.direct(chain.source.get(), rects[i]);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Each thread starts at a different rectangle and goes round the four of them five times. t is
    // captured by value because the loop changes it; the rest is captured by reference, which
    // holds because the threads are joined before those objects go.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const KsRect& r = rects[(t + round) % 4];
                KsCalcStatus s;
                KsRefPtr<KsChunkyData> got = chain.tile(r, s);
                const KsChunkyData& w = *want[(t + round) % 4];
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < r.width(); ++x)
                        if (got->pixelAt(y, x)->r != w.pixelAt(y, x)->r || got->pixelAt(y, x)->b != w.pixelAt(y, x)->b)
                            wrong.fetch_add(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Two engines exist already and four threads run, each computing one tile at a time, so six is
    // the limit. Once the threads have ended, as many engines must be free as were made.
    EXPECT_LE(pool.createdCount(), 2 + 4);
    EXPECT_EQ(pool.freeCount(), pool.createdCount());
}

// Each preset family moves only its own half of the settings.
TEST_F(KsBWRasterStage, PresetsMoveTheirOwnHalf)
{
    Chain chain;
    KsBWRaster::Settings other;
    setEveryField(other);
    KsXMP packet;
    {
        KsMutexLocker locker(other.mutex());
        other.writeXmp(kNs, packet, 0, KsSettingsGroup::BWFilter | KsSettingsGroup::BWToning, locker);
    }

    // The packet holds both halves, so the filter staying at 100 shows that applyToningPreset
    // picks out its own part.
    chain.bw->applyToningPreset(packet, 0);
    KsBWRaster::Settings& s = chain.settings();
    EXPECT_EQ(s.baseFilter, 100);
    EXPECT_EQ(s.filterMap.at(2).lightness(), 0.0f);
    EXPECT_EQ(KsBWRaster::colorText(s.shadowColor), QStringLiteral("40 60 120"));
    EXPECT_EQ(KsBWRaster::colorText(s.highlightColor), QStringLiteral("220 180 90"));
    EXPECT_EQ(s.splitPoint, 100.0f);
    EXPECT_EQ(chain.param<KsFloatParam>("SplitPoint")->value(), 100.0f);

    // A filter preset whose packet carries other toning values too.
    packet.setString(kNs, "BWShadowColor", QStringLiteral("1 2 3"));
    packet.setFloat(kNs, "BWToningSplitPoint", 7.0);
    chain.bw->applyFilterPreset(packet, 0);
    EXPECT_EQ(KsBWRaster::colorText(s.shadowColor), QStringLiteral("40 60 120"));
    EXPECT_EQ(s.splitPoint, 100.0f);
    EXPECT_EQ(s.baseFilter, 103);
    EXPECT_EQ(s.filterMap.at(2).lightness(), 30.0f);
    EXPECT_EQ(chain.param<KsEnumParam>("BaseFilter")->currentIndex(), 103);
    // The parameter has to show the map the settings hold, so ids are compared here, not contents.
    EXPECT_EQ(chain.param<KsColorMapParam>("FilterColorMap")->value()->id(), s.filterMap.id());

    KsXMP filterOnly, toningOnly;
    chain.bw->serializeFilterPreset(filterOnly, 0);
    chain.bw->serializeToningPreset(toningOnly, 0);
    for (const char* name : kFilterNames) {
        EXPECT_TRUE(filterOnly.hasProperty(kNs, name)) << name;
        EXPECT_FALSE(toningOnly.hasProperty(kNs, name)) << name;
    }
    for (const char* name : kToningNames) {
        EXPECT_FALSE(filterOnly.hasProperty(kNs, name)) << name;
        EXPECT_TRUE(toningOnly.hasProperty(kNs, name)) << name;
    }
}

// A new raster takes the "Neutral" presets that the preset database holds.
TEST_F(KsBWRasterStage, NeutralPresetsAtConstruction)
{
    // No Chain is used, because the preset files have to be on disk and loaded before the raster
    // is made. The order is fixed: folders, files, reload, raster.
    PresetFolders folders;
    QDir().mkpath(folders.dir.filePath(QStringLiteral("builtin")));
    const struct
    {
        const char* kind;
        const char* extension;
    } files[] = {{"Toning", "tone_preset"}, {"BlackAndWhite", "bw_preset"}};
    for (const auto& f : files) {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(QStringLiteral("Neutral"));
        preset->setKind(QString::fromLatin1(f.kind));
        // Both files carry all three values, though a preset family applies only its own half. The
        // split point is in neither file and so stays at 128 below.
        preset->xmp().setInt(kNs, "BWBaseFilter", 105);
        preset->xmp().setString(kNs, "BWShadowColor", QStringLiteral("30 40 50"));
        preset->xmp().setFloat(kNs, "BWToningSplitWidth", 0.75);
        KsPresetDatabase::writePresetFile(
            *preset, folders.dir.filePath(QStringLiteral("builtin/Neutral.") + QString::fromLatin1(f.extension)));
    }
    KsPresetDatabase::instance().reload();

    KsRefPtr<KsImageCore> image(new KsImageCore);
    {
        KsWriteLocker lock(image->lock());
        // Declared after the lock, so this reference is dropped while the write lock is still
        // held.
        KsRefPtr<KsBWRaster> bw(new KsBWRaster(image.get(), lock));
        // The default record has to take the presets' values as well, or going back to the
        // defaults would lose them.
        for (KsRaster::SettingsBase* record : {bw->settings(), bw->defaultSettings()}) {
            const auto& s = *static_cast<KsBWRaster::Settings*>(record);
            EXPECT_EQ(s.baseFilter, 105);
            EXPECT_EQ(KsBWRaster::colorText(s.shadowColor), QStringLiteral("30 40 50"));
            EXPECT_EQ(s.splitWidth, 0.75f);
            EXPECT_EQ(s.splitPoint, 128.0f);
        }
        EXPECT_EQ(qobject_cast<KsEnumParam*>(bw->paramSet(0)->findParam(QStringLiteral("BaseFilter")))->defaultIndex(),
                  105);
        // With false as the second argument the record leaves the presets out and keeps the plain
        // default of 100.
        KsBWRaster::Settings plain(bw.get(), false);
        EXPECT_EQ(plain.baseFilter, 100);
    }
    QCoreApplication::sendPostedEvents();
}

// A toning colour goes to its record as hue and chroma and comes back, at
// lightness 50, with the same hue and chroma; a record edited by the user
// becomes the colour.
TEST_F(KsBWRasterStage, ToningColoursThroughTheirRecords)
{
    Chain chain;
    const KsPixel shadow(12.5f, 40.0f, 200.0f, 256.0f);
    const KsPixel highlight = KsPixelLCH(70.0f, 25.0f, 80.0f).toPixel();
    {
        KsBWRaster::Settings s;
        s.shadowColor = shadow;
        s.highlightColor = highlight;
        KsWriteLocker lock(chain.image->lock());
        chain.bw->setSettings(s, -1, lock);
    }
    // Record 0 belongs to the shadow and record 1 to the highlight. The hue is stored as hue shift
    // and the chroma as saturation; the lightness is not kept, so the highlight made at 70 comes
    // back at 50.
    auto* map = chain.param<KsColorMapParam>("ToningColorMap");
    const KsPixelLCH a = shadow.toLCH(), b = highlight.toLCH();
    EXPECT_NEAR(map->value()->at(0).hueShift(), a.H, 1e-3);
    EXPECT_NEAR(map->value()->at(0).saturation(), a.C, 1e-3);
    EXPECT_NEAR(map->value()->at(1).hueShift(), b.H, 1e-3);
    EXPECT_TRUE(map->value()->at(0).isEnabled());

    // The record as the user's control sends it back.
    KsColorMapRecord edited = map->value()->at(1);
    // The edit is made on a copy, and setValueRecord puts it in place; the settings follow once
    // the posted events are delivered.
    edited.setOwner(nullptr);
    edited.setChroma(b.C);
    map->setValueRecord(1, edited, nullptr);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Both colours are checked although only record 1 was edited: the shadow has to keep its hue
    // and chroma as well.
    for (const auto& c : {std::make_pair(chain.settings().shadowColor, a),
                          std::make_pair(chain.settings().highlightColor, b)}) {
        const KsPixelLCH back = c.first.toLCH();
        EXPECT_NEAR(back.L, 50.0f, 1e-2);
        EXPECT_NEAR(back.H, c.second.H, 1e-3);
        EXPECT_NEAR(back.C, c.second.C, 1e-3);
        EXPECT_EQ(c.first.a, 256.0f);
    }
}
