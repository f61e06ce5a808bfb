/*
 * Checks how an image's processing stages are switched on and off, written to an XMP packet and
 * read back, for raw and non-raw images. A test opens or builds an image, changes its stages
 * through a packet or by raster class and section number, and compares two views of the result:
 * the names of the stages that are on and the classes of the rasters in the stack. The views
 * differ because one raster can carry several stages. Calls that switch or write stages directly
 * run under a scoped locker, and the fixture's helpers are called once that scope has ended.
 */
#include "ImageStackFixture.h"

#include "core/KsMessageLog.h"
#include "processing/stages/KsPackedRaster.h"

#include <functional>
#include <vector>

namespace {

// Tests compare whole lists, so the order here counts as well as the names. NoiseReduction and
// Sharpening share KsNoiseRaster, which is why these four stages need only three rasters above the
// converter.
const QStringList kRawDefaults = {"ColorCorrection", "NoiseReduction", "Sharpening", "ToneAndContrast"};

// What a packet does to a freshly opened raw file and to a JPEG (which
// starts with no stage on).
struct PacketCase
{
    const char* what;
    std::function<void(KsXMP&)> fill;
    QStringList raw;
    QStringList jpeg;
};

std::vector<PacketCase> packetCases()
{
    // The lambdas copy this pointer, because they run after the function has returned and a
    // reference to the local would dangle.
    const char* ns = kXmpNsSv;
    return {
        {"false switches off", [=](KsXMP& x) { x.setBool(ns, "ColorCorrection", false); },
         {"NoiseReduction", "Sharpening", "ToneAndContrast"}, {}},
        {"absent keeps the state", [](KsXMP&) {}, kRawDefaults, {}},
        {"older keys", [=](KsXMP& x) {
             // An older key joins the raster class and the section number: KsNoiseRaster1 means
             // Sharpening and KsColorCorrectionRaster0 means ColorCorrection. A JPEG starts with
             // neither on, so it ends with Sharpening alone.
             x.setBool(ns, "KsNoiseRaster1", true);
             x.setBool(ns, "KsColorCorrectionRaster0", false);
         },
         {"NoiseReduction", "Sharpening", "ToneAndContrast"}, {"Sharpening"}},
        {"the stage name wins over the older key", [=](KsXMP& x) {
             // Both keys address one stage with opposite values. If the older key were followed,
             // BlackAndWhite would show up in both lists.
             x.setBool(ns, "BlackAndWhite", false);
             x.setBool(ns, "KsBWRaster0", true);
         },
         kRawDefaults, {}},
        {"chromatic aberration of both kinds", [=](KsXMP& x) {
             // RawCA comes before ColorCorrection in the stack and PlainCA after it. A JPEG has no
             // place for RawCA, so that key is passed over without an error.
             x.setBool(ns, "RawCA", true);
             x.setBool(ns, "PlainCA", true);
         },
         {"RawCA", "ColorCorrection", "PlainCA", "NoiseReduction", "Sharpening", "ToneAndContrast"}, {"PlainCA"}},
        {"booleans of another type are absent", [=](KsXMP& x) {
             // A value that cannot be read as a boolean counts as a missing key, not as false: the
             // word "maybe" leaves ColorCorrection on in a raw file.
             x.setString(ns, "ColorCorrection", QStringLiteral("maybe"));
             x.setIntField(ns, "Sharpening", "on", 1);
             x.setInt(ns, "KsColorCorrectionRaster0", 7);
             x.setString(ns, "Crop", QStringLiteral(""));
         },
         kRawDefaults, {}},
        {"geometry stages share one raster", [=](KsXMP& x) {
             x.setBool(ns, "Vignetting", true);
             x.setBool(ns, "DistortionAndGeometry", false);
             x.setBool(ns, "Crop", true);
         },
         kRawDefaults + QStringList{"Vignetting", "Crop"}, {"Vignetting", "Crop"}},
    };
}

} // namespace

