/*
 * Runs the same tests over two trained sections of the crop stage, lens distortion and vignetting,
 * each described by a table row of slots, store and expected values. Records are trained on disk,
 * a tile makes the stage look them up, and a slot is triggered with scripted dialog answers; the
 * record file, the store and the stage's cached values are then compared. The fixture points the
 * process-wide store root at a temporary folder and restores it afterwards.
 */
#include "CropStageFixture.h"
#include "FakeBlobDialogs.h"

#include "formats/metadata/KsMetadata.h"
#include "io/KsBlobManager.h"
#include "params/KsDistortionPresetMgr.h"
#include "params/KsFakePresetDialogs.h"
#include "params/KsVignettingPresetMgr.h"
#include "processing/stages/KsSmartPresetInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace croptest;

namespace {

using Info = KsSmartPresetMgr::ImageInfo;

// One trained section of the stage: its store, its slots, its lookup.
struct Section
{
    const char* name;
    // A factory rather than an instance, so no manager object is kept across a change of store
    // root.
    std::function<std::unique_ptr<KsSmartPresetMgr>()> store;
    void (KsCropRaster::*reset)();
    void (KsCropRaster::*exportAll)();
    void (KsCropRaster::*importAll)();
    void (KsCropRaster::*copyFromOther)();
    void (KsCropRaster::*view)();
    KsCropRaster::LensValues (KsCropRaster::*cache)() const;
    KsVector trained;
    QString viewTitle;
};

// GoogleTest finds this by name and prints the section's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const Section& s, std::ostream* os) { *os << s.name; }

const Section kSections[] = {
    {"distortion", [] { return std::unique_ptr<KsSmartPresetMgr>(new KsDistortionPresetMgr); },
     &KsCropRaster::distResetPreset, &KsCropRaster::distExportPresets, &KsCropRaster::distImportPresets,
     &KsCropRaster::distCopyFromOtherPreset, &KsCropRaster::distViewPreset, &KsCropRaster::distortionCache,
     KsVector(0.1f, -0.2f, 0.3f), "Lens distortion"},
    {"vignetting", [] { return std::unique_ptr<KsSmartPresetMgr>(new KsVignettingPresetMgr); },
     &KsCropRaster::vigResetPreset, &KsCropRaster::vigExportPresets, &KsCropRaster::vigImportPresets,
     &KsCropRaster::vigCopyFromOtherPreset, &KsCropRaster::vigViewPreset, &KsCropRaster::vignettingCache,
     KsVector(0.4f, 0.7f, 0.53125f), "Vignetting"},
};

// Describes one shot in which the camera model alone varies; switching from D800 to D850 is enough
// to lead to another record.
void setCamera(KsMetadata& m, const char* model)
{
    m.output.formatKey = "NEF";
    m.tiff.Make.set("NIKON CORPORATION", 0);
    m.tiff.Model.set(model, 0);
    m.aux.LensCandidates.set({"AF-S Nikkor 35mm f/1.8G"}, 0);
    m.exif.FocalLength.set(35.0f, 0);
    m.exif.FNumber.set(4.0f, 0);
    m.aux.ApproximateFocusDistance.set(3.0f, 0);
}

// A file that is missing or cannot be opened gives an empty array, so two missing files compare
// equal; check for content where that matters.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stage with both sections in trained mode over a store of its own.
class CropPresetsTest : public ::testing::TestWithParam<Section>
{
protected:
    // The root is saved before it is switched, and info is taken after the metadata is filled in,
    // since it is computed from that metadata.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedRoot = KsSmartPresetMgr::storeRoot();
        useStore("store");
        setCamera(stage.image->record, "NIKON D800");
        stage.edit([](KsCropRaster::Settings& s) {
            s.distortionMode = 0;
            s.vigMode = 0;
            s.cropRect = KsRect(0, 0, 96, 64);
        });
        info = ksSmartPresetInfo(&stage.image->record);
    }
    void TearDown() override { KsSmartPresetMgr::setStoreRoot(savedRoot); }

