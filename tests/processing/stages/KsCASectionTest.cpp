/*
 * Drives the chromatic-aberration section by editing settings, requesting tiles and checking the
 * section, its parameters and the stored shifts. A tile in mode 0 looks up trained shifts and
 * falls back to mode 1 when the result is poor; mode 1 measures the image and mode 2 takes the
 * manual shifts. The tile request starts that work, and the parameters learn of it through posted
 * events, so those must be delivered before a slider or status is read. Settings are read under
 * their own mutex, while tiles, editing and layer changes run under the image's lock. The typed
 * tests check parameter logic on small images; the later ones compare measured shifts with
 * synthetic lenses whose scales are known.
 */
#include "CAStageFixture.h"
#include "FakeBlobDialogs.h"

#include "core/KsMessageLog.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsVector.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsCAPresetMgr.h"
#include "params/KsFakePresetDialogs.h"
#include "pixel/KsJpegCodec.h"
#include "processing/raw/KsLateralCAEstimation.h"
#include "processing/stages/KsSmartPresetInfo.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsOverlayClipRect.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace catest;

namespace {

// Fills the record that ksSmartPresetInfo() is built from. Training and the later lookup read the
// same record, so they agree on camera, lens and exposure.
void setCamera(KsMetadata& m)
{
    m.output.formatKey = "NEF";
    m.tiff.Make.set("NIKON CORPORATION", 0);
    m.tiff.Model.set("NIKON D800", 0);
    m.aux.LensCandidates.set({"AF-S Nikkor 35mm f/1.8G"}, 0);
    m.exif.FocalLength.set(35.0f, 0);
    m.exif.FNumber.set(4.0f, 0);
    m.aux.ApproximateFocusDistance.set(3.0f, 0);
}

// A store of its own for every test, with the boxes answered.
class CAStoreScope
{
public:
    // The old root is saved in the member initialiser, before the body redirects the store into
    // the temporary directory.
    CAStoreScope() : saved(KsSmartPresetMgr::storeRoot()) { KsSmartPresetMgr::setStoreRoot(dir.filePath("store")); }
    // The destructor body runs before the members are destroyed, so the store root has already
    // left the temporary directory when QTemporaryDir deletes it.
    ~CAStoreScope() { KsSmartPresetMgr::setStoreRoot(saved); }

    QTemporaryDir dir;
    QString saved;
    KsFakePresetDialogs boxes;
    FakeBlobDialogs lists;
};

// The parameter-level tests run on both stages over small images.
struct SmallRaw : RawStage
{
    SmallRaw() : RawStage(48, 32) {}
};
struct SmallPlain : PlainStage
{
    SmallPlain() : PlainStage(96, 64) {}
};

template <class Stage>
class CASectionTest : public ::testing::Test
{
protected:
    // Declared before the stage, so the store root is redirected before the stage is built and
    // restored after it is gone.
    CAStoreScope store;
    Stage s;