TEST_F(ImageStackTest, PacketsSwitchStagesOnRawAndJpegImages)
{
    for (const bool raw : {true, false}) {
        for (const PacketCase& c : packetCases()) {
            // Packets change only the stages they name, so each case needs a new image; otherwise
            // the state left by one case would show in the next.
            KsRefPtr<KsImage> image = open(raw ? rawFile() : jpegFile());
            ASSERT_EQ(image->isRaw(), raw);
            KsXMP packet;
            c.fill(packet);
            KsMessageLog::clear();
            apply(image.get(), packet);
            EXPECT_EQ(stagesOn(image.get()), raw ? c.raw : c.jpeg) << c.what << (raw ? " (raw)" : " (JPEG)");
            EXPECT_FALSE(KsMessageLog::toHtml().contains(QStringLiteral("<error>"))) << c.what;
            // This holds for the empty packet too: applying a packet marks the image as modified
            // even when no stage changes.
            EXPECT_TRUE(image->isModified());
        }
    }
}

TEST_F(ImageStackTest, StackOrderAndRasterReuse)
{
    KsRefPtr<KsImage> image = open(rawFile());
    QStringList all;
    // Source rows are left out because they stand for the bottom of the stack and are not switched
    // like the rest. The names are gathered in table order, which is also the order stagesOn()
    // must report.
    for (const KsStageInfo& stage : KsImage::stageTable()) {
        if (!stage.source && stage.raw)
            all.append(stage.stageName);
    }
    switchOn(image.get(), all);
    EXPECT_EQ(stagesOn(image.get()), all);
    // One raster per class, in the class order, whatever order they came in.
    QStringList expected = KsImage::stageClassOrder();
    // A raw file's stack starts with KsRGGBConverter, so the packed raster has no place in it, and
    // none of the stages switched on here uses the filter raster.
    expected.removeAll("KsPackedRaster");
    expected.removeAll("KsPSFilterRaster");
    EXPECT_EQ(stackClasses(image.get()), expected);

    KsRaster* noise = nullptr;
    {
        KsWriteLocker locker(image->lock());
        noise = image->activeLayer()->findRaster("KsNoiseRaster");
        image->deactivateStage("KsNoiseRaster", 0, locker);
        EXPECT_EQ(image->activeLayer()->findRaster("KsNoiseRaster"), noise) << "one of its stages is still on";
        // With its last stage off, the raster leaves the stack but the layer keeps it as
        // deactivated. The activation below must bring back that same object, so the checks
        // compare addresses and not class names.
        image->deactivateStage("KsNoiseRaster", 1, locker);
        EXPECT_EQ(image->activeLayer()->findRaster("KsNoiseRaster"), nullptr);
        EXPECT_EQ(image->activeLayer()->findDeactivatedRaster("KsNoiseRaster"), noise);
        image->activateStage("KsNoiseRaster", 1, locker);
        EXPECT_EQ(image->activeLayer()->findRaster("KsNoiseRaster"), noise);
    }
    EXPECT_EQ(stackClasses(image.get()), expected);

    // Switching all three geometry stages off takes their raster out.
    KsXMP off;
    for (const char* stage : {"Vignetting", "DistortionAndGeometry", "Crop"})
        off.setBool(kXmpNsSv, stage, false);
    apply(image.get(), off);
    EXPECT_FALSE(stackClasses(image.get()).contains("KsCropRaster"));
}