    void useStore(const QString& name) { KsSmartPresetMgr::setStoreRoot(dir.filePath(name)); }
    const Section& section() const { return GetParam(); }
    std::unique_ptr<KsSmartPresetMgr> store() const { return section().store(); }
    void run(void (KsCropRaster::*slot)()) { (stage.crop.get()->*slot)(); }

    void train(const Info& at) { ASSERT_TRUE(store()->train(at, section().trained)); }
    // The stage's lookup as the next tile makes it.
    KsCropRaster::LensValues lookup()
    {
        stage.tile(0, KsRect(0, 0, 16, 16));
        return (stage.crop.get()->*section().cache)();
    }
    // Results below 2 mean that a record matched; 2 comes with default values. ASSERT_TRUE leaves
    // just this helper, so an invalid cache is reported without comparing its numbers.
    void expectTrained(const KsCropRaster::LensValues& v) const
    {
        ASSERT_TRUE(v.valid);
        EXPECT_LT(v.result, 2);
        EXPECT_NEAR(v.a, section().trained[0], 1e-3f);
        EXPECT_NEAR(v.b, section().trained[1], 1e-3f);
        EXPECT_NEAR(v.c, section().trained[2], 1e-3f);
    }
    void expectDefault(const KsCropRaster::LensValues& v) const
    {
        ASSERT_TRUE(v.valid);
        EXPECT_EQ(v.result, 2);
        const KsVector d = store()->defaultValues();
        EXPECT_FLOAT_EQ(v.a, d[0]);
        EXPECT_FLOAT_EQ(v.b, d[1]);
        EXPECT_FLOAT_EQ(v.c, d[2]);
    }
    // Worked out anew from info and the current store root, so the path moves as soon as a test
    // changes either one.
    QString recordPath() const
    {
        return store()->directory() + "/" + KsBlobManager::encodeName(store()->recordName(info)) + "."
               + store()->extension();
    }

    QTemporaryDir dir;
    QString savedRoot;
    CropStage stage{96, 64, true, true};
    Info info;
    KsFakePresetDialogs boxes;
    FakeBlobDialogs lists;
};