    // Delivers the events that tile computation has posted to objects of this thread. Without it
    // the parameters would still show their state from before the tile.
    void sync() { QCoreApplication::sendPostedEvents(); }
    // Copies the shifts out under the settings mutex, so the caller can compare them without
    // holding it.
    void redShifts(float out[3])
    {
        KsMutexLocker locker(s.stage->settings()->mutex());
        std::copy(s.settings().redShift, s.settings().redShift + 3, out);
    }
    int32_t caMode()
    {
        KsMutexLocker locker(s.stage->settings()->mutex());
        return s.settings().caMode;
    }
};

using Stages = ::testing::Types<SmallRaw, SmallPlain>;
TYPED_TEST_SUITE(CASectionTest, Stages);

// With multizone off, the inner and middle shifts are the corner shift times 0.33333 and 0.66667:
// a corner of 3 gives 0.99999 and 2.00001, and -2 gives -0.66666 and -1.33334.
TYPED_TEST(CASectionTest, CornerShiftCarriesTheInnerShiftsWithoutMultizone)
{
    const struct
    {
        float corner, inner, middle;
    } cases[] = {{3.0f, 0.99999f, 2.00001f}, {1.5f, 0.499995f, 1.000005f}, {-2.0f, -0.66666f, -1.33334f}};
    KsCASection* ca = this->s.ca();
    for (const auto& c : cases) {
        editSettings(this->s, [](KsCASettings& f) {
            f.caMode = 2;
            f.redMultizoned = false;
        });
        move(this->s, ca->shiftParam(0, 2), c.corner);
        float red[3];
        this->redShifts(red);
        EXPECT_NEAR(red[0], c.inner, 1e-6f) << c.corner;
        EXPECT_NEAR(red[1], c.middle, 1e-6f) << c.corner;
        EXPECT_FLOAT_EQ(red[2], c.corner);
        // The inner sliders only follow; the corner one stays.
        EXPECT_FALSE(ca->shiftParam(0, 0)->isEnabled());
        EXPECT_FALSE(ca->shiftParam(0, 1)->isEnabled());
        EXPECT_TRUE(ca->shiftParam(0, 2)->isEnabled());
        // Clearing redMultizoned locks red's inner sliders and leaves blue's alone.
        EXPECT_TRUE(ca->shiftParam(1, 0)->isEnabled());
    }
    // With multizone the three shifts are independent.
    editSettings(this->s, [](KsCASettings& f) { f.redMultizoned = true; });
    move(this->s, ca->shiftParam(0, 2), 1.0f);
    float red[3];
    this->redShifts(red);
    // Still the value from the loop's last case, -2 times 0.33333: the corner slider's move to 1
    // no longer rescales it.
    EXPECT_NEAR(red[0], -0.66666f, 1e-6f);
    EXPECT_FLOAT_EQ(red[2], 1.0f);
}

TYPED_TEST(CASectionTest, SmartPresetShiftsStartManualModeAndTrainingTrainsWhatIsShown)
{
    auto& s = this->s;
    setCamera(s.image->record);
    const int w = s.raster()->levelWidth(0), h = s.raster()->levelHeight(0);
    // Red from the inner zone to the corner, then blue in the same order.
    const float trained[6] = {0.4f, 0.6f, 1.0f, -0.2f, -0.4f, -0.8f};
    {
        KsCAPresetMgr store;
        // Normalisation depends on the image size, so the size is set first. The shifts are
        // normalised in a copy, as the pixel values are needed for the comparisons below.
        store.setImageSize(w, h);
        float values[6];
        std::copy(trained, trained + 6, values);
        store.normalizeShifts(values);
        ASSERT_TRUE(store.train(ksSmartPresetInfo(&s.image->record), KsVector(values, 6)));
    }
    editSettings(s, [](KsCASettings& f) { f.caMode = 0; });
    // The lookup is made by the tile, not by the change of mode, so a small tile is requested to
    // start it.
    tileOf(s, KsRect(0, 0, 16, 16));
    this->sync();
    KsCASection* ca = s.ca();
    ASSERT_TRUE(ca->lookedUp());
    // Results 0 and 1 are usable. 2 is the poor result that falls back to analysis, and 3 stands
    // for no lookup at all.
    EXPECT_LT(ca->smartPresetResult(), 2);
    EXPECT_EQ(ca->modeParam()->status(), ca->smartPresetResult());
    for (int i = 0; i < 3; ++i) {
        // The tolerance is wider than the 1e-3 used for the stored shifts below, because a slider
        // holds the shift after constrain() has adjusted it.
        EXPECT_NEAR(ca->shiftParam(0, i)->value(), trained[i], 0.026f);
        EXPECT_NEAR(ca->shiftParam(1, i)->value(), trained[3 + i], 0.026f);
    }

    // Moving a slider keeps the looked-up shifts and changes the one.
    move(s, ca->shiftParam(0, 1), 0.75f);
    EXPECT_EQ(this->caMode(), 2);
    EXPECT_EQ(ca->modeParam()->mode(), 2);
    // Manual shifts come from neither a lookup nor an analysis, so the status is 3.
    EXPECT_EQ(ca->modeParam()->status(), 3);
    float red[3];
    this->redShifts(red);
    // Close to the trained value at 1e-3, which shows that manual mode took over the looked-up
    // shift itself and not the slider's constrained copy.
    EXPECT_NEAR(red[0], trained[0], 1e-3f);
    EXPECT_FLOAT_EQ(red[1], 0.75f);
    EXPECT_NEAR(red[2], trained[2], 1e-3f);

    // Training in manual mode trains the manual shifts; the next tile in
    // mode 0 looks them up.
    this->store.boxes.answers << 0 << 0;
    // The two queued answers serve the boxes that training opens. Training also drops the finished
    // lookup, since its result may no longer match the store; hence lookedUp() is false and the
    // result is back to 3.
    emit ca->modeParam()->requestTrain();
    EXPECT_FALSE(ca->lookedUp());
    EXPECT_EQ(ca->smartPresetResult(), 3);
    editSettings(s, [](KsCASettings& f) { f.caMode = 0; });
    tileOf(s, KsRect(0, 0, 16, 16));
    float smartRed[3], smartBlue[3];
    ca->smartShifts(smartRed, smartBlue);
    // 0.75 was set by hand and never looked up before, so finding it here proves that the manual
    // shifts reached the store.
    EXPECT_NEAR(smartRed[1], 0.75f, 1e-3f);
    EXPECT_NEAR(smartRed[0], trained[0], 1e-3f);
}

TYPED_TEST(CASectionTest, PoorLookupAnalysesOnceAndALensChangeLooksUpAgain)
{
    auto& s = this->s;
    KsCASection* ca = s.ca();
    // Nothing has been trained in this test's store, so the lookup can only end poorly, with
    // result 2.
    editSettings(s, [](KsCASettings& f) { f.caMode = 0; });
    tileOf(s, KsRect(0, 0, 16, 16));
    tileOf(s, KsRect(16, 0, 32, 16));
    this->sync();
    // The second tile reuses the first one's lookup.
    EXPECT_EQ(ca->lookupRuns(), 1);
    EXPECT_EQ(ca->smartPresetResult(), 2);
    // The poor result changed the stored mode from 0 to 1, and the analysis ran for the same tile
    // request.
    EXPECT_EQ(this->caMode(), 1);
    EXPECT_TRUE(ca->analysed());
    EXPECT_EQ(ca->analysisRuns(), 1);
    EXPECT_EQ(ca->modeParam()->mode(), 1);
    EXPECT_EQ(ca->modeParam()->status(), ca->analysisStatus());

    // The image's lens changes: the next tile in mode 0 looks up again,
    // and a second poor result does not analyse again.
    editSettings(s, [](KsCASettings& f) { f.caMode = 0; });
    emit s.image->lensInfoChanged();
    EXPECT_FALSE(ca->lookedUp());
    tileOf(s, KsRect(0, 0, 16, 16));
    // The lookup count rises to 2 while the analysis count stays at 1: the image has not changed,
    // so its measured shifts still hold.
    EXPECT_EQ(ca->lookupRuns(), 2);
    EXPECT_EQ(ca->analysisRuns(), 1);
    EXPECT_EQ(this->caMode(), 1);
    this->sync();
    EXPECT_EQ(ca->modeParam()->mode(), 1);

    // A packet's mode 0 arrives as mode 1 now, as anything else stays.
    KsXMP packet;
    // The raw stage stores its fields under a prefix of its own, so the key depends on the stage
    // under test.
    const char* key = std::is_same<TypeParam, SmallRaw>::value ? "RawCAMode" : "CAMode";
    // A separate record from the stage's own settings, so reading packets into it does not disturb
    // the stage.
    std::unique_ptr<KsRaster::SettingsBase> record(s.raster()->newSettings());
    KsMutexLocker locker(record->mutex());
    // The cast reaches the shared CA fields inside whichever record type the stage creates.
    auto* fields = dynamic_cast<KsCASettings*>(record.get());
    for (int stored : {0, 2}) {
        packet.setInt(kXmpNsSv, key, stored);
        record->readXmp(kXmpNsSv, packet, 1, locker);
        EXPECT_EQ(fields->caMode, stored == 0 ? 1 : 2);
    }
}

// Shifts are limited to -5..5 and modes to 0..2. A stored mode of -3 reads as 0, unlike a stored
// 0, which the test above reads as 1.
TYPED_TEST(CASectionTest, ReadShiftsAndModesAreBroughtIntoRange)
{
    const bool raw = std::is_same<TypeParam, SmallRaw>::value;
    const QString prefix = raw ? "RawCA" : "CA";
    // Returns the byte array by value; the temporary lives until the end of the full expression,
    // so constData() stays valid during the packet call.
    auto name = [&](const char* rest) { return (prefix + rest).toLatin1(); };
    // NaN fails every ordered comparison, so limiting by comparisons alone need not catch it; it
    // has to read as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double stored;
        float read;
    } shifts[] = {{1e9, 5.0f}, {-1e9, -5.0f}, {nan, 0.0f}, {2.5, 2.5f}};
    const struct
    {
        int stored, read;
    } modes[] = {{7, 2}, {-3, 0}, {1, 1}};
    std::unique_ptr<KsRaster::SettingsBase> record(this->s.raster()->newSettings());
    auto* fields = dynamic_cast<KsCASettings*>(record.get());
    KsMutexLocker locker(record->mutex());
    for (const auto& c : shifts) {
        // A new packet for each case, so no key from the case before can be read again.
        KsXMP packet;
        packet.setFloat(kXmpNsSv, name("Red0").constData(), c.stored);
        packet.setFloat(kXmpNsSv, name("Blue2").constData(), c.stored);
        record->readXmp(kXmpNsSv, packet, 1, locker);
        EXPECT_FLOAT_EQ(fields->redShift[0], c.read) << c.stored;
        EXPECT_FLOAT_EQ(fields->blueShift[2], c.read) << c.stored;
    }
    for (const auto& c : modes) {
        KsXMP packet;
        packet.setInt(kXmpNsSv, name("Mode").constData(), c.stored);
        record->readXmp(kXmpNsSv, packet, 1, locker);
        EXPECT_EQ(fields->caMode, c.read) << c.stored;
    }
}

