/*
 * Checks which preset a newly opened image starts from, how an image's settings are compared with
 * the saved ones, and how it stores them as presets. The tests share the fixture's image and
 * preset helpers. The origin test works on bare metadata, walking two tables of cases through
 * chooseDefaultPreset and then taking the fallback presets away. The settings tests open a raw
 * file, change its switches and compare serialized packets or stored presets. The last test starts
 * from an image with no source, because the preset manager's kind depends on the base raster.
 */
#include "ImageStackFixture.h"

#include "core/KsMessageLog.h"
#include "processing/stages/KsPackedRaster.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetType.h"

#include <functional>

namespace {

// One row of the origin table: fill builds the metadata, original is the answer expected when the
// image is not raw, and what labels a failure.
struct OriginCase
{
    const char* what;
    std::function<void(KsMetadata&)> fill;
    bool original;
};

// Sets up the baseline that counts as a camera original. Each row then adds or removes one thing,
// so a false answer can be put down to that change.
void camera(KsMetadata& m, const char* format)
{
    m.tiff.Make.set(QStringLiteral("Acme"), 1);
    m.tiff.Model.set(QStringLiteral("Snap 5"), 1);
    m.output.formatKey = QLatin1String(format);
}

} // namespace

// Each default setting names a different preset, so the name that comes back shows which setting
// was read.
TEST_F(ImageStackTest, DefaultPresetsByOrigin)
{
    addBuiltinPreset(ksNonRawPresetKind, "Neutral", {});
    addBuiltinPreset(ksNonRawPresetKind, "Vivid", {});
    addBuiltinPreset(ksNonRawPresetKind, "Matte", {});
    addBuiltinPreset(ksNonRawPresetKind, "Filtered", {});
    addBuiltinPreset(ksRawPresetKind, "Portrait", {});
    addBuiltinPreset(ksRawPresetKind, "Landscape", {});
    QSettings settings;
    settings.setValue("preset_defaults/jpeg", "Vivid");
    settings.setValue("preset_defaults/tiff", "Matte");
    settings.setValue("preset_defaults/ps_filter", "Filtered");

    const OriginCase cases[] = {
        {"camera JPEG", [](KsMetadata& m) { camera(m, "JPEG"); }, true},
        {"camera TIFF", [](KsMetadata& m) { camera(m, "TIFF"); }, true},
        {"converter's creator tool", [](KsMetadata& m) {
             camera(m, "JPEG");
             m.xmpBasic.CreatorTool.set(QStringLiteral("Adobe Photoshop Lightroom"), 1);
         },
         false},
        {"creator tool in another case", [](KsMetadata& m) {
             camera(m, "JPEG");
             // The lower-case name must still count as a converter's, so the match can't depend on
             // case.
             m.xmpBasic.CreatorTool.set(QStringLiteral("dxo opticspro"), 1);
         },
         false},
        {"an unrelated creator tool", [](KsMetadata& m) {
             camera(m, "JPEG");
             m.xmpBasic.CreatorTool.set(QStringLiteral("Firmware 1.2"), 1);
         },
         true},
        {"linked settings", [](KsMetadata& m) {
             camera(m, "JPEG");
             // The property is set to false, yet the row expects false for original: being present
             // is what counts, not the value.
             m.xmp().setBool(kXmpNsSvLink, "Crop", false);
         },
         false},
        {"link to a raw original", [](KsMetadata& m) {
             camera(m, "TIFF");
             m.xmp().setString(kXmpNsSv, "OriginalRawFile", QStringLiteral("IMG_1.CR2"));
         },
         false},
        {"link to an original", [](KsMetadata& m) {
             camera(m, "JPEG");
             m.xmp().setString(kXmpNsSv, "OriginalFile", QStringLiteral("IMG_1.JPG"));
         },
         false},
        {"no model", [](KsMetadata& m) {
             camera(m, "JPEG");
             // Undoes what camera() set. Make alone is not enough, and the next row shows the same
             // for the model alone.
             m.tiff.Model.setState(KsItemBase::NeverSet);
         },
         false},
        {"no make", [](KsMetadata& m) {
             camera(m, "JPEG");
             m.tiff.Make.setState(KsItemBase::NeverSet);
         },
         false},
    };
    for (const OriginCase& c : cases) {
        KsMetadata metadata;
        c.fill(metadata);
        EXPECT_EQ(KsImage::isCameraOriginal(false, metadata), c.original) << c.what;
        // The raw flag outweighs the metadata: even the rows without make or model count as
        // originals.
        EXPECT_TRUE(KsImage::isCameraOriginal(true, metadata)) << c.what;
        KsRefPtr<KsPreset> preset;
        ASSERT_TRUE(KsImage::chooseDefaultPreset(0, false, metadata, preset)) << c.what;
        // A non-original ignores the format's setting: the converter's JPEG gets Neutral although
        // jpeg names Vivid. The last branch relies on the table holding just JPEG and TIFF rows.
        const QString expected =
            !c.original ? "Neutral" : metadata.output.formatKey == "JPEG" ? "Vivid" : "Matte";
        EXPECT_EQ(preset->name(), expected) << c.what;
        EXPECT_EQ(preset->kind(), ksNonRawPresetKind.kind());
        // The filter plug-in's images take their own default, whatever
        // their metadata says.
        ASSERT_TRUE(KsImage::chooseDefaultPreset(2, false, metadata, preset));
        EXPECT_EQ(preset->name(), QString("Filtered")) << c.what;
    }

    struct Named { const char* key; const char* value; int mode; bool raw; const char* expected; };
    // An empty or unknown name falls back to Neutral for non-raw images and Portrait for raw ones.
    // In the first row jpeg still names Vivid and the metadata is a camera JPEG, so Neutral shows
    // that mode 2 does not fall back through the format's setting.
    const Named named[] = {
        {"preset_defaults/ps_filter", "Missing", 2, false, "Neutral"},
        {"preset_defaults/ps_filter", "", 2, false, "Neutral"},
        {"preset_defaults/jpeg", "Missing", 0, false, "Neutral"},
        {"preset_defaults/raw_image", "", 0, true, "Portrait"},
        {"preset_defaults/raw_image", "Landscape", 0, true, "Landscape"},
        {"preset_defaults/raw_image", "Missing", 0, true, "Portrait"},
        // Settings never pass between the kinds.
        {"preset_defaults/raw_image", "Vivid", 0, true, "Portrait"},
    };
    for (const Named& n : named) {
        settings.setValue(n.key, n.value);
        KsMetadata metadata;
        camera(metadata, "JPEG");
        KsRefPtr<KsPreset> preset;
        ASSERT_TRUE(KsImage::chooseDefaultPreset(n.mode, n.raw, metadata, preset)) << n.key << n.value;
        EXPECT_EQ(preset->name(), QString(n.expected)) << n.key << " " << n.value;
    }
    // With the two fallback presets gone the choice has to fail, although Vivid and Landscape
    // still exist: no other preset steps in. The raw setting is cleared because the last row left
    // a name in it, and the empty metadata is no camera original, so it needs Neutral.
    QFile::remove(builtinFolder() + "/Neutral.cooked_preset");
    QFile::remove(builtinFolder() + "/Portrait.raw_preset");
    KsPresetDatabase::instance().reload();
    settings.setValue("preset_defaults/raw_image", "");
    KsMetadata metadata;
    KsRefPtr<KsPreset> preset;
    EXPECT_FALSE(KsImage::chooseDefaultPreset(0, false, metadata, preset));
    EXPECT_FALSE(KsImage::chooseDefaultPreset(0, true, metadata, preset));
}