TEST_F(ImageStackTest, WrittenStatesReadBackIntoAFreshImage)
{
    for (const bool raw : {true, false}) {
        const QString path = raw ? rawFile() : jpegFile();
        KsRefPtr<KsImage> image = open(path);
        QStringList all;
        for (const KsStageInfo& stage : KsImage::stageTable()) {
            if (!stage.source && stage.appliesTo(raw))
                all.append(stage.stageName);
        }
        switchOn(image.get(), all);
        KsXMP packet;
        {
            KsReadLocker locker(image->lock());
            // A default-made KsSettingsGroups leaves no stage out. Both kinds of image give 14
            // although the rows differ: RawCA is written only for the raw file and PackedRaster
            // only for the JPEG.
            EXPECT_EQ(image->writeStageSettings(kXmpNsSv, packet, KsSettingsGroups(), locker), 14);
        }
        // The filter source is never written; a non-raw image writes no raw rows.
        EXPECT_FALSE(packet.hasProperty(kXmpNsSv, "PSFilterRaster"));
        EXPECT_EQ(packet.hasProperty(kXmpNsSv, "RawCA"), raw);
        EXPECT_EQ(packet.hasProperty(kXmpNsSv, "PackedRaster"), !raw);

        KsRefPtr<KsImage> fresh = open(path);
        apply(fresh.get(), packet);
        EXPECT_EQ(stagesOn(fresh.get()), stagesOn(image.get())) << raw;

        // Off states travel too.
        KsXMP none;
        // Each stage needs an explicit false, since a missing key would leave it on. The array
        // made by toLatin1() lives until the end of the statement, long enough for the call.
        for (const QString& stage : all)
            none.setBool(kXmpNsSv, stage.toLatin1().constData(), false);
        apply(image.get(), none);
        KsXMP second;
        {
            KsReadLocker locker(image->lock());
            image->writeStageSettings(kXmpNsSv, second, KsSettingsGroups(), locker);
        }
        // At this point the fresh image still has its stages on from the first packet. It can end
        // up empty only if the second packet carries the false values.
        apply(fresh.get(), second);
        EXPECT_TRUE(stagesOn(fresh.get()).isEmpty()) << raw;
    }
}

TEST_F(ImageStackTest, MaskSelectsTheStagesWritten)
{
    KsRefPtr<KsImage> image = open(rawFile());
    KsXMP packet;
    {
        KsReadLocker locker(image->lock());
        image->writeStageSettings(kXmpNsSv, packet, KsSettingsGroup::Sharpening, locker);
    }
    // The raw file has other stages on as well, so a writer that ignored the mask would fail here.
    // The check runs over the whole table and demands presence for one row and absence for the
    // others.
    for (const KsStageInfo& stage : KsImage::stageTable())
        EXPECT_EQ(packet.hasProperty(kXmpNsSv, stage.stageName.toLatin1().constData()),
                  stage.stageName == "Sharpening")
            << stage.stageName.toStdString();
    bool on = false;
    EXPECT_TRUE(packet.getBool(kXmpNsSv, "Sharpening", on) && on);

    // writeSettings replaces the namespace; writeStageSettings only adds.
    KsXMP stale;
    stale.setBool(kXmpNsSv, "Leftover", true);
    {
        KsReadLocker locker(image->lock());
        image->writeStageSettings(kXmpNsSv, stale, KsSettingsGroup::Sharpening, locker);
        EXPECT_TRUE(stale.hasProperty(kXmpNsSv, "Leftover"));
        image->writeSettings(kXmpNsSv, stale, KsSettingsGroup::Sharpening, locker);
    }
    EXPECT_FALSE(stale.hasProperty(kXmpNsSv, "Leftover"));
    EXPECT_TRUE(stale.hasProperty(kXmpNsSv, "Sharpening"));
}

TEST_F(ImageStackTest, ReaderDemosaicedDataIgnoresTheConverterRows)
{
    KsRefPtr<KsImage> image(new KsImage);
    {
        KsWriteLocker locker(image->lock());
        // The image is built by hand to get a raw image whose base is a packed raster instead of
        // the converter. No defaults are applied to it, so the stack holds the base alone until
        // the packet arrives.
        KsRefPtr<KsPackedRaster> source(new KsPackedRaster(image.get(), locker));
        source->setSourceKind(KsPackedRaster::XTransSource);
        image->setBaseRaster(source.get(), locker);
    }
    ASSERT_TRUE(image->isRaw());
    ASSERT_TRUE(image->isPackedMode1());
    KsXMP packet;
    // RGGBConverter and RawCA belong to the converter, which this stack lacks, so both are skipped
    // without an error. PlainCA needs only KsColorCorrectionRaster and still goes on.
    packet.setBool(kXmpNsSv, "RGGBConverter", true);
    packet.setBool(kXmpNsSv, "RawCA", true);
    packet.setBool(kXmpNsSv, "PlainCA", true);
    KsMessageLog::clear();
    apply(image.get(), packet);
    EXPECT_EQ(stackClasses(image.get()), (QStringList{"KsPackedRaster", "KsColorCorrectionRaster"}));
    EXPECT_EQ(stagesOn(image.get()), QStringList{"PlainCA"});
    EXPECT_FALSE(KsMessageLog::toHtml().contains(QStringLiteral("<error>")));
}