// A tile that is given up while it analyses the image stops the
// measurement and records nothing; the next tile analyses.
TYPED_TEST(CASectionTest, AnAnalysisGivenUpWithItsTileIsMadeByTheNextTile)
{
    auto& s = this->s;
    KsCASection* ca = s.ca();
    editSettings(s, [](KsCASettings& f) { f.caMode = 1; });
    {
        // The block ends before tileOf() is called, which releases this read lock first.
        KsReadLocker lock(s.image->lock());
        KsCalcStatus aborted;
        // Set before the tile starts, so the measurement finds the abort at its first check.
        aborted.abort.store(true);
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(16, 16);
        s.raster()->calcRectContents(0, KsRect(0, 0, 16, 16), out, aborted, lock);
    }
    this->sync();
    EXPECT_FALSE(ca->analysed());
    // The count covers completed analyses, so the abandoned one leaves it at 0 and the status at
    // 3, as if none had been started.
    EXPECT_EQ(ca->analysisRuns(), 0);
    EXPECT_EQ(ca->analysisStatus(), 3);
    // The busy mark has to be cleared on the abort path too, or the mode parameter would stay busy
    // without an analysis running.
    EXPECT_FALSE(ca->modeParam()->isBusy());
    tileOf(s, KsRect(0, 0, 16, 16));
    EXPECT_TRUE(ca->analysed());
    EXPECT_EQ(ca->analysisRuns(), 1);
}

