#include "LayerTestRasters.h"
#include "RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsBufferOps.h"
#include "raster/KsLayer.h"
#include "raster/KsRasterRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// A layer over a LayerTestBase raster. Every reference to a raster is
// dropped after the write hold ends: a raster's destructor takes the
// image's lock for writing.
struct LayerFixture
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsLayer> layer;
    KsRefPtr<LayerTestStage> base;
    std::vector<KsRaster*> deactivated;
    std::vector<const KsWriteLocker*> deactivationLocks;

    LayerFixture()
    {
        ksRegisterRaster<LayerTestBase>();
        ksRegisterRaster<LayerTestCrop>();
        ksRegisterRaster<LayerTestCurve>();
        ksRegisterRaster<LayerTestSharpen>();
        KsWriteLocker w(image->lock());
        layer = new KsLayer(image.get(), w);
        base = new LayerTestBase(image.get(), w);
        layer->setBaseRaster(base.get(), w);
        QObject::connect(layer.get(), &KsLayer::rasterDeactivating,
                         [this](KsLayer* l, KsRaster* r, KsWriteLocker& lock) {
                             EXPECT_EQ(l, layer.get());
                             // Emitted after the raster has left the stack.
                             EXPECT_EQ(r->layer(), nullptr);
                             deactivated.push_back(r);
                             deactivationLocks.push_back(&lock);
                         });
    }
    ~LayerFixture()
    {
        layer.reset();
        base.reset();
        processEvents();
    }

    void activate(const char* name, int instance, KsRaster* after = nullptr)
    {
        KsWriteLocker w(image->lock());
        layer->activateRaster(name, instance, after, w);
    }
    void deactivate(const char* name, int instance)
    {
        KsWriteLocker w(image->lock());
        layer->deactivateRaster(name, instance, w);
    }
    LayerTestStage* find(const char* name) const
    {
        return static_cast<LayerTestStage*>(layer->findRaster(name));
    }

    // The class names of the stack, base first.
    std::vector<std::string> stack() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < layer->rasterCount(); ++i)
            names.push_back(layer->rasterAt(i)->className().toStdString());
        return names;
    }

    // Each raster's source is the one below it, the layer's the top one,
    // and every raster of the stack belongs to the layer.
    void expectLinked() const
    {
        for (int i = 0; i < layer->rasterCount(); ++i) {
            KsRaster* r = layer->rasterAt(i);
            EXPECT_EQ(r->source(), i == 0 ? nullptr : layer->rasterAt(i - 1)) << i;
            EXPECT_EQ(r->layer(), layer.get()) << i;
            EXPECT_TRUE(r->isActive()) << i;
        }
        EXPECT_EQ(layer->source(), layer->topRaster());
    }
};

using Names = std::vector<std::string>;

// The stage after the base in the stack, when put there with after null,
// goes before the rest: [B, X] + crop gives B, crop, X.
TEST(KsLayerTest, ActivatingAfterNullPutsTheStageOnTheBase)
{
    LayerFixture f;
    f.activate("LayerTestCurve", 0);
    const int created = LayerTestStage::s_created;
    f.activate("LayerTestCrop", 2);
    EXPECT_EQ(LayerTestStage::s_created, created + 1);
    EXPECT_EQ(f.stack(), (Names{"LayerTestBase", "LayerTestCrop", "LayerTestCurve"}));
    f.expectLinked();
    LayerTestStage* crop = f.find("LayerTestCrop");
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->source(), f.base.get());
    EXPECT_EQ(f.find("LayerTestCurve")->source(), crop);
    EXPECT_EQ(f.layer->source(), f.find("LayerTestCurve"));
    EXPECT_EQ(f.layer->baseRaster(), f.base.get());
    EXPECT_EQ(f.layer->topRaster(), f.find("LayerTestCurve"));

    // Only the asked instance is on, announced once, then the whole
    // raster takes its parameters.
    EXPECT_FALSE(crop->instanceEnabled(0));
    EXPECT_FALSE(crop->instanceEnabled(1));
    EXPECT_TRUE(crop->instanceEnabled(2));
    EXPECT_EQ(crop->changedSets, std::vector<KsParamSet*>{crop->paramSet(2)});
    EXPECT_EQ(crop->wholeChanges, 1);
    KsReadLocker r(f.image->lock());
    EXPECT_TRUE(f.layer->isRasterEnabled("LayerTestCrop", 2, r));
    EXPECT_FALSE(f.layer->isRasterEnabled("LayerTestCrop", 1, r));
    EXPECT_FALSE(f.layer->isRasterEnabled("LayerTestCrop", 7, r));
    EXPECT_FALSE(f.layer->isRasterEnabled("LayerTestSharpen", 0, r));
}