TEST_F(ImageStackTest, InsertionPoints)
{
    KsRefPtr<KsImage> image = open(rawFile());
    KsWriteLocker locker(image->lock());
    // This leaves just the base and the noise raster, so the expected answers below can be told
    // apart by address.
    for (const char* stage : {"KsColorCorrectionRaster", "KsColorToneRaster"})
        image->deactivateStage(stage, 0, locker);
    KsLayer* layer = image->activeLayer();
    KsRaster* base = layer->baseRaster();
    KsRaster* noise = layer->findRaster("KsNoiseRaster");
    ASSERT_NE(noise, nullptr);
    ASSERT_EQ(layer->rasterCount(), 2);
    // The result is the raster that one of the given class would sit on, whether or not that class
    // is in the stack. KsCropRaster is absent and gets the noise raster; KsNoiseRaster is present
    // and gets the base, not itself.
    EXPECT_EQ(image->findRasterBefore("KsCropRaster", locker), noise);
    EXPECT_EQ(image->findRasterBefore("KsBWRaster", locker), noise);
    EXPECT_EQ(image->findRasterBefore("KsNoiseRaster", locker), base);
    EXPECT_EQ(image->findRasterBefore("KsColorCorrectionRaster", locker), base);
    EXPECT_EQ(image->findRasterBefore("KsPackedRaster", locker), nullptr);

    KsMessageLog::clear();
    // Null is also the answer for a class with nothing beneath it, so only the log tells an
    // unknown name from that case.
    EXPECT_EQ(image->findRasterBefore("KsNoSuchRaster", locker), nullptr);
    EXPECT_TRUE(KsMessageLog::toHtml().contains("KsImage::findRasterBefore: Unknown raster type 'KsNoSuchRaster'"));

    // A stage switched on goes to its place in the order.
    image->activateStage("KsColorToneRaster", 0, locker);
    // The stage that belongs lower is switched on last. It must slip in at index 1 and push the
    // noise raster up to 2, not land on top.
    image->activateStage("KsColorCorrectionRaster", 0, locker);
    EXPECT_EQ(layer->rasterAt(1)->className(), QString("KsColorCorrectionRaster"));
    EXPECT_EQ(layer->rasterAt(2), noise);
    EXPECT_EQ(layer->topRaster()->className(), QString("KsColorToneRaster"));
}

TEST_F(ImageStackTest, FailuresAreLoggedAndTheWalkGoesOn)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    KsMessageLog::clear();
    {
        KsWriteLocker locker(image->lock());
        image->activateStage("KsNoSuchRaster", 0, locker);
        // The source raster's own stage cannot be switched off.
        image->deactivateStage("KsPackedRaster", 0, locker);
    }
    const QString log = KsMessageLog::toHtml();
    // A count of two shows that the first failure did not keep the second call from running.
    // Switching off reports with the same "activating" text as switching on.
    EXPECT_EQ(log.count("Error while activating filter: "), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("Unregistered raster type 'KsNoSuchRaster'"));

    // A filter source row names a class nobody registered here; its
    // boolean is read and nothing happens, and the other rows still apply.
    KsXMP packet;
    packet.setBool(kXmpNsSv, "PSFilterRaster", true);
    packet.setBool(kXmpNsSv, "Crop", true);
    KsMessageLog::clear();
    apply(image.get(), packet);
    EXPECT_EQ(stagesOn(image.get()), QStringList{"Crop"});
}