// The ratios are not simply averaged: 0.7 with 1.0 (mean 0.85) is good, while 0.5 with 0.9 (mean
// 0.7) is only fair. Two ratios close to 1, such as 0.98 and 0.99, mean that the fit hardly helped
// and give 2.
TEST(KsCASection, AnalysisStatusFromTheFitRatios)
{
    const struct
    {
        float red, blue;
        int32_t status;
    } cases[] = {{0.7f, 1.0f, 0}, {0.5f, 0.84f, 0}, {0.5f, 0.9f, 1}, {0.8f, 0.8f, 1},
                 {0.98f, 0.99f, 2}, {1.0f, 1.0f, 2}, {0.97f, 0.96f, 1}, {0.75f, 1.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(KsCASection::statusOfRatios(c.red, c.blue), c.status) << c.red << " " << c.blue;
}

TEST(KsCASection, ZoneGuidesFollowTheImageAndShowCAGuides)
{
    PlainStage s(6000, 4000);
    KsCASection* ca = s.ca();
    {
        KsReadLocker lock(s.image->lock());
        // Section 1 is the chromatic-aberration section, the same index as paramSet(1).
        s.stage->beginEditing(1, lock);
    }
    ASSERT_NE(ca->guideFrame(), nullptr);
    EXPECT_EQ(ca->guideFrame()->rect(), KsRect(0, 0, 6000, 4000));
    // The half diagonal of 6000 x 4000 is sqrt(3000² + 2000²) = 3605.55. Two thirds of it is
    // 2403.7 and one third 1201.85, rounded to 2404 and 1202.
    const int radii[2] = {2404, 1202};
    for (int i = 0; i < 2; ++i) {
        KsEllipseOverlayItem* circle = ca->guideCircle(i);
        ASSERT_NE(circle, nullptr);
        EXPECT_EQ(circle->rect(), KsRect(3000 - radii[i], 2000 - radii[i], 3000 + radii[i], 2000 + radii[i]));
        EXPECT_EQ(circle->color(), QColor(0, 230, 0, 255));
        EXPECT_TRUE(circle->label().isEmpty());
    }
    // The frame and the two circles. They exist as soon as editing begins but stay hidden until
    // the guides parameter is switched on.
    EXPECT_EQ(s.stage->overlayItems().size(), 3);
    EXPECT_TRUE(s.stage->overlaysVisible());
    for (KsOverlayItem* item : s.stage->overlayItems())
        EXPECT_FALSE(item->isVisible());
    move(s, ca->guidesParam(), true);
    for (KsOverlayItem* item : s.stage->overlayItems())
        EXPECT_TRUE(item->isVisible());
    {
        KsReadLocker lock(s.image->lock());
        s.stage->endEditing(false, lock);
    }
    EXPECT_TRUE(s.stage->overlayItems().isEmpty());
    EXPECT_FALSE(s.stage->overlaysVisible());
    // The items go away with the editing session, so the section must not keep a pointer to its
    // frame.
    EXPECT_EQ(ca->guideFrame(), nullptr);

    // Another section, or this one switched off, shows no guides.
    for (int section : {0, 1}) {
        // For section 0 the CA section stays enabled and is merely not the one edited; for section
        // 1 it is the one edited but switched off.
        s.stage->paramSet(1)->setEnabled(section == 0, nullptr);
        KsReadLocker lock(s.image->lock());
        s.stage->beginEditing(section, lock);
        EXPECT_TRUE(s.stage->overlayItems().isEmpty()) << section;
        s.stage->endEditing(false, lock);
    }
}

// The noise stage is parked while a chromatic-aberration section is
// edited, and the written settings still say it is on.
TEST(KsCASection, EditingParksAnEnabledNoiseStage)
{
    PlainStage s(64, 48);
    // The layer creates the noise raster from its class name, so the classes have to be registered
    // before activateRaster() is called.
    ksRegisterStageRasters();
    KsRaster* noise = nullptr;
    {
        KsWriteLocker lock(s.image->lock());
        s.layer = KsRefPtr<KsLayer>(new KsLayer(s.image.get(), lock));
        s.image->useLayer(s.layer);
        // Builds the chain source, CA stage, noise. The noise raster must come after the stage for
        // parking to change what is on top.
        s.layer->setBaseRaster(s.source.get(), lock);
        s.layer->insertRasterAfter(s.source.get(), s.stage.get(), lock);
        s.layer->activateRaster("KsNoiseRaster", 0, s.stage.get(), lock);
        noise = s.layer->findRaster("KsNoiseRaster");
    }
    ASSERT_NE(noise, nullptr);
    // Takes the read lock itself, so it is called between the locked blocks and not inside one.
    auto enabled = [&]() {
        KsReadLocker lock(s.image->lock());
        return s.layer->isRasterEnabled("KsNoiseRaster", 0, lock);
    };
    {
        KsReadLocker lock(s.image->lock());
        s.stage->beginEditing(1, lock);
    }
    EXPECT_TRUE(s.ca()->noiseParked());
    EXPECT_FALSE(enabled());
    EXPECT_TRUE(s.layer->isRasterParked("KsNoiseRaster", 0));
    // Parking keeps the same raster object instead of building a new one later, so its settings
    // survive.
    EXPECT_EQ(s.layer->parkedRaster("KsNoiseRaster", 0), noise);
    // With the noise raster out of the chain, the edited stage is what the layer shows.
    EXPECT_EQ(s.layer->topRaster(), s.stage.get());
    {
        KsWriteLocker lock(s.image->lock());
        s.stage->endEditing(false, lock);
    }
    EXPECT_TRUE(enabled());
    EXPECT_FALSE(s.layer->isRasterParked("KsNoiseRaster", 0));
    // The raster is back in its old place, reading from the CA stage.
    EXPECT_EQ(noise->source(), s.stage.get());

    // Switched off by the user while parked: editing's end leaves it off.
    {
        KsReadLocker lock(s.image->lock());
        s.stage->beginEditing(1, lock);
    }
    {
        KsWriteLocker lock(s.image->lock());
        // Deactivating also clears the parked state, so endEditing() finds nothing to bring back.
        s.layer->deactivateRaster("KsNoiseRaster", 0, lock);
        EXPECT_FALSE(s.layer->isRasterParked("KsNoiseRaster", 0));
        s.stage->endEditing(false, lock);
    }
    EXPECT_FALSE(enabled());

    // With the noise stage off nothing is parked; editing another section
    // parks nothing either.
    for (int section : {1, 0}) {
        // The block above left the noise stage off. It is switched on for section 0, so that the
        // choice of section is the sole reason why nothing is parked.
        if (section == 0) {
            KsWriteLocker lock(s.image->lock());
            s.layer->activateRaster("KsNoiseRaster", 0, s.stage.get(), lock);
        }
        KsReadLocker lock(s.image->lock());
        s.stage->beginEditing(section, lock);
        EXPECT_FALSE(s.ca()->noiseParked()) << section;
        EXPECT_FALSE(s.layer->isRasterParked("KsNoiseRaster", 0)) << section;
        s.stage->endEditing(false, lock);
    }
    {
        // The fixture's reference and the image's are both given up under the write lock.
        KsWriteLocker lock(s.image->lock());
        s.layer = KsRefPtr<KsLayer>();
        s.image->useLayer(KsRefPtr<KsLayer>());
    }
}

// --- Correction of images with known aberration ---------------------------------------------------

// Red enlarged by 1.4 pixels at the corners, blue reduced by 1 pixel, for
// an image of half diagonal r.
float redScale(float r) { return 1.0f + 1.4f / r; }
float blueScale(float r) { return 1.0f - 1.0f / r; }
// 640 is the half diagonal of 1024 x 768, as sqrt(512² + 384²) = 640. Red is then scaled by
// 1.0021875 and blue by 0.9984375.
const float kRedScale = redScale(640.0f);
const float kBlueScale = blueScale(640.0f);

// Rectangles near the four corners of a w x h image, clear of the border.
std::vector<KsRect> cornerPatches(int w, int h)
{
    // Patch size and distance from the border. In a 1024 x 768 image the second patch spans x 888
    // to 1000 and y 24 to 136. Sides of at least 272 keep the patches from overlapping.
    const int n = 112, m = 24;
    return {KsRect(m, m, m + n, m + n), KsRect(w - m - n, m, w - m, m + n), KsRect(m, h - m - n, m + n, h - m),
            KsRect(w - m - n, h - m - n, w - m, h - m)};
}

// Sums the colour fringes of the corner patches, where a scale error shifts the planes furthest.
// The result depends on the current settings, so two calls compare two states of the stage.
template <class Stage>
double cornerFringe(Stage& s)
{
    const int w = s.raster()->levelWidth(0), h = s.raster()->levelHeight(0);
    double total = 0.0;
    for (const KsRect& r : cornerPatches(w, h)) {
        const KsRefPtr<KsChunkyData> t = tileOf(s, r);
        // The tile has its own origin, so the fringe is measured from (0, 0) and not at the
        // patch's place in the image.
        total += fringe(t, KsRect(0, 0, r.width(), r.height()));
    }
    return total;
}

// The analysis must find the lens's own shifts within `tolerance` pixel
// and the corner fringes fall threefold.
template <class Stage>
void expectCorrected(Stage& s, float tolerance = 0.1f)
{
    // Uncorrected reference, and all shifts 0 (exactly the same tiles).
    s.stage->paramSet(1)->setEnabled(false, nullptr);
    const double before = cornerFringe(s);
    const KsRect probe(200, 100, 456, 356);
    const KsRefPtr<KsChunkyData> plain = tileOf(s, probe);
    s.stage->paramSet(1)->setEnabled(true, nullptr);
    // Relies on a newly built stage, whose shifts are still 0: manual mode without shifts must
    // leave the pixels alone.
    editSettings(s, [](KsCASettings& f) { f.caMode = 2; });
    const KsRefPtr<KsChunkyData> zero = tileOf(s, probe);
    // Compares bytes, so even a resampling by zero pixels that rounds differently would fail.
    for (int y = 0; y < probe.height(); ++y)
        ASSERT_EQ(std::memcmp(plain->pixelAt(y, 0), zero->pixelAt(y, 0), sizeof(KsPixel) * size_t(probe.width())), 0)
            << "row " << y;

    // Analysed: the shifts come back and the fringes fall.
    editSettings(s, [](KsCASettings& f) { f.caMode = 1; });
    // A small tile is enough, since the analysis measures the whole image whatever tile asks for
    // it.
    tileOf(s, KsRect(0, 0, 16, 16));
    KsCASection* ca = s.ca();
    ASSERT_TRUE(ca->analysed());
    float red[3], blue[3];
    ca->analysedShifts(red, blue);
    for (int k = 0; k < 3; ++k) {
        // Plane 0 is red and plane 2 blue. The zones count from 1 at the inner one to 3 at the
        // corner, hence k + 1.
        EXPECT_NEAR(red[k], s.lens.expected(0, k + 1), tolerance) << "red " << k;
        EXPECT_NEAR(blue[k], s.lens.expected(2, k + 1), tolerance) << "blue " << k;
    }
    EXPECT_EQ(ca->analysisStatus(), 0);
    const double after = cornerFringe(s);
    EXPECT_LT(after * 3.0, before) << before << " -> " << after;

    // Ending an edit in mode 1 stores the analysed shifts and keeps mode 1.
    {
        KsReadLocker lock(s.image->lock());
        // No slider is touched between the two calls, so the shifts can only have come from the
        // analysis.
        s.raster()->beginEditing(1, lock);
        s.raster()->endEditing(false, lock);
    }
    {
        KsMutexLocker locker(s.stage->settings()->mutex());
        EXPECT_EQ(s.settings().caMode, 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(s.settings().redShift[k], red[k]);
            EXPECT_FLOAT_EQ(s.settings().blueShift[k], blue[k]);
        }
    }

    // A slider moved in mode 1 starts manual mode from the analysed shifts.
    editSettings(s, [](KsCASettings& f) { std::fill(f.redShift, f.redShift + 3, 0.0f); });
    move(s, ca->shiftParam(1, 0), -0.1f);
    KsMutexLocker locker(s.stage->settings()->mutex());
    EXPECT_EQ(s.settings().caMode, 2);
    // The stored red shifts were just zeroed, so finding the analysed value here shows that manual
    // mode starts from the analysis and not from the settings.
    EXPECT_FLOAT_EQ(s.settings().redShift[2], red[2]);
    EXPECT_NEAR(s.settings().blueShift[0], -0.1f, 1e-6f);
}

TEST(KsCASection, RawPlanesOfAKnownLensAreCorrected)
{
    // 960 is the half diagonal of 1536 x 1152, twice the 768 x 576 passed to the stage.
    RawStage s(768, 576, redScale(960.0f), blueScale(960.0f));
    expectCorrected(s);
}

TEST(KsCASection, PixelsOfAKnownLensAreCorrected)
{
    PlainStage s(1024, 768, kRedScale, kBlueScale);
    expectCorrected(s);
}

// The manager must stay the first member: the error handler gets a pointer to it and casts that
// back to the whole struct to reach the jump buffer.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The image as a baseline JPEG with full-resolution chroma (4:4:4), as the
// program's own writer saves from quality 96 up; empty when the library
// fails.
QByteArray fullChromaJpeg(const QImage& image, int quality)
{
    jpeg_compress_struct ci;
    JpegErrors errors;
    ci.err = jpeg_std_error(&errors.manager);
    // libjpeg's default handler ends the process. This one jumps back to the setjmp() below, and
    // it has to be set after jpeg_std_error(), which fills in all the handlers.
    errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); };
    // With a null buffer and size 0, jpeg_mem_dest() allocates the memory itself, and the caller
    // has to free it.
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // Created before setjmp(), so a jump out of the library does not skip its destructor.
    std::vector<JSAMPLE> row(size_t(3 * image.width()));
    // Returns 0 when first called and 1 after a library error. It comes before the first compress
    // call, since any of them may fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&ci);
        std::free(bytes);
        return QByteArray();
    }
    jpeg_create_compress(&ci);
    jpeg_mem_dest(&ci, &bytes, &size);
    ci.image_width = JDIMENSION(image.width());
    ci.image_height = JDIMENSION(image.height());
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    jpeg_set_defaults(&ci);
    // jpeg_set_defaults() chooses subsampled chroma for colour images, so the factors are set
    // after it. All equal to 1 means full resolution.
    for (int i = 0; i < 3; ++i)
        ci.comp_info[i].h_samp_factor = ci.comp_info[i].v_samp_factor = 1;
    jpeg_set_quality(&ci, quality, TRUE);
    jpeg_start_compress(&ci, TRUE);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            row[size_t(3 * x)] = JSAMPLE(qRed(c));
            row[size_t(3 * x + 1)] = JSAMPLE(qGreen(c));
            row[size_t(3 * x + 2)] = JSAMPLE(qBlue(c));
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&ci, &line, 1);
    }
    // Flushes the remaining data and brings the buffer pointer and size up to date; neither is
    // final before this call.
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    // Makes a deep copy, so the library's buffer can be freed right after.
    QByteArray out(reinterpret_cast<const char*>(bytes), int(size));
    std::free(bytes);
    return out;
}