TEST_F(ImageStackTest, SavedSettingsAndTheComparison)
{
    KsRefPtr<KsImage> image = open(rawFile());
    // Serializes the stage settings so that two states can be compared byte for byte. It takes the
    // read lock itself, for the length of one call.
    auto packet = [&] {
        KsXMP xmp;
        KsReadLocker locker(image->lock());
        image->writeStageSettings(kXmpNsSv, xmp, KsSettingsGroups(), locker);
        return xmp.serialize(false);
    };
    // Must come before the edits, since it fixes the state that the comparison and the revert
    // return to.
    image->rememberSavedSettings();
    const QByteArray saved = packet();
    switchOn(image.get(), {"BlackAndWhite", "Crop"});
    KsXMP off;
    off.setBool(kXmpNsSv, "Sharpening", false);
    apply(image.get(), off);
    const QByteArray current = packet();
    // Guards the checks below: if the edits changed nothing, they would pass without proving
    // anything.
    ASSERT_NE(current, saved);

    // Showing the saved settings is temporary; the edits must come back unchanged, and the image
    // must still count as modified afterwards.
    image->showSavedSettings();
    EXPECT_EQ(packet(), saved);
    image->restoreCurrentSettings();
    EXPECT_EQ(packet(), current);

    ASSERT_TRUE(image->isModified());
    image->revertToSavedSettings();
    EXPECT_FALSE(image->isModified());
    EXPECT_EQ(packet(), saved);
}

