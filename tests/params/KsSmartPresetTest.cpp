#include "KsFakePresetDialogs.h"

#include "io/KsBlobDialogs.h"
#include "io/KsBlobManager.h"
#include "params/KsCAPresetMgr.h"
#include "params/KsDistortionPresetMgr.h"
#include "params/KsNoisePresetMgr.h"
#include "params/KsSmartPresetKeys.h"
#include "params/KsVignettingPresetMgr.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Info = KsSmartPresetMgr::ImageInfo;

Info lensInfo(float f, float a, float d)
{
    Info info;
    info.fileFormat = "NEF";
    info.make = "Nikon";
    info.model = "D800";
    info.lens = "50mm f/1.8";
    info.focalLength = f;
    info.aperture = a;
    info.focusDistance = d;
    info.iso = 400;
    return info;
}

// Exports every item to a chosen folder and imports every item back.
class FakeBlobDialogs : public KsBlobDialogs
{
public:
    FakeBlobDialogs() { install(this); }
    ~FakeBlobDialogs() override { install(nullptr); }
    void showInformation(const QString&, const QString&) override {}
    void showError(const QString& message, const QString&) override { errors << message; }
    bool confirm(const QString&, const QString&, const QString&) override { return true; }
    bool checkItems(const QString&, const QString&, const QStringList& items, bool, int, const QString&,
                    const QString&, QList<int>& checked) override
    {
        for (int i = 0; i < items.size(); ++i)
            checked << i;
        return true;
    }
    int selectRow(const QString&, const QString&, const QStringList&, int, const QString&, const QString&) override
    {
        return 0;
    }
    QString chooseFolder(const QString&, const QString&) override { return folder; }
    QString folder;
    QStringList errors;
};

class SmartPresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        KsSmartPresetMgr::setStoreRoot(root.path() + "/smart_presets");
    }
    void TearDown() override { KsSmartPresetMgr::setStoreRoot(QString()); }

    void trainCA(KsCAPresetMgr& mgr, const Info& info, float base)
    {
        float shifts[6] = {base, base + 1, base + 2, -base, -base - 1, -base - 2};
        mgr.normalizeShifts(shifts);
        ASSERT_TRUE(mgr.train(info, KsVector(shifts, 6)));
    }

    QTemporaryDir root;
    KsFakePresetDialogs dialogs;
};

} // namespace

TEST(KsSmartPresetKeys, ClampedLog2AndDistances)
{
    EXPECT_FLOAT_EQ(ksClampedLog2(8.0f), 3.0f);
    EXPECT_NEAR(ksClampedLog2(0.001f), -6.6439f, 1e-4);
    EXPECT_NEAR(ksClampedLog2(std::nanf("")), -6.6439f, 1e-4);
    EXPECT_TRUE(std::isinf(ksClampedLog2(std::numeric_limits<float>::infinity())));
    EXPECT_FLOAT_EQ(ksKeyFocusDistance(std::numeric_limits<float>::infinity()), 100.0f);
    // Focal length one doubling apart, two f-stops, focus distance 2 vs 8.
    EXPECT_NEAR(ksVignettingKeyDistance(KsVector(50, 4, 2), KsVector(100, 6, 8)), 1.0f / 0.0225f + 4 + 4, 1e-3);
    EXPECT_NEAR(ksDistortionKeyDistance(KsVector(50.0f, 2.0f), KsVector(100.0f, 8.0f)), 1.0f / 0.0225f + 4, 1e-3);
}