// The raw image of a lens rendered without correction and saved as a JPEG.
QImage renderedJpeg(float red, float blue, Lens& lens)
{
    RawStage raw(768, 576, red, blue);
    // Switched off so that the lens's shifts remain in the rendered picture for the second stage
    // to find.
    raw.stage->paramSet(1)->setEnabled(false, nullptr);
    // Hands the caller the lens's size and scales, from which the expected shifts are computed.
    lens = raw.lens;
    const int w = int(lens.width), h = int(lens.height);
    const KsRefPtr<KsChunkyData> all = tileOf(raw, KsRect(0, 0, w, h));
    QImage rendered(w, h, QImage::Format_RGB32);
    // Maps the pixel range 0..256 to 0..255: 256 becomes 255, and 128 gives 127.5, which rounds to
    // 128. Values outside the range are clamped.
    auto byte = [](float v) { return std::clamp(int(std::lround(v * 255.0f / 256.0f)), 0, 255); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const KsPixel& p = *all->pixelAt(y, x);
            rendered.setPixel(x, y, qRgb(byte(p.r), byte(p.g), byte(p.b)));
        }
    const QByteArray bytes = fullChromaJpeg(rendered, 96);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // here and the test goes on.
    EXPECT_FALSE(bytes.isEmpty());
    KsMemoryStream jpeg;
    jpeg.write(bytes.constData(), uint32_t(bytes.size()));
    // Writing leaves the stream at its end; the decoder has to start from the first byte.
    jpeg.rewind();
    return ksJpegToQImage(jpeg, KsRgb24Transform(), 0, 0, 0);
}