// A given `after` places the stage behind it; an `after` outside the stack
// falls back to the base raster, also for a stage taken from the inactive
// list, which must survive the move.
TEST(KsLayerTest, ActivatingAfterAGivenRaster)
{
    LayerFixture f;
    f.activate("LayerTestCurve", 0);
    f.activate("LayerTestCrop", 0, f.find("LayerTestCurve"));
    EXPECT_EQ(f.stack(), (Names{"LayerTestBase", "LayerTestCurve", "LayerTestCrop"}));
    f.expectLinked();

    KsRefPtr<LayerTestStage> stranger;
    {
        KsWriteLocker w(f.image->lock());
        stranger = new LayerTestSharpen(f.image.get(), w);
    }
    f.activate("LayerTestSharpen", 0, stranger.get());
    EXPECT_EQ(f.stack(), (Names{"LayerTestBase", "LayerTestSharpen", "LayerTestCurve", "LayerTestCrop"}));
    f.expectLinked();
    EXPECT_NE(f.find("LayerTestSharpen"), stranger.get());

    f.deactivate("LayerTestCrop", 0);
    ASSERT_EQ(f.layer->inactiveRasterCount(), 1);
    const int created = LayerTestStage::s_created;
    f.activate("LayerTestCrop", 1, stranger.get());
    EXPECT_EQ(LayerTestStage::s_created, created);
    EXPECT_EQ(f.layer->inactiveRasterCount(), 0);
    EXPECT_EQ(f.stack(), (Names{"LayerTestBase", "LayerTestCrop", "LayerTestSharpen", "LayerTestCurve"}));
    f.expectLinked();
    LayerTestStage* crop = f.find("LayerTestCrop");
    EXPECT_TRUE(crop->instanceEnabled(1));
    EXPECT_FALSE(crop->instanceEnabled(0));
    {
        // Reading the raster after the move shows it was kept alive.
        KsReadLocker r(f.image->lock());
        EXPECT_TRUE(f.layer->isRasterEnabled("LayerTestCrop", 1, r));
    }
    f.layer.reset();
    stranger.reset();
    processEvents();
}

// A second instance of an active stage only switches that instance on.
TEST(KsLayerTest, ActivatingAnotherInstanceOfAnActiveStage)
{
    LayerFixture f;
    f.activate("LayerTestCrop", 0);
    LayerTestStage* crop = f.find("LayerTestCrop");
    crop->changedSets.clear();
    crop->wholeChanges = 0;
    const int created = LayerTestStage::s_created;
    f.activate("LayerTestCrop", 1);
    EXPECT_EQ(LayerTestStage::s_created, created);
    EXPECT_EQ(f.layer->rasterCount(), 2);
    EXPECT_TRUE(crop->instanceEnabled(0));
    EXPECT_TRUE(crop->instanceEnabled(1));
    EXPECT_EQ(crop->changedSets, std::vector<KsParamSet*>{crop->paramSet(1)});
    EXPECT_EQ(crop->wholeChanges, 1);

    // An instance already on is not announced again; the raster still
    // takes its parameters.
    f.activate("LayerTestCrop", 1);
    EXPECT_EQ(crop->changedSets.size(), 1u);
    EXPECT_EQ(crop->wholeChanges, 2);
}