TEST_F(ImageStackTest, LastSavedPresets)
{
    KsRefPtr<KsImage> image = open(rawFile());
    switchOn(image.get(), {"Crop"});
    image->storeLastSavedPresets();
    KsRefPtr<KsPreset> plain;
    KsRefPtr<KsPreset> withCrop;
    ASSERT_TRUE(ksFindPreset(ksRawPresetKind.kind(), ksLastSavedSettingsName(), plain));
    ASSERT_TRUE(ksFindPreset(ksRawPresetKind.kind(), ksLastSavedWithCropName(), withCrop));
    // The plain preset leaves the crop out altogether instead of storing it as off. The Sharpening
    // check shows that the preset is not simply empty.
    EXPECT_FALSE(plain->xmp().hasProperty(kXmpNsSv, "Crop"));
    EXPECT_TRUE(plain->xmp().hasProperty(kXmpNsSv, "Sharpening"));
    bool on = false;
    EXPECT_TRUE(withCrop->xmp().getBool(kXmpNsSv, "Crop", on) && on);

    // A second store replaces the first.
    KsXMP packet;
    packet.setBool(kXmpNsSv, "Crop", false);
    apply(image.get(), packet);
    image->storeLastSavedPresets();
    ASSERT_TRUE(ksFindPreset(ksRawPresetKind.kind(), ksLastSavedWithCropName(), withCrop));
    // The crop is now stored as off, not left out. The variable still holds true from the first
    // read, so a read that left it alone would fail here.
    EXPECT_TRUE(withCrop->xmp().getBool(kXmpNsSv, "Crop", on) && !on);
}

TEST_F(ImageStackTest, PresetManagerTakesTheKindOnceTheSourceExists)
{
    KsRefPtr<KsImage> image(new KsImage);
    // Clearing the log first ties the message checked below to this early call.
    KsMessageLog::clear();
    KsPresetManager* early = image->presetManager();
    EXPECT_EQ(early->presetType().kind(), ksNonRawPresetKind.kind());
    EXPECT_TRUE(KsMessageLog::toHtml().contains("Tried to access preset manager before creating base raster"));
    {
        // The scope ends the write lock before the manager is asked for again.
        KsWriteLocker locker(image->lock());
        KsRefPtr<KsPackedRaster> source(new KsPackedRaster(image.get(), locker));
        source->setSourceKind(KsPackedRaster::MonoDngSource);
        image->setBaseRaster(source.get(), locker);
    }
    KsPresetManager* manager = image->presetManager();
    EXPECT_EQ(manager->presetType().kind(), ksRawPresetKind.kind());
    // Once the kind is settled, repeated calls return the same manager.
    EXPECT_EQ(image->presetManager(), manager);
}