TEST_F(SmartPresetTest, EmptyStoreAnswersPoorWithDefaults)
{
    KsCAPresetMgr ca;
    ca.setImageSize(6000, 4000);
    float shifts[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ca.lookUp(lensInfo(50, 4, 1), shifts), 2);
    for (float s : shifts)
        EXPECT_EQ(s, 0.0f);
    KsVignettingPresetMgr vig;
    KsVector v;
    EXPECT_EQ(vig.lookup(lensInfo(50, 4, 1), v), 2);
    EXPECT_EQ(v, KsVector(0.55f, 0.85f, 1.0f));
    KsNoisePresetMgr noise(4);
    noise.setDefaultValues(KsVector(10, 20, 30, 40));
    EXPECT_EQ(noise.lookup(lensInfo(50, 4, 1), v), 2);
    EXPECT_EQ(v, KsVector(10, 20, 30, 40));
    EXPECT_TRUE(noise.directory().endsWith("/smart_presets/noise_hw4"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// Samples along the aperture axis at f = 50 mm, d = 1 m (the other terms
// vanish). D = (a - a')^2; the nearest sample of each octant is weighted by
// 1 / D.
TEST_F(SmartPresetTest, CABlendsNearestOfEachOctant)
{
    KsCAPresetMgr ca;
    ca.setImageSize(6000, 4000);
    EXPECT_NEAR(ca.scale(), std::sqrt(3000.0 * 3000.0 + 2000.0 * 2000.0), 1e-2);
    trainCA(ca, lensInfo(50, 4, 1), 1.0f);   // A
    trainCA(ca, lensInfo(50, 6, 1), 11.0f);  // B
    struct Row
    {
        float aperture;
        float expected0;  // the first shift; the others follow the same weights
        int code;
    } table[] = {
        {4.5f, 0.9f * 1 + 0.1f * 11, 0},  // D 0.25 and 2.25: weights 4 and 4/9
        {6.0f, 11.0f, 0},                 // on a sample
        {5.0f, 6.0f, 0},                  // half way
        {8.0f, 11.0f, 1},                 // beyond the range: only B's octant, D 4
        {12.0f, 11.0f, 2},                // D 36
        {2.0f, 1.0f, 1},                  // below the range, D 4
    };
    for (const Row& row : table) {
        float shifts[6];
        EXPECT_EQ(ca.lookUp(lensInfo(50, row.aperture, 1), shifts), row.code) << row.aperture;
        EXPECT_NEAR(shifts[0], row.expected0, 1e-3) << row.aperture;
        EXPECT_NEAR(shifts[3], -row.expected0, 1e-3) << row.aperture;
    }
    // A nearer sample in A's octant displaces A: D 0.09 against B's 2.25.
    trainCA(ca, lensInfo(50, 4.2f, 1), 3.0f);
    float shifts[6];
    EXPECT_EQ(ca.lookUp(lensInfo(50, 4.5f, 1), shifts), 0);
    const float wc = 1 / 0.09f, wb = 1 / 2.25f;
    EXPECT_NEAR(shifts[0], (wc * 3 + wb * 11) / (wc + wb), 1e-3);
    // Focal length counts on the log scale over 0.15: 50 against 100 mm is
    // D = 44.4 and so poor.
    EXPECT_EQ(ca.lookUp(lensInfo(100, 6, 1), shifts), 2);
}

TEST_F(SmartPresetTest, CAWithoutUsableKey)
{
    KsCAPresetMgr ca;
    trainCA(ca, lensInfo(50, 4, 1), 1.0f);
    Info noLens = lensInfo(50, 4, 1);
    noLens.lens.clear();
    Info tinyFocal = lensInfo(0.05f, 4, 1);
    Info noAperture = lensInfo(50, std::nanf(""), 1);
    for (const Info& info : {noLens, tinyFocal, noAperture}) {
        float shifts[6] = {5, 5, 5, 5, 5, 5};
        EXPECT_EQ(ca.lookUp(info, shifts), 2);
        EXPECT_EQ(shifts[0], 0.0f);
    }
    // Focused at infinity on both sides compares as equal, not as NaN.
    trainCA(ca, lensInfo(50, 4, std::numeric_limits<float>::infinity()), 7.0f);
    float shifts[6];
    EXPECT_EQ(ca.lookUp(lensInfo(50, 4, std::numeric_limits<float>::infinity()), shifts), 0);
    EXPECT_NEAR(shifts[0], 7.0f, 1e-4);
}

// The radial-basis blend with widths 2 and the inverse quartic kernel
// k(r) = 1 / sqrt(r^4 + 1): the kernel-weighted mean of the samples, pulled
// towards the best one by c = k^2. Keys one stop from a sample are r = 0.5
// away, so k^2 = 16/17 and with equal weights the result is
// best + (mean - best) / 17.
TEST_F(SmartPresetTest, NoiseAndDistortionBlendByRadialBasis)
{
    KsNoisePresetMgr noise(3);
    Info info = lensInfo(50, 4, 1);
    info.iso = 400;
    ASSERT_TRUE(noise.train(info, KsVector(1, 2, 3, 4)));
    info.iso = 1600;
    ASSERT_TRUE(noise.train(info, KsVector(5, 6, 7, 8)));
    struct Row
    {
        float iso;
        float expected0;  // the other values follow at +1, +2, +3
        int code;
    } table[] = {
        {800, 1 + 2.0f / 17, 0},  // half way: the first of two equal matches pulls
        {400, 1, 0},              // on a sample: that sample
        {3200, 4.930565f, 1},     // r 0.5 and 1.5: k 0.970143 and 0.406138
    };
    for (const Row& row : table) {
        info.iso = row.iso;
        KsVector v;
        EXPECT_EQ(noise.lookup(info, v), row.code) << row.iso;
        ASSERT_EQ(v.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], row.expected0 + i, 1e-4) << row.iso << " value " << i;
    }

    // Focal length counts on the plain log2 scale here: 24 and 96 mm are
    // two stops from 48 mm, r = 0.5 each.
    KsDistortionPresetMgr dist;
    ASSERT_TRUE(dist.train(lensInfo(24, 8, 3), KsVector(0.1f, 0.2f, 0.3f)));
    ASSERT_TRUE(dist.train(lensInfo(96, 8, 3), KsVector(0.3f, 0.4f, 0.5f)));
    KsVector v;
    dist.lookup(lensInfo(48, 8, 3), v);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v[i], 0.1f * (i + 1) + 0.1f / 17, 1e-5) << i;
}

// The vignetting store blends only the nearest sample of each octant: at
// f/5 the f/2 sample is displaced by the f/4 one below, and f/8 is above.
TEST_F(SmartPresetTest, VignettingBlendsNearestOfEachOctantByRadialBasis)
{
    KsVignettingPresetMgr vig;
    ASSERT_TRUE(vig.train(lensInfo(50, 2, 2), KsVector(0.2f, 0.5f, 1.0f)));
    ASSERT_TRUE(vig.train(lensInfo(50, 4, 2), KsVector(0.4f, 0.7f, 1.0f)));
    ASSERT_TRUE(vig.train(lensInfo(50, 8, 2), KsVector(0.8f, 0.9f, 1.2f)));
    KsVector v;
    EXPECT_EQ(vig.lookup(lensInfo(50, 5, 2), v), 0);
    // f/4 at r 0.5 (k 0.970143, the best), f/8 at r 1.5 (k 0.406138); with
    // f/2 as well the first value would be 0.40268.
    const KsVector expected(0.406943f, 0.703472f, 1.003472f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v[i], expected[i], 1e-4) << i;
}

TEST_F(SmartPresetTest, TrainAsksBeforeOverwriting)
{
    KsDistortionPresetMgr dist;
    const Info info = lensInfo(24, 8, 3);
    ASSERT_TRUE(dist.train(info, KsVector(0.1f, 0.2f, 0.3f)));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    dialogs.answers = {1};  // No
    EXPECT_FALSE(dist.train(info, KsVector(0.5f, 0.5f, 0.5f)));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0],
              QStringLiteral("A record for 'NEF : Nikon : D800 : 50mm f/1.8' already exists.  Okay to overwrite?"));
    KsVector v;
    EXPECT_EQ(dist.lookup(info, v), 0);
    EXPECT_EQ(v, KsVector(0.1f, 0.2f, 0.3f));
    dialogs.answers = {0};  // Yes
    EXPECT_TRUE(dist.train(info, KsVector(0.5f, 0.5f, 0.5f)));
    dist.lookup(info, v);
    EXPECT_EQ(v, KsVector(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(dist.readSamples(info).size(), 1);

    Info none;
    EXPECT_FALSE(dist.train(none, KsVector(0, 0, 0)));
    EXPECT_EQ(dialogs.titles.last(), QStringLiteral("Error"));
}

TEST_F(SmartPresetTest, ResetAndViewRecords)
{
    KsNoisePresetMgr noise(3);
    const Info at400 = lensInfo(50, 4, 1);
    Info at1600 = at400;
    at1600.iso = 1600;
    ASSERT_TRUE(noise.train(at400, KsVector(1, 2, 3, 4)));
    ASSERT_TRUE(noise.train(at1600, KsVector(5, 6, 7, 8)));
    KsVector v;
    Info at800 = at400;
    at800.iso = 800;
    EXPECT_EQ(noise.lookup(at800, v), 0);

    dialogs.removeRows = {0, 0, 7};
    EXPECT_TRUE(noise.viewRecords(at400, "Noise reduction"));
    EXPECT_EQ(dialogs.viewTitle, QStringLiteral("Noise reduction"));
    EXPECT_EQ(dialogs.viewRows.size(), 2);
    ASSERT_EQ(noise.readSamples(at400).size(), 1);
    EXPECT_EQ(noise.readSamples(at400)[0].values, KsVector(5, 6, 7, 8));

    dialogs.answers = {1};
    EXPECT_FALSE(noise.resetRecords(at400));
    dialogs.answers = {0};
    EXPECT_TRUE(noise.resetRecords(at400));
    EXPECT_EQ(noise.lookup(at400, v), 2);
    dialogs.answers = {0};
    EXPECT_FALSE(noise.resetRecords(at400));  // nothing left to remove
}

TEST_F(SmartPresetTest, DamagedRecordIsNoData)
{
    KsVignettingPresetMgr vig;
    const Info info = lensInfo(35, 2.8f, 2);
    {
        KsBlobManager store(vig.directory(), vig.extension());
        store.write(vig.recordName(info), vig.recordDescription(info), QByteArray("\x53\x52\x50\x53garbage", 11));
    }
    KsVector v;
    EXPECT_EQ(vig.lookup(info, v), 2);
    EXPECT_EQ(v, vig.defaultValues());
    EXPECT_FALSE(vig.train(info, KsVector(0.5f, 0.9f, 1.2f)));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("Damaged smart preset record"));
}