TEST_F(ImageStackTest, ResetGivesTheDefaultsOfTheKindAndTheDefaultPreset)
{
    KsRefPtr<KsImage> raw = open(rawFile());
    switchOn(raw.get(), {"BlackAndWhite", "Crop", "RawCA"});
    {
        KsWriteLocker locker(raw->lock());
        KsRefPtr<KsPreset> preset;
        raw->resetSettings(locker, preset);
        // With no preset registered the reset still hands back a preset object, one with an empty
        // name, so callers can use the pointer without a null check.
        EXPECT_TRUE(preset->name().isEmpty());
    }
    EXPECT_EQ(stagesOn(raw.get()), kRawDefaults);
    EXPECT_EQ(stackClasses(raw.get()),
              (QStringList{"KsRGGBConverter", "KsColorCorrectionRaster", "KsNoiseRaster", "KsColorToneRaster"}));
    EXPECT_TRUE(raw->isModified());
    // This has to come before the presets are added below, because from then on a newly opened
    // JPEG starts with BlackAndWhite.
    EXPECT_TRUE(stagesOn(open(jpegFile()).get()).isEmpty());

    // With a "Portrait" raw preset that switches Crop on, and a "Neutral"
    // one for other images.
    addBuiltinPreset(ksRawPresetKind, "Portrait", {"Crop"});
    addBuiltinPreset(ksNonRawPresetKind, "Neutral", {"BlackAndWhite"});
    EXPECT_EQ(stagesOn(open(rawFile()).get()), kRawDefaults + QStringList{"Crop"});
    KsRefPtr<KsImage> jpeg = open(jpegFile());
    EXPECT_EQ(stagesOn(jpeg.get()), QStringList{"BlackAndWhite"});
    // An image opened with the "Neutral" preset starts unmodified.
    EXPECT_FALSE(jpeg->isModified());
    {
        KsWriteLocker locker(jpeg->lock());
        KsRefPtr<KsPreset> preset;
        jpeg->resetSettings(locker, preset);
        EXPECT_EQ(preset->name(), QString("Neutral"));
    }
}

// While a chromatic-aberration section is edited the noise stage is out of
// the stack, yet every settings write still records it as on.
TEST_F(ImageStackTest, ParkedNoiseStageIsWrittenAsOn)
{
    KsRefPtr<KsImage> image = open(rawFile());
    switchOn(image.get(), {"PlainCA", "NoiseReduction"});
    auto write = [&](KsXMP& packet) {
        KsReadLocker locker(image->lock());
        image->writeStageSettings(kXmpNsSv, packet, KsSettingsGroups(), locker);
    };
    KsXMP before;
    write(before);
    KsRaster* correction = nullptr;
    {
        KsReadLocker locker(image->lock());
        correction = image->activeLayer()->findRaster("KsColorCorrectionRaster");
        ASSERT_NE(correction, nullptr);
        // Editing section 1, the PlainCA one, takes the noise stage out of the stack. The packet
        // written before this point is the reference for the one written during the edit.
        correction->beginEditing(1, locker);
    }
    EXPECT_FALSE(stagesOn(image.get()).contains("NoiseReduction"));
    KsXMP during;
    write(during);
    bool on = false;
    EXPECT_TRUE(during.getBool(kXmpNsSv, "NoiseReduction", on) && on);
    // The digest covers the whole namespace, so the edit may not alter other written settings
    // either.
    EXPECT_EQ(during.namespaceDigest(kXmpNsSv), before.namespaceDigest(kXmpNsSv));
    {
        KsReadLocker locker(image->lock());
        correction->endEditing(false, locker);
    }
    EXPECT_TRUE(stagesOn(image.get()).contains("NoiseReduction"));
    KsReadLocker locker(image->lock());
    // Being listed as on is not enough: the noise raster must again take its input from the
    // correction raster.
    EXPECT_EQ(image->activeLayer()->findRaster("KsNoiseRaster")->source(), correction);
}