PixelSource::Func pixelsOf(const QImage& photo)
{
    // Holds the image by value, so the function stays valid after the caller's image is gone.
    // Coordinates past the right or lower edge repeat the last pixel.
    return [photo](int x, int y) {
        const QRgb c = photo.pixel(std::min(x, photo.width() - 1), std::min(y, photo.height() - 1));
        // The reverse of the rendering's scale, so that 255 becomes 256 again.
        const float k = 256.0f / 255.0f;
        return KsPixel(float(qRed(c)) * k, float(qGreen(c)) * k, float(qBlue(c)) * k, 256.0f);
    };
}

// The JPEG corrected by the colour-correction stage. The rendering itself
// keeps the lens's shifts (within 0.08 pixel unsaved); the JPEG's 8-bit
// YCbCr round trip and its coarser chroma quantisation add colour noise
// at the edges, which moves the analysed shifts by up to 0.13 pixel at
// 2/3 of the radius even with full chroma.
TEST(KsCASection, AJpegRenderedFromTheRawImageIsCorrected)
{
    Lens lens;
    const QImage photo = renderedJpeg(redScale(960.0f), blueScale(960.0f), lens);
    // A failed decode gives an empty image of width 0 and stops the test here, before its pixels
    // are read.
    ASSERT_EQ(photo.width(), int(lens.width));
    PlainStage s(lens, pixelsOf(photo));
    expectCorrected(s, 0.15f);
}