// The stage leaves the stack only when its last instance goes off; then
// it moves to the inactive list, the signal comes once with the caller's
// hold, and activating it again reuses it without the factory.
TEST(KsLayerTest, DeactivatingTheLastInstanceMovesTheStageAside)
{
    LayerFixture f;
    f.activate("LayerTestCrop", 0);
    f.activate("LayerTestCrop", 2);
    f.activate("LayerTestCurve", 0, f.find("LayerTestCrop"));
    LayerTestStage* crop = f.find("LayerTestCrop");

    f.deactivate("LayerTestCrop", 2);
    EXPECT_EQ(f.find("LayerTestCrop"), crop);
    EXPECT_FALSE(crop->instanceEnabled(2));
    EXPECT_TRUE(f.deactivated.empty());

    // An instance that does not exist changes nothing.
    f.deactivate("LayerTestCrop", 9);
    EXPECT_EQ(f.find("LayerTestCrop"), crop);

    {
        KsWriteLocker w(f.image->lock());
        f.layer->deactivateRaster("LayerTestCrop", 0, w);
        ASSERT_EQ(f.deactivationLocks.size(), 1u);
        EXPECT_EQ(f.deactivationLocks[0], &w);
    }
    EXPECT_EQ(f.deactivated, std::vector<KsRaster*>{crop});
    EXPECT_EQ(f.stack(), (Names{"LayerTestBase", "LayerTestCurve"}));
    f.expectLinked();
    EXPECT_EQ(f.layer->findDeactivatedRaster("LayerTestCrop"), crop);
    EXPECT_FALSE(crop->isActive());
    EXPECT_EQ(crop->source(), nullptr);
    EXPECT_EQ(crop->dependantCount(), 0);
    EXPECT_EQ(crop->layer(), nullptr);

    // Deactivating a stage that is not in the stack does nothing.
    f.deactivate("LayerTestCrop", 0);
    f.deactivate("LayerTestSharpen", 0);
    EXPECT_EQ(f.deactivated.size(), 1u);

    const int created = LayerTestStage::s_created;
    f.activate("LayerTestCrop", 1);
    EXPECT_EQ(LayerTestStage::s_created, created);
    EXPECT_EQ(f.find("LayerTestCrop"), crop);
    EXPECT_TRUE(crop->isActive());
    EXPECT_EQ(f.layer->findDeactivatedRaster("LayerTestCrop"), nullptr);
    EXPECT_TRUE(crop->instanceEnabled(1));
    EXPECT_FALSE(crop->instanceEnabled(0));
    f.expectLinked();
}

// Instance 0 of the base raster cannot go; other instances can.
TEST(KsLayerTest, BaseRasterInstances)
{
    LayerFixture f;
    f.deactivate("LayerTestBase", 1);
    EXPECT_FALSE(f.base->instanceEnabled(1));
    EXPECT_EQ(f.base->changedSets, std::vector<KsParamSet*>{f.base->paramSet(1)});
    try {
        f.deactivate("LayerTestBase", 0);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The base raster of a layer cannot be deactivated."));
    }
    EXPECT_TRUE(f.base->instanceEnabled(0));
    EXPECT_EQ(f.layer->baseRaster(), f.base.get());
    EXPECT_TRUE(f.deactivated.empty());

    KsRefPtr<KsRaster> second;
    {
        KsWriteLocker w(f.image->lock());
        second = new LayerTestBase(f.image.get(), w);
        try {
            f.layer->setBaseRaster(second.get(), w);
            ADD_FAILURE() << "no exception";
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral("KsLayer:  Base raster already set"));
        }
    }
    EXPECT_EQ(f.layer->rasterCount(), 1);
    EXPECT_EQ(second->layer(), nullptr);
    second.reset();
    processEvents();
}

// A name nobody registered, and a layer without a base raster, fail
// before anything changes.
TEST(KsLayerTest, ActivationErrorsChangeNothing)
{
    LayerFixture f;
    f.activate("LayerTestCurve", 0);
    f.deactivate("LayerTestCurve", 0);
    const int created = LayerTestStage::s_created;
    try {
        f.activate("KsNoSuchRaster", 0);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unregistered raster type 'KsNoSuchRaster'"));
    }
    EXPECT_EQ(LayerTestStage::s_created, created);
    EXPECT_EQ(f.stack(), Names{"LayerTestBase"});
    EXPECT_EQ(f.layer->inactiveRasterCount(), 1);

    KsRefPtr<KsLayer> empty;
    {
        KsWriteLocker w(f.image->lock());
        empty = new KsLayer(f.image.get(), w);
        EXPECT_EQ(empty->name(), QStringLiteral("Unnamed layer"));
        EXPECT_EQ(empty->baseRaster(), nullptr);
        EXPECT_EQ(empty->topRaster(), nullptr);
        EXPECT_THROW(empty->activateRaster("LayerTestCurve", 0, nullptr, w), KsEx);
        EXPECT_EQ(empty->rasterCount(), 0);
    }
    EXPECT_EQ(LayerTestStage::s_created, created);
    empty.reset();
    processEvents();
}