TEST_P(CropPresetsTest, ResetAsksThenRemovesTheRecord)
{
    train(info);
    expectTrained(lookup());
    const QByteArray before = fileBytes(recordPath());
    ASSERT_FALSE(before.isEmpty());

    // "No" and a closed box keep the record and the lookup.
    boxes.answers = {1, -1};
    run(section().reset);
    run(section().reset);
    ASSERT_EQ(boxes.questions.size(), 2);
    EXPECT_TRUE(boxes.questions.first().contains(store()->recordDescription(info)));
    EXPECT_EQ(fileBytes(recordPath()), before);
    // Read without a tile, because a fresh lookup would hide a cache that had been dropped.
    expectTrained((stage.crop.get()->*section().cache)());

    // "Yes" removes it: the store answers "poor" with the defaults, and
    // the stage goes manual, keeping the values it showed.
    boxes.answers = {0};
    run(section().reset);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(store()->readSamples(info).isEmpty());
    KsVector values;
    EXPECT_EQ(store()->lookup(info, values), int(KsSmartPresetMgr::Poor));
    EXPECT_EQ(values, store()->defaultValues());
    EXPECT_FALSE((stage.crop.get()->*section().cache)().valid);
    {
        KsMutexLocker locker(stage.settings().mutex());
        // Manual mode is 1 for distortion but 2 for vignetting. The middle trained value is the
        // one compared: distortion1 at -0.2, or vigR2 at 0.7.
        const bool distortion = section().reset == &KsCropRaster::distResetPreset;
        EXPECT_EQ(distortion ? stage.settings().distortionMode : stage.settings().vigMode, distortion ? 1 : 2);
        const float shown = distortion ? stage.settings().distortion1 : stage.settings().vigR2;
        EXPECT_NEAR(shown, section().trained[1], 1e-3f);
    }
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_P(CropPresetsTest, ViewShowsTheSamplesAndKeepsThem)
{
    train(info);
    expectTrained(lookup());
    const QByteArray before = fileBytes(recordPath());
    run(section().view);
    EXPECT_EQ(boxes.viewTitle, section().viewTitle);
    ASSERT_EQ(boxes.viewRows.size(), 1);
    EXPECT_TRUE(boxes.viewRows.first().startsWith("35, ")) << qPrintable(boxes.viewRows.first());
    // The row ends in the sample's values at four significant digits, which for distortion reads
    // 0.1, -0.2, 0.3 after the colon.
    const QString values = QString(" : %1, %2, %3")
                               .arg(double(section().trained[0]), 0, 'g', 4)
                               .arg(double(section().trained[1]), 0, 'g', 4)
                               .arg(double(section().trained[2]), 0, 'g', 4);
    EXPECT_TRUE(boxes.viewRows.first().endsWith(values)) << qPrintable(boxes.viewRows.first());
    EXPECT_EQ(fileBytes(recordPath()), before);
    expectTrained((stage.crop.get()->*section().cache)());

    // An image without a record shows nothing and writes nothing.
    boxes.viewRows.clear();
    setCamera(stage.image->record, "NIKON D850");
    // Taken again because recordPath() would otherwise still name the file of the first camera.
    info = ksSmartPresetInfo(&stage.image->record);
    run(section().view);
    EXPECT_TRUE(boxes.viewRows.isEmpty());
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_P(CropPresetsTest, ExportedRecordImportsIntoAnEmptyStore)
{
    train(info);
    const QString folder = dir.filePath("exported");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exported = folder + "/" + QFileInfo(recordPath()).fileName();

    // Cancelling the list or the folder chooser writes nothing.
    lists.folder = folder;
    // In this run the folder is set but the list is not accepted; the next one accepts the list
    // but gets an empty folder, which counts as cancelling.
    run(section().exportAll);
    lists.acceptList = true;
    lists.folder.clear();
    run(section().exportAll);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    lists.folder = folder;
    run(section().exportAll);
    ASSERT_EQ(lists.listed, QStringList{store()->recordDescription(info)});
    EXPECT_EQ(fileBytes(exported), fileBytes(recordPath()));

    // A fresh store: the stage has looked up nothing there.
    useStore("fresh");
    // Switching the root does not tell the stage anything; this call makes it drop its lookup, so
    // the next tile asks the fresh store.
    stage.crop->onLensInfoChanged();
    expectDefault(lookup());
    lists.acceptList = false;
    run(section().importAll);
    EXPECT_FALSE(QFile::exists(recordPath()));

    lists.acceptList = true;
    run(section().importAll);
    EXPECT_EQ(fileBytes(recordPath()), fileBytes(exported));
    ASSERT_EQ(store()->readSamples(info).size(), 1);
    // The stage forgets its earlier lookup and finds the imported values.
    expectTrained(lookup());
    EXPECT_TRUE(lists.errors.isEmpty());
}

TEST_P(CropPresetsTest, CopyFromOtherCameraTakesItsRecord)
{
    Info other = info;
    other.model = "D850";
    train(other);
    // This leaves a default result in the cache, so the trained values found at the end also show
    // that the copy slot discarded it.
    expectDefault(lookup());

    // "No", then a cancelled list: nothing is written.
    boxes.answers = {1, 0};
    lists.row = -1;
    run(section().copyFromOther);
    run(section().copyFromOther);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(store()->readSamples(info).isEmpty());

    boxes.answers = {0};
    lists.row = 0;
    run(section().copyFromOther);
    ASSERT_EQ(lists.listed, QStringList{store()->recordDescription(other)});
    const QList<KsSmartPresetMgr::Sample> copied = store()->readSamples(info);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first().values, section().trained);
    // It is a copy, not a move: the other camera keeps its sample.
    EXPECT_EQ(store()->readSamples(other).size(), 1);
    expectTrained(lookup());
    EXPECT_TRUE(lists.errors.isEmpty());
}

// Each test runs once per row of kSections, with the row's name in the test name. GoogleTest
// requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sections, CropPresetsTest, ::testing::ValuesIn(kSections),
                         [](const ::testing::TestParamInfo<Section>& p) { return std::string(p.param.name); });

} // namespace