// Tiles computed at once on several threads analyse the image once; the
// parameters learn the result on their own thread.
TEST(KsCASection, ConcurrentTilesAnalyseOnce)
{
    // The scales were chosen for a half diagonal of 640; here it is 160, so the corner shifts are
    // a quarter as large: 0.35 pixel for red and 0.25 for blue.
    PlainStage s(256, 192, kRedScale, kBlueScale);
    editSettings(s, [](KsCASettings& f) { f.caMode = 1; });
    std::vector<std::thread> threads;
    // The tiles lie side by side and cover the width of 256. The index is captured by value, as
    // the loop goes on while the threads run.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&s, i]() { tileOf(s, KsRect(64 * i, 0, 64 * i + 64, 64)); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(s.ca()->analysisRuns(), 1);
    // The workers' events are delivered here, on the thread the parameters belong to.
    QCoreApplication::sendPostedEvents();
    float red[3], blue[3];
    s.ca()->analysedShifts(red, blue);
    // The slider holds a constrained value, so the analysed shift goes through constrain() before
    // the two are compared.
    EXPECT_FLOAT_EQ(s.ca()->shiftParam(0, 2)->constrain(red[2]), s.ca()->shiftParam(0, 2)->value());
    EXPECT_EQ(s.ca()->modeParam()->status(), s.ca()->analysisStatus());
    EXPECT_FALSE(s.ca()->modeParam()->isBusy());
}

TEST(KsCASection, ADemosaicStageIsMeasuredOnItsRawRaster)
{
    RawStage s(256, 192, redScale(320.0f), blueScale(320.0f));
    KsLateralCAFeatures red, blue, rawRed, rawBlue;
    KsReadLocker lock(s.image->lock());
    ksMeasureLateralCA(s.stage.get(), red, blue, nullptr, lock);
    ksMeasureLateralCARaw(s.raw.get(), s.raw->rawInfo(), rawRed, rawBlue, nullptr, lock);
    // Guards against two empty lists, which would agree without proving anything.
    ASSERT_GT(rawRed.size(), 5);
    ASSERT_EQ(red.size(), rawRed.size());
    ASSERT_EQ(blue.size(), rawBlue.size());
    for (int i = 0; i < red.size(); ++i) {
        // Exact equality is expected, because both calls must end up measuring the same raw
        // raster.
        EXPECT_EQ(red[i].position, rawRed[i].position);
        EXPECT_EQ(red[i].shift, rawRed[i].shift);
    }
}