TEST_F(SmartPresetTest, HostileNamesStayInTheStoreAndRoundTrip)
{
    KsCAPresetMgr ca;
    Info info = lensInfo(50, 4, 1);
    info.make = QString::fromUtf8("Ästhetik Co.");
    info.model = "../../X 100/..";
    info.lens = QString::fromUtf8("50mm f/1.8 . \u5149");
    trainCA(ca, info, 2.0f);
    Info other = info;
    other.model = "../../X 100/.";
    trainCA(ca, other, 4.0f);
    float shifts[6];
    EXPECT_EQ(ca.lookUp(info, shifts), 0);
    EXPECT_NEAR(shifts[0], 2.0f, 1e-4);
    EXPECT_EQ(ca.lookUp(other, shifts), 0);
    EXPECT_NEAR(shifts[0], 4.0f, 1e-4);
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(ca.directory()).absolutePath()) << qPrintable(path);
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(SmartPresetTest, ExportThenImportGivesTheSameLookups)
{
    FakeBlobDialogs blobDialogs;
    QTemporaryDir exportDir;
    {
        KsCAPresetMgr ca;
        trainCA(ca, lensInfo(50, 4, 1), 1.0f);
        trainCA(ca, lensInfo(50, 8, 1), 5.0f);
        Info second = lensInfo(85, 2, 3);
        second.lens = "85mm";
        trainCA(ca, second, 9.0f);
        blobDialogs.folder = exportDir.path();
        ca.exportStore();
    }
    QTemporaryDir fresh;
    KsSmartPresetMgr::setStoreRoot(fresh.path());
    KsCAPresetMgr ca;
    float before[6];
    EXPECT_EQ(ca.lookUp(lensInfo(50, 5, 1), before), 2);
    ca.importStore();
    EXPECT_TRUE(blobDialogs.errors.isEmpty());
    float shifts[6];
    EXPECT_EQ(ca.lookUp(lensInfo(50, 5, 1), shifts), 0);
    EXPECT_NEAR(shifts[0], (1.0f + 5.0f / 9.0f) / (1.0f + 1.0f / 9.0f), 1e-3);
    Info second = lensInfo(85, 2, 3);
    second.lens = "85mm";
    EXPECT_EQ(ca.lookUp(second, shifts), 0);
    EXPECT_NEAR(shifts[0], 9.0f, 1e-4);
}