// Three stages switched on in every order and off in every order: the
// stack always holds them newest first above the base, linked, and each
// leaving stage is announced once.
TEST(KsLayerTest, EveryActivationAndDeactivationOrder)
{
    std::array<std::string, 3> names{"LayerTestCrop", "LayerTestCurve", "LayerTestSharpen"};
    std::array<int, 3> on{0, 1, 2};
    do {
        std::array<int, 3> off{0, 1, 2};
        do {
            LayerFixture f;
            Names expected{"LayerTestBase"};
            for (int i : on) {
                f.activate(names[size_t(i)].c_str(), 0);
                expected.insert(expected.begin() + 1, names[size_t(i)]);
                ASSERT_EQ(f.stack(), expected);
                f.expectLinked();
            }
            std::vector<KsRaster*> leaving;
            for (int i : off) {
                leaving.push_back(f.find(names[size_t(i)].c_str()));
                f.deactivate(names[size_t(i)].c_str(), 0);
                expected.erase(std::find(expected.begin(), expected.end(), names[size_t(i)]));
                ASSERT_EQ(f.stack(), expected);
                f.expectLinked();
            }
            EXPECT_EQ(f.deactivated, leaving);
            EXPECT_EQ(f.layer->inactiveRasterCount(), 3);
            // Back on in the order they went off, without the factory.
            const int created = LayerTestStage::s_created;
            for (int i : off)
                f.activate(names[size_t(i)].c_str(), 0);
            EXPECT_EQ(LayerTestStage::s_created, created);
            EXPECT_EQ(f.layer->inactiveRasterCount(), 0);
            EXPECT_EQ(f.layer->rasterCount(), 4);
            f.expectLinked();
        } while (std::next_permutation(off.begin(), off.end()));
    } while (std::next_permutation(on.begin(), on.end()));
}

// Without a source the layer yields transparent black in the rectangle's
// size at the destination's top left and leaves the rest alone; with one
// it passes the source's pixels through.
TEST(KsLayerTest, CalcRectContents)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsRefPtr<KsLayer> layer;
    KsRefPtr<TestSource> source;
    {
        KsWriteLocker w(image->lock());
        layer = new KsLayer(image.get(), w);
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(6, 5);
        ksFillChunkyRect(out, KsRect(0, 0, 6, 5), KsPixel(7.0f, 7.0f, 7.0f, 7.0f));
        KsCalcStatus status;
        layer->calcRectContentsImpl(0, KsRect(10, 20, 14, 23), out, status, w);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const float want = x < 4 && y < 3 ? 0.0f : 7.0f;
                const KsPixel& p = *out->pixelAt(y, x);
                EXPECT_EQ(p.r, want) << x << "," << y;
                EXPECT_EQ(p.g, want);
                EXPECT_EQ(p.b, want);
                EXPECT_EQ(p.a, want);
            }
        }

        source = new TestSource(image.get(), w, 300, 200);
        layer->setBaseRaster(source.get(), w);
        EXPECT_EQ(layer->levelWidth(0), 300);
        EXPECT_EQ(layer->levelHeight(0), 200);
        KsRefPtr<KsChunkyData> through = KsChunkyData::create(5, 4);
        layer->calcRectContentsImpl(0, KsRect(40, 30, 45, 34), through, status, w);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const KsPixel want = source->direct(40 + x, 30 + y, 0);
                EXPECT_EQ(through->pixelAt(y, x)->r, want.r) << x << "," << y;
                EXPECT_EQ(through->pixelAt(y, x)->a, want.a);
            }
        }
    }
    layer.reset();
    source.reset();
    processEvents();
}

// sourceRect passes the rectangle through only for the layer's source;
// the layer asks its source for the same tiles.
TEST(KsLayerTest, SourceRectAndSourceTiles)
{
    LayerFixture f;
    f.activate("LayerTestCurve", 0);
    const KsRect rect(3, 4, 50, 60);
    EXPECT_EQ(f.layer->sourceRect(f.find("LayerTestCurve"), rect), rect);
    EXPECT_EQ(f.layer->sourceRect(f.base.get(), rect), KsRect(0, 0, 0, 0));
    EXPECT_EQ(f.layer->sourceRect(nullptr, rect), KsRect(0, 0, 0, 0));

    KsPrefetchList list;
    KsReadLocker r(f.image->lock());
    f.layer->requestSourceTiles(1, rect, 3, list, r);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].raster.get(), f.find("LayerTestCurve"));
    EXPECT_EQ(list[0].level, 1);
    EXPECT_EQ(list[0].rect, rect);
}

} // namespace