// An image without any edge to measure has no aberration to correct: the
// empty fit is a good one (status 0) with zero shifts.
TEST(KsCASection, AnImageWithoutFeaturesAnalysesAsGoodWithZeroShifts)
{
    PlainStage s(Lens{96.0f, 64.0f, 1.0f, 1.0f}, [](int, int) { return KsPixel(100.0f, 100.0f, 100.0f, 256.0f); });
    editSettings(s, [](KsCASettings& f) { f.caMode = 1; });
    tileOf(s, KsRect(0, 0, 16, 16));
    ASSERT_TRUE(s.ca()->analysed());
    EXPECT_EQ(s.ca()->analysisStatus(), 0);
    float red[3], blue[3];
    s.ca()->analysedShifts(red, blue);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(red[k], 0.0f);
        EXPECT_EQ(blue[k], 0.0f);
    }
    EXPECT_TRUE(s.ca()->modelIsIdentity());
}

// A measurement that throws is recorded once: the tiles go on without
// correction, and only new settings or a new source measure again.
TEST(KsCASection, AFailedAnalysisIsRecordedOnceUntilSettingsOrSourceChange)
{
    PlainStage s(256, 192, kRedScale, kBlueScale);
    KsCASection* ca = s.ca();
    int measured = 0;
    // A mosaic of a four-colour sensor, which the measurement refuses.
    s.source->mosaic = [&](KsCFAPattern& pattern) -> KsRaster* {
        // Counts the measurement attempts, as each one asks the source for its mosaic.
        ++measured;
        pattern = ksBayerRawInfo();
        pattern.setType(1);
        return s.source.get();
    };
    s.stage->paramSet(1)->setEnabled(false, nullptr);
    // The same rectangle as tiles[2] below, computed with the section off, as the uncorrected
    // reference.
    const KsRefPtr<KsChunkyData> plain = tileOf(s, KsRect(128, 96, 192, 160));
    s.stage->paramSet(1)->setEnabled(true, nullptr);
    // The log is shared by the whole process, so messages and flags from earlier tests are cleared
    // before errors are looked for.
    KsMessageLog::clear();
    KsMessageLog::resetFlags();
    editSettings(s, [](KsCASettings& f) { f.caMode = 1; });
    KsRefPtr<KsChunkyData> tiles[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_THROW(tiles[i] = tileOf(s, KsRect(64 * i, 96, 64 * i + 64, 160))) << i;
    QCoreApplication::sendPostedEvents();
    // Four tiles but one attempt: the recorded failure keeps the later tiles from measuring again.
    EXPECT_EQ(measured, 1);
    EXPECT_TRUE(ca->analysisFailed());
    EXPECT_FALSE(ca->analysed());
    // A failure is shown with the status of a useless fit, 2, and not with 3, which would mean
    // that no analysis has been made.
    EXPECT_EQ(ca->analysisStatus(), 2);
    EXPECT_EQ(ca->modeParam()->status(), 2);
    EXPECT_FALSE(ca->modeParam()->isBusy());
    EXPECT_TRUE(KsMessageLog::hasErrors());
    EXPECT_TRUE(KsMessageLog::instance()->text().contains("Incompatible raw image data"));
    EXPECT_TRUE(ca->modelIsIdentity());
    for (int y = 0; y < 64; ++y)
        ASSERT_EQ(std::memcmp(tiles[2]->pixelAt(y, 0), plain->pixelAt(y, 0), sizeof(KsPixel) * 64), 0) << "row " << y;

    // The mode chosen again, and settings applied, each measure once more.
    move(s, ca->modeParam(), 1);
    tileOf(s, KsRect(0, 0, 16, 16));
    tileOf(s, KsRect(16, 0, 32, 16));
    // Choosing the mode that was already set still allows another attempt, and the second tile
    // shares its outcome.
    EXPECT_EQ(measured, 2);
    {
        std::unique_ptr<KsRaster::SettingsBase> record(s.raster()->newSettings());
        {
            // The record's mutex is released before setSettings() is given the record.
            KsMutexLocker locker(record->mutex());
            dynamic_cast<KsCASettings&>(*record).caMode = 1;
        }
        KsWriteLocker lock(s.image->lock());
        s.raster()->setSettings(*record, 1, lock);
    }
    tileOf(s, KsRect(0, 0, 16, 16));
    EXPECT_EQ(measured, 3);

    // A new source, which measures: analysed.
    {
        KsWriteLocker lock(s.image->lock());
        // Copies the lens into the function, as the source keeps it for later tiles. This source
        // has no mosaic hook, so the measurement works on its pixels and succeeds.
        KsRefPtr<PixelSource> other(new PixelSource(s.image.get(), lock, 256, 192, [l = s.lens](int x, int y) {
            return KsPixel(l.value(0, float(x), float(y)), l.value(1, float(x), float(y)),
                           l.value(2, float(x), float(y)), 256.0f);
        }));
        // The stage is moved to the new source before the fixture drops its reference to the old
        // one.
        s.stage->setSource(other.get(), lock);
        s.source = other;
    }
    tileOf(s, KsRect(0, 0, 16, 16));
    EXPECT_TRUE(ca->analysed());
    EXPECT_FALSE(ca->analysisFailed());
    EXPECT_EQ(ca->analysisStatus(), 0);
}

} // namespace

