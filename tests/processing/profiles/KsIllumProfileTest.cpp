/*
 * Checks KsIllumProfile, the correction for one light: an info record, a 3 x 3 matrix with its
 * stored inverse, a 25 x 25 table and a list of data sets. Small builders make profiles whose
 * matrix and table values follow from one scale, so blends and round trips can be predicted by
 * hand. Records go through an in-memory stream, files through a temporary folder. The run, plane
 * and pixel forms are compared with a reference worked out colour by colour with map3 and
 * applyToColor, mostly by exact equality. The last test changes the current kernel path, so it has
 * to put the old one back.
 */
#include "processing/profiles/KsIllumProfile.h"
#include "SampleFolder.h"

#include "core/KsMessageLog.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsCameraMatrix.h"
#include "io/KsGUIDTagged.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsColorDifference.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsWhitePoint.h"
#include "color/KsLut2x4.h"
#include "processing/profiles/KsProfileDataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <random>
#include <vector>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{
// The QByteArray constructor copies the bytes, so the result stays valid after the stream is gone.
QByteArray bytesOf(KsMemoryStream& stream)
{
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

// Takes any callable that writes to a stream. A KsTaggedWriter made inside that callable is
// destroyed before bytesOf runs, so whatever its destructor still writes is part of the returned
// bytes.
template <typename Write>
QByteArray recordOf(Write write)
{
    KsMemoryStream out;
    write(out);
    return bytesOf(out);
}

// The bytes come in by value, so the buffer the stream reads from belongs to this call and lives
// until the Info has been read.
KsIllumProfile::Info readInfo(QByteArray bytes)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    KsIllumProfile::Info info;
    info.read(in);
    return info;
}

// Fills a profile of the caller's. With withDataSets false, a test can read a record that holds
// data sets and check that they are left out.
void readProfile(QByteArray bytes, KsIllumProfile& profile, bool withDataSets)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    profile.read(in, withDataSets);
}

// The rows are (a, b, 0), (0, a, b) and (b, 0, a), with determinant a^3 + b^3. It is therefore
// invertible for the positive values used here: a = 2 and b = 0.5 give 8.125.
KsMatrix matrixOf(float a, float b)
{
    const float values[9] = {a, b, 0, 0, a, b, b, 0, a};
    return KsMatrix(values, 3, 3);
}

// A profile of one light with a matrix and a table value of its own.
KsIllumProfile profileOf(int type, float kelvin, float scale)
{
    KsIllumProfile profile;
    profile.setMatrixTransform(matrixOf(scale, 0.1f * scale));
    // The info is copied only after setMatrixTransform, which gives the profile a fresh id. A copy
    // taken earlier would carry the null id, and setInfo would hand that one back.
    KsIllumProfile::Info info = profile.info();
    info.setType(type);
    info.setWhite(ksTemperatureToXYZ(kelvin));
    profile.setInfo(info);
    // Only node (3, 4) is set, and it grows with scale: a scale of 1.5 puts 0.015 in its first
    // value, the number the record test looks for.
    const float node[4] = {0.01f * scale, -0.02f * scale, 0.0f, 0.0f};
    profile.lut().setNode(3, 4, node);
    return profile;
}

// Each set made here ends up in addDataSet and no test deletes one, so the profile is relied on to
// own it.
KsProfileDataSet* dataSetOf(const char* source, float exposure)
{
    auto* set = new KsProfileDataSet;
    set->setSourceName(QString::fromLatin1(source));
    set->setExposure(exposure);
    return set;
}

// A profile with a matrix and a table of small corrections, for the run
// and pixel forms.
KsIllumProfile matrixAndTableProfile()
{
    KsIllumProfile profile = profileOf(2, 5000.0f, 1.3f);
    // Replaces the matrix from profileOf. The negative terms push some results below zero, so that
    // the clamp after the matrix has work to do.
    const float values[9] = {1.2f, -0.3f, 0.1f, -0.1f, 1.1f, 0.05f, 0.02f, -0.4f, 1.3f};
    profile.setMatrixTransform(KsMatrix(values, 3, 3));
    const float node[4] = {0.02f, -0.01f, 0.01f, 0};
    // As 7 and 25 share no factor, the second index takes each value from 0 to 24 once: i = 3
    // gives 21 and i = 4 gives 3. Node (3, 4) is not among them and keeps the value from
    // profileOf.
    for (int i = 0; i < 25; ++i)
        profile.lut().setNode(i, (i * 7) % 25, node);
    return profile;
}

} // namespace

TEST(KsIllumProfileTest, InfoDefaultsTypesAndSetters)
{
    // A default Info is usable as it stands: type 0, no id, a D50 white that counts as exactly
    // 5000 K, a mid-grey neutral and multipliers of 1.
    KsIllumProfile::Info info;
    EXPECT_EQ(info.type(), 0);
    EXPECT_TRUE(info.id().isNull());
    EXPECT_EQ(info.white(), whitePointD50());
    EXPECT_EQ(info.temperature(), 5000.0f);
    EXPECT_EQ(info.neutral().r, 128.0f);
    EXPECT_EQ(info.neutral().a, 256.0f);
    EXPECT_EQ(info.multipliers()[2], 1.0f);

    const KsIllumProfile::Info daylight(2);
    EXPECT_EQ(daylight.name(), QStringLiteral("Daylight/Flash"));
    EXPECT_EQ(daylight.description(), QStringLiteral("45- to 90-degree sun, or electronic flash, 5000K to 6500K"));
    EXPECT_TRUE(daylight.isDaylightFamily());
    EXPECT_FALSE(KsIllumProfile::Info(10).isDaylightFamily());

    info.setNeutral(KsPixel(64, 128, 192, 256));
    EXPECT_FLOAT_EQ(info.neutral().r, 64.0f);
    // setNeutral normalises the level. The first colour, with green at 128, stays as it is; this
    // one has to be multiplied by 6.4 for its green to go from 20 to 128. In both inputs green is
    // also the average of the three channels.
    info.setNeutral(KsPixel(10, 20, 30, 256));
    EXPECT_FLOAT_EQ(info.neutral().g, 128.0f);
    // Setting the white also updates the temperature, which is worked back from the XYZ value and
    // so meets 3200 K only within a tolerance.
    info.setWhite(ksTemperatureToXYZ(3200.0f));
    EXPECT_NEAR(info.temperature(), 3200.0f, 20.0f);

    // Custom lights match by name too.
    KsIllumProfile::Info custom(100);
    custom.setName(QStringLiteral("Studio"));
    EXPECT_TRUE(custom.matches(100, QStringLiteral("Studio")));
    // The name comparison is case-sensitive for the custom type 100. For the standard type 2,
    // checked next, the name plays no part.
    EXPECT_FALSE(custom.matches(100, QStringLiteral("studio")));
    EXPECT_TRUE(daylight.matches(2, QStringLiteral("anything")));
    EXPECT_TRUE(daylight == KsIllumProfile::Info(2));

    // Both the length and the order are fixed here: type 10 has to stand at index 3, and the last
    // entry is found by its position too.
    const QList<KsIllumProfile::Info> standard = KsIllumProfile::standardTypes();
    ASSERT_EQ(standard.size(), 6);
    EXPECT_EQ(standard[3].type(), 10);
    EXPECT_EQ(standard[5].name(), QStringLiteral("Narrowband fluorescent"));
}

TEST(KsIllumProfileTest, InfoRecord)
{
    KsIllumProfile::Info daylight(2);
    // A new name on a standard type does not survive the record. Type 2 reads back as
    // Daylight/Flash, while the custom type further down keeps Studio.
    daylight.setName(QStringLiteral("renamed"));
    daylight.setBuiltIn(true);
    daylight.setHasWhite(true);
    daylight.setWhite(ksTemperatureToXYZ(6500.0f));
    daylight.setId(KsGUID(true));
    daylight.setMake(QStringLiteral("Canon"));
    daylight.setSourceImage(QStringLiteral("/photos/a.cr2"));
    daylight.setFirstType(1);
    const float multipliers[3] = {2, 1, 1.5f};
    daylight.setMultipliers(multipliers);
    const KsIllumProfile::Info back = readInfo(recordOf([&](KsByteStream& s) { daylight.write(s); }));
    EXPECT_EQ(back.name(), QStringLiteral("Daylight/Flash"));
    EXPECT_TRUE(back.isBuiltIn());
    EXPECT_TRUE(back.hasWhite());
    // Exact equality, not a tolerance: white and temperature must come through the record without
    // any loss.
    EXPECT_EQ(back.white(), daylight.white());
    EXPECT_EQ(back.temperature(), daylight.temperature());
    EXPECT_EQ(back.id(), daylight.id());
    EXPECT_EQ(back.make(), QStringLiteral("Canon"));
    EXPECT_EQ(back.sourceImage(), QStringLiteral("/photos/a.cr2"));
    EXPECT_EQ(back.firstType(), 1);
    EXPECT_EQ(back.multipliers()[2], 1.5f);

    KsIllumProfile::Info custom(100);
    custom.setName(QStringLiteral("Studio"));
    custom.setDescription(QStringLiteral("Two softboxes"));
    const KsIllumProfile::Info customBack = readInfo(recordOf([&](KsByteStream& s) { custom.write(s); }));
    EXPECT_EQ(customBack.name(), QStringLiteral("Studio"));
    EXPECT_EQ(customBack.description(), QStringLiteral("Two softboxes"));

    // A name before the type is ignored; a record without an id gives none.
    const QByteArray early = recordOf([](KsByteStream& s) {
        // Entry 1 is the type, 6 the name and 7 the description, as the checks show. The type
        // comes between the two strings, so the result has the type's own name, Custom, but keeps
        // the description. A writer has to put the type ahead of the strings.
        KsTaggedWriter w(s, 10014, 1);
        w.putString(6, QStringLiteral("early"));
        w.putInt32(1, 100);
        w.putString(7, QStringLiteral("late"));
    });
    const KsIllumProfile::Info earlyBack = readInfo(early);
    EXPECT_EQ(earlyBack.name(), QStringLiteral("Custom"));
    EXPECT_EQ(earlyBack.description(), QStringLiteral("late"));
    EXPECT_TRUE(earlyBack.id().isNull());
}

TEST(KsIllumProfileTest, TransformsAndCopies)
{
    KsIllumProfile profile;
    EXPECT_TRUE(profile.matrixTransform().isIdentity());
    EXPECT_TRUE(profile.info().id().isNull());
    EXPECT_EQ(profile.lut().size(), 25);

    profile.setMatrixTransform(matrixOf(2.0f, 0.5f));
    const KsGUID first = profile.info().id();
    EXPECT_FALSE(first.isNull());
    // The stored inverse has to belong to the matrix just set. Only the diagonal of the product is
    // checked, with room for float rounding.
    const KsMatrix product = profile.matrixTransform() * profile.inverseMatrixTransform();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(product(i, i), 1.0f, 1e-5f);
    // Setting the very same matrix again still gives a new id: the id marks the act of setting,
    // not the values.
    profile.setMatrixTransform(matrixOf(2.0f, 0.5f));
    EXPECT_NE(profile.info().id(), first);

    // Cleared so that the copy and the assignment below can show that the flag does not travel:
    // both targets are in use although their source is not.
    profile.setInUse(false);
    profile.addDataSet(dataSetOf("a.cr2", 2.0f));
    const KsIllumProfile copy(profile);
    EXPECT_TRUE(copy.isInUse());
    ASSERT_EQ(copy.dataSetCount(), 1);
    // A copy has data sets of its own. If the pointers were shared, two profiles would hold the
    // same object.
    EXPECT_NE(copy.dataSet(0), profile.dataSet(0));
    EXPECT_EQ(copy.matrixTransform(), profile.matrixTransform());

    KsIllumProfile assigned;
    // Gives the target a set beforehand, to show that assignment drops the old sets instead of
    // adding to them.
    assigned.addDataSet(dataSetOf("b.cr2", 1.0f));
    assigned = profile;
    EXPECT_TRUE(assigned.isInUse());
    ASSERT_EQ(assigned.dataSetCount(), 1);
    EXPECT_EQ(assigned.dataSet(0)->sourceName(), QStringLiteral("a.cr2"));

    // A set of the same image replaces the first one; fits are reset.
    profile.addDataSet(dataSetOf("b.cr2", 3.0f));
    // The list goes from a to a, b and then to b, a: the old a.cr2 is taken out and the new one
    // goes to the end, not into the old place. Its exposure of 4 is reset to 1 as it is added.
    profile.addDataSet(dataSetOf("a.cr2", 4.0f));
    ASSERT_EQ(profile.dataSetCount(), 2);
    EXPECT_EQ(profile.dataSet(0)->sourceName(), QStringLiteral("b.cr2"));
    EXPECT_EQ(profile.dataSet(1)->sourceName(), QStringLiteral("a.cr2"));
    EXPECT_EQ(profile.dataSet(1)->exposure(), 1.0f);

    // Clearing takes away the data sets, the matrix and the type together.
    profile.clear();
    EXPECT_EQ(profile.dataSetCount(), 0);
    EXPECT_TRUE(profile.matrixTransform().isIdentity());
    EXPECT_EQ(profile.info().type(), 0);
}

TEST(KsIllumProfileTest, RecordAndFiles)
{
    // Type 100 is custom, so the name set below is kept by the record; a standard type would fall
    // back to its own name.
    KsIllumProfile profile = profileOf(100, 4000.0f, 1.5f);
    KsIllumProfile::Info info = profile.info();
    info.setName(QStringLiteral("Studio"));
    profile.setInfo(info);
    profile.addDataSet(dataSetOf("a.cr2", 1.0f));

    KsIllumProfile without;
    // Written with the data sets but read without them, so the reader has to get past that part
    // and still deliver info, matrix and table.
    readProfile(recordOf([&](KsByteStream& s) { profile.write(s, true); }), without, false);
    EXPECT_EQ(without.dataSetCount(), 0);
    EXPECT_EQ(without.info().id(), profile.info().id());
    EXPECT_EQ(without.info().name(), QStringLiteral("Studio"));
    EXPECT_EQ(without.matrixTransform(), profile.matrixTransform());
    EXPECT_NEAR(without.lut().node(3, 4)[0], 0.015f, 1e-5f);

    // Without an Info the reset's fresh id stays; without matrices identity.
    KsIllumProfile bare;
    // The writer goes out of scope at the end of the lambda without putting anything in, which
    // leaves a record with no entries.
    readProfile(recordOf([](KsByteStream& s) { KsTaggedWriter w(s, 10015, 1); }), bare, true);
    EXPECT_FALSE(bare.info().id().isNull());
    EXPECT_TRUE(bare.matrixTransform().isIdentity());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("light.colorprof"));
    profile.saveFile(path, true);
    KsIllumProfile loaded;
    loaded.loadFile(path, true);
    // Loading notes the path it was given in the info.
    EXPECT_EQ(loaded.info().fileName(), path);
    EXPECT_TRUE(loaded.info() == profile.info());
    EXPECT_EQ(loaded.info().id(), profile.info().id());
    ASSERT_EQ(loaded.dataSetCount(), 1);
    EXPECT_EQ(loaded.dataSet(0)->sourceName(), QStringLiteral("a.cr2"));
    // Compared exactly, so loading must not bring back a slightly different inverse.
    EXPECT_EQ(loaded.inverseMatrixTransform(), profile.inverseMatrixTransform());

    // A save that cannot replace its target throws and leaves no
    // temporary file behind; one into a missing folder throws.
    const QString busy = folder.filePath(QStringLiteral("busy.colorprof"));
    // A directory at the target path cannot be replaced by a file, which makes the save fail in
    // its last step.
    ASSERT_TRUE(QDir().mkdir(busy));
    EXPECT_ANY_THROW(profile.saveFile(busy, false));
    EXPECT_TRUE(QFileInfo(busy).isDir());
    // Hidden files are listed too, since QDir would otherwise leave out a leftover whose name
    // starts with a dot. The busy directory does not show up because only files are asked for.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("light.colorprof")});
    EXPECT_ANY_THROW(profile.saveFile(folder.filePath(QStringLiteral("missing/light.colorprof")), false));
    KsIllumProfile again;
    EXPECT_ANY_THROW(again.loadFile(folder.filePath(QStringLiteral("missing.colorprof")), true));
}

TEST(KsIllumProfileTest, Interpolation)
{
    const KsIllumProfile warm = profileOf(1, 3200.0f, 1.0f);
    const KsIllumProfile cool = profileOf(3, 7500.0f, 3.0f);
    const float tWarm = warm.info().temperature();
    const float tCool = cool.info().temperature();
    // One temperature to ask for, and the share the warmer light must have in the blend; the
    // cooler one gets the rest.
    struct Case
    {
        float temperature;
        float weightOfWarm;
    };
    // Weights are linear in 1 / T, so equal shares fall at the harmonic mean. For 3200 K and 7500
    // K that is about 4486 K, not the 5350 K halfway between them.
    const float mid = 2.0f / (1.0f / tWarm + 1.0f / tCool);
    // 2000 K and 20000 K lie outside the two lights and must give the nearer one unchanged: there
    // is no extrapolation.
    const Case cases[] = {{tWarm, 1.0f}, {tCool, 0.0f}, {2000.0f, 1.0f}, {20000.0f, 0.0f}, {mid, 0.5f}};
    for (const Case& c : cases)
        for (bool swapped : {false, true}) {
            KsIllumProfile blend;
            // A set that is there beforehand, to show that interpolate empties the list.
            blend.addDataSet(dataSetOf("x", 1.0f));
            // The arguments go in both ways round, and each check below holds for either order, so
            // interpolate has to sort the two lights by temperature itself.
            blend.interpolate(swapped ? cool : warm, swapped ? warm : cool, c.temperature);
            const float w = c.weightOfWarm;
            // The warm matrix has 1 in this place and the cool one 3, so the middle temperature
            // gives 2. The table node follows the same weights, from 0.01 and 0.03 to 0.02.
            EXPECT_NEAR(blend.matrixTransform()(0, 0), w * 1.0f + (1 - w) * 3.0f, 1e-4f) << c.temperature;
            EXPECT_NEAR(blend.inverseMatrixTransform()(0, 0),
                        w * warm.inverseMatrixTransform()(0, 0) + (1 - w) * cool.inverseMatrixTransform()(0, 0), 1e-4f);
            EXPECT_NEAR(blend.lut().node(3, 4)[0], w * 0.01f + (1 - w) * 0.03f, 1e-6f);
            EXPECT_EQ(blend.dataSetCount(), 0);
            // The blend takes the id and type of the warmer light and keeps the cooler one's id as
            // its source id, whatever the weights are. Even a blend that is all cool carries the
            // warm id.
            EXPECT_EQ(blend.info().id(), warm.info().id());
            EXPECT_EQ(blend.info().sourceId(), cool.info().id());
            EXPECT_EQ(blend.info().firstType(), 1);
            EXPECT_EQ(blend.info().secondType(), 3);
            EXPECT_EQ(blend.info().type(), 1);
        }
    // Interpolated inverses are blends, not the inverse of the blend.
    KsIllumProfile blend;
    blend.interpolate(warm, cool, mid);
    // The cool matrix is three times the warm one, so its inverse is a third. Halfway, the matrix
    // is 2 times and the inverse 2/3 times the warm one, and the product has 4/3 on its diagonal
    // instead of 1.
    const KsMatrix product = blend.matrixTransform() * blend.inverseMatrixTransform();
    EXPECT_GT(std::fabs(product(0, 0) - 1.0f), 1e-3f);

    // With itself: its own transform, named for the temperature, also at
    // exactly its own temperature (no 0 / 0 weight).
    for (float t : {4500.0f, tWarm}) {
        KsIllumProfile self;
        // Both ends have the same temperature, so the span in 1 / T that a weight is divided by is
        // zero. A NaN weight would spread to the matrix, the inverse and the table, hence the
        // exact comparisons and the isnan check.
        self.interpolate(warm, warm, t);
        EXPECT_EQ(self.matrixTransform(), warm.matrixTransform());
        EXPECT_EQ(self.lut().node(3, 4)[0], warm.lut().node(3, 4)[0]);
        EXPECT_FALSE(std::isnan(self.inverseMatrixTransform()(1, 1)));
    }
    KsIllumProfile named;
    // The name shows the temperature asked for, not the 3200 K of the light itself.
    named.interpolate(warm, warm, 4500.0f);
    EXPECT_EQ(named.info().name(), QStringLiteral("Interpolated 4500K"));
}

TEST(KsIllumProfileTest, MultipliersForNeutral)
{
    struct Case
    {
        KsPixel neutral;
        float expected[3];
    };
    // Each multiplier is the largest channel divided by its own, so none is below 1: 192 / 64 = 3,
    // 192 / 128 = 1.5 and 192 / 192 = 1. A zero channel counts as 0.000001, which gives a huge but
    // finite multiplier.
    const Case cases[] = {
        {KsPixel(128, 128, 128, 256), {1, 1, 1}},
        {KsPixel(64, 128, 192, 256), {3, 1.5f, 1}},
        {KsPixel(0, 128, 256, 256), {256 / 0.000001f, 2, 1}},
    };
    for (const Case& c : cases) {
        float m[3];
        ksMultipliersForNeutral(c.neutral, m);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(m[k], c.expected[k]) << k;
    }
}

TEST(KsIllumProfileTest, TransformOfOneColour)
{
    const float ones[3] = {1, 1, 1};
    KsIllumProfile identity;
    // A negative last argument turns clipping off. Even the identity profile raises a negative red
    // to 0, and alpha passes through untouched.
    const KsPixel negative = identity.transform(KsPixel(-5, 40, 80, 7), ones, -1.0f);
    EXPECT_EQ(negative.r, 0.0f);
    EXPECT_FLOAT_EQ(negative.g, 40.0f);
    EXPECT_FLOAT_EQ(negative.b, 80.0f);
    EXPECT_EQ(negative.a, 7.0f);

    KsIllumProfile profile = profileOf(2, 5000.0f, 1.2f);
    const float m[3] = {1.5f, 1, 2};
    // With a clip level of 200, a red of 300 must act just like 200. Blue has to agree as well,
    // which shows that the clip comes before the matrix mixes the channels.
    const KsPixel clipped = profile.transform(KsPixel(300, 100, 100, 256), ones, 200.0f);
    const KsPixel same = profile.transform(KsPixel(200, 100, 100, 256), ones, 200.0f);
    EXPECT_EQ(clipped.r, same.r);
    EXPECT_EQ(clipped.b, same.b);
    // Without a clip level the same colour gives another red, so the two equalities above are not
    // true by accident.
    EXPECT_NE(profile.transform(KsPixel(300, 100, 100, 256), ones, -1.0f).r, same.r);

    // Multipliers, matrix, then the table, as the steps say.
    float p[3] = {20 * 1.5f, 50, 30 * 2};
    // The balanced colour is (30, 50, 60). map3 gets one array as both input and output, so it has
    // to read all three values before it writes any.
    profile.matrixTransform().map3(p, p);
    const KsPixel expected = profile.lut().applyToColor(p);
    const KsPixel result = profile.transform(KsPixel(20, 50, 30, 256), m, -1.0f);
    EXPECT_FLOAT_EQ(result.r, expected.r);
    EXPECT_FLOAT_EQ(result.g, expected.g);

    profile.setInUse(false);
    // A profile not in use returns the colour as it came: the multipliers and the clip level of 10
    // are skipped as well.
    const KsPixel untouched = profile.transform(KsPixel(20, 50, 30, 9), m, 10.0f);
    EXPECT_EQ(untouched.r, 20.0f);
    EXPECT_EQ(untouched.a, 9.0f);

    // The colour that transforms to a target.
    KsIllumProfile used = profileOf(2, 5000.0f, 1.2f);
    const KsPixel target = used.transform(KsPixel(40, 60, 50, 256), ones, -1.0f);
    KsPixel found;
    used.invertColor(found, target, ones, -1.0f);
    // The colour found is put through the transform again and compared with the target, not with
    // (40, 60, 50), so the tolerance applies to the transformed result.
    const KsPixel back = used.transform(found, ones, -1.0f);
    EXPECT_NEAR(back.r, target.r, 0.05f);
    EXPECT_NEAR(back.g, target.g, 0.05f);
    EXPECT_NEAR(back.b, target.b, 0.05f);
}

// The run forms equal the one-colour rule (the tile forms neither clip
// nor clamp the table's correction); a profile not in use still applies
// to planes but copies pixels.
TEST(KsIllumProfileTest, RunsEqualTheOneColourRule)
{
    KsIllumProfile profile = matrixAndTableProfile();
    const float multipliers[3] = {2, 1, 1.5f};
    std::mt19937 random(11);
    // The range dips below zero so that some colours need the clamp, and with the multipliers red
    // can reach 520.
    std::uniform_real_distribution<float> value(-10.0f, 260.0f);
    for (bool inUse : {true, false}) {
        profile.setInUse(inUse);
        // Counts from 0 to 9 leave every remainder after whole steps of four, including runs too
        // short for a single step. 1000 stands for a long run, and 0 must touch nothing.
        for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000}) {
            std::vector<float> planes[3], balanced[3], matrixed[3], out[3], mid[3], scratch[3];
            std::vector<KsPixel> pixels(static_cast<size_t>(count)), corrected(static_cast<size_t>(count));
            for (int k = 0; k < 3; ++k) {
                planes[k].resize(size_t(count));
                for (auto* v : {&balanced[k], &matrixed[k], &out[k], &mid[k], &scratch[k]})
                    v->assign(size_t(count), 0.0f);
            }
            for (int i = 0; i < count; ++i) {
                for (auto& plane : planes)
                    plane[size_t(i)] = value(random);
                // The pixels hold the same colours as the planes, so one expected value serves
                // both forms. The constant alpha shows whether it is carried along.
                pixels[size_t(i)] = KsPixel(planes[0][size_t(i)], planes[1][size_t(i)], planes[2][size_t(i)], 5.0f);
            }
            auto ptrs = [](std::vector<float>* v) {
                return std::array<float*, 3>{v[0].data(), v[1].data(), v[2].data()};
            };
            const std::array<float*, 3> in = ptrs(planes);
            const float* const inC[3] = {in[0], in[1], in[2]};
            const std::array<float*, 3> b = ptrs(balanced);
            KsIllumProfile::applyMultipliersToPlanes(inC, multipliers, b.data(), count);
            const std::array<float*, 3> mx = ptrs(matrixed);
            const float* const balancedC[3] = {b[0], b[1], b[2]};
            profile.applyMatrixToPlanes(balancedC, mx.data(), count);
            const std::array<float*, 3> o = ptrs(out);
            const std::array<float*, 3> md = ptrs(mid);
            const std::array<float*, 3> sc = ptrs(scratch);
            // The middle and scratch planes are work space supplied by the caller, each as long as
            // the run; their contents are not checked afterwards. The input is the unbalanced
            // planes, as this form applies no multipliers.
            profile.applyToPlanes(inC, o.data(), md.data(), sc.data(), count);
            profile.applyToPixels(pixels.data(), corrected.data(), count);
            std::vector<KsPixel> scaled(static_cast<size_t>(count));
            KsIllumProfile::applyMultipliersToPixels(pixels.data(), multipliers, scaled.data(), count);
            for (int i = 0; i < count; ++i) {
                const size_t j = size_t(i);
                EXPECT_EQ(balanced[1][j], planes[1][j]);
                EXPECT_EQ(balanced[2][j], planes[2][j] * 1.5f);
                EXPECT_EQ(scaled[j].r, pixels[j].r * 2.0f);
                EXPECT_EQ(scaled[j].a, 5.0f);
                // The reference starts from the balanced planes, so this part tests the matrix
                // pass alone, including its clamp at zero.
                float v[3] = {balanced[0][j], balanced[1][j], balanced[2][j]};
                profile.matrixTransform().map3(v, v);
                EXPECT_EQ(matrixed[0][j], std::max(0.0f, v[0])) << count << " " << i;
                EXPECT_EQ(matrixed[2][j], std::max(0.0f, v[2])) << count << " " << i;
                // Matrix and table without multipliers or clamps.
                float w[3] = {planes[0][j], planes[1][j], planes[2][j]};
                // A second reference, this time from the raw planes, for the forms that go through
                // both matrix and table. The clamp sits between the two steps, so the table never
                // gets a negative channel.
                profile.matrixTransform().map3(w, w);
                for (float& x : w)
                    x = std::max(0.0f, x);
                const KsPixel expected = profile.lut().applyToColor(w);
                EXPECT_EQ(out[0][j], expected.r) << count << " " << i;
                EXPECT_EQ(out[2][j], expected.b) << count << " " << i;
                if (inUse) {
                    EXPECT_EQ(corrected[j].g, expected.g) << count << " " << i;
                    EXPECT_EQ(corrected[j].a, 5.0f);
                } else {
                    EXPECT_EQ(corrected[j].g, pixels[j].g);
                }
            }
        }
    }
}

TEST(KsIllumProfileTest, MeanError)
{
    KsIllumProfile profile;
    float largest = -1.0f;
    // Index -1 means all data sets. With none there, the error is 0 and the output is still
    // written: it goes from -1 to 0.
    EXPECT_EQ(profile.meanError(-1, false, false, &largest), 0.0f);
    EXPECT_EQ(largest, 0.0f);

    // Identity profile: each patch's error is its distance to the target;
    // one patch counted with two similar ones weighs a third.
    auto patch = [](const KsPixel& measured, const KsPixelLab& target, int similar) {
        // A patch that stands for several similar ones gets a weight of 1 / count, so a group of
        // alike patches does not dominate the mean.
        KsColorSample s;
        s.setLinearized(measured);
        s.setReferenceLab(target);
        s.setSimilarCount(similar);
        return s;
    };
    const KsPixel grey(100, 100, 100, 256);
    const KsPixelLab exact = grey.toLab();
    KsPixelLab off = exact;
    off.L += 6.0f;
    KsProfileDataSet* set = dataSetOf("a.cr2", 1.0f);
    QVector<KsColorSample> patches;
    patches.append(patch(grey, exact, 1));
    patches.append(patch(grey, off, 3));
    // A flat-field patch must be left out. It has the same large error as the one before but full
    // weight, so counting it would raise the mean visibly.
    KsColorSample flat = patch(grey, off, 1);
    flat.setFlatField(true);
    patches.append(flat);
    set->setPatches(patches);
    profile.addDataSet(set);
    const float e0 = ksDeltaE2000(grey.toLab(), patches[0].targetLab());
    const float e = ksDeltaE2000(grey.toLab(), patches[1].targetLab());
    EXPECT_LT(e0, 0.01f);
    EXPECT_GT(e, 3.0f);
    // The weights are 1 and 1/3, so with e0 close to 0 the mean is about a quarter of e.
    const float mean = (e0 + e / 3.0f) / (1.0f + 1.0f / 3.0f);
    EXPECT_NEAR(profile.meanError(-1, false, false, &largest), mean, 1e-3f);
    // The largest error is reported unweighted: it is e itself, not e / 3.
    EXPECT_NEAR(largest, e, 1e-3f);
    EXPECT_NEAR(profile.meanError(0, true, false), mean, 1e-3f);
    // An index past the only set gives 0 instead of failing.
    EXPECT_EQ(profile.meanError(1, false, false), 0.0f);
}

namespace
{
// The DNG format key makes isRawFormat true, which createFromCameraMatrix needs before it looks
// for a matrix.
void setRaw(KsMetadata& md, const char* make, const char* model)
{
    md.output.formatKey = QStringLiteral("DNG");
    md.tiff.Make.set(QString::fromLatin1(make), 1);
    md.tiff.Model.set(QString::fromLatin1(model), 1);
}
} // namespace

TEST(KsIllumProfileTest, StandardMatrixProfile)
{
    // A JPEG has no standard matrix.
    KsMetadata jpeg;
    setRaw(jpeg, "Canon", "Canon EOS 5D Mark III");
    // Only the format differs from the raw case below, so the null result comes from the format
    // and not from the camera.
    jpeg.output.formatKey = QStringLiteral("JPEG");
    EXPECT_EQ(KsIllumProfile::createFromCameraMatrix(jpeg), nullptr);

    KsMetadata canon;
    setRaw(canon, "Canon", "Canon EOS 5D Mark III");
    ASSERT_TRUE(isRawFormat(canon.output.formatKey));
    const std::unique_ptr<KsIllumProfile> profile = KsIllumProfile::createFromCameraMatrix(canon);
    ASSERT_NE(profile, nullptr);
    const KsIllumProfile::Info& info = profile->info();
    EXPECT_EQ(info.type(), 2);
    EXPECT_EQ(info.name(), QStringLiteral("Daylight/Flash"));
    EXPECT_TRUE(info.isBuiltIn());
    EXPECT_TRUE(info.hasWhite());
    EXPECT_EQ(info.white(), whitePointD50());
    // Unlike a profile whose matrix is set by hand, the built-in one ends up without an id.
    EXPECT_TRUE(info.id().isNull());
    EXPECT_TRUE(info.sourceId().isNull());
    EXPECT_NEAR(info.neutral().average(), 128.0f, 1e-3f);
    KsCameraMatrix camera;
    ASSERT_TRUE(camera.initForCamera(QStringLiteral("Canon"), QStringLiteral("Canon EOS 5D Mark III")));
    EXPECT_EQ(profile->matrixTransform(), camera.cameraToWorking());
    // The table makes no correction: the nodes tried along its diagonal hold zero.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(profile->lut().node(i, i)[0], 0.0f);

    // Unknown camera: the file's matrix for D65 of two, times 256; none,
    // or one that is not 3 x 3, gives nothing.
    KsMetadata phone;
    setRaw(phone, "Google", "Pixel 7");
    EXPECT_EQ(KsIllumProfile::createFromCameraMatrix(phone), nullptr);
    // The first matrix is the identity, far from the second one, so taking the wrong one of the
    // two would show in the result.
    const float forA[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float forD65[9] = {0.7f, -0.2f, -0.05f, -0.4f, 1.2f, 0.2f, -0.1f, 0.2f, 0.6f};
    phone.setColorMatrix(KsMatrix(forA, 3, 3));
    phone.setColorMatrix2(KsMatrix(forD65, 3, 3));
    // The two values belong to the two matrices in order: 21 marks the second one as made for D65,
    // which is why that one is chosen.
    phone.setCalibrationIlluminants(17, 21);
    const std::unique_ptr<KsIllumProfile> own = KsIllumProfile::createFromCameraMatrix(phone);
    ASSERT_NE(own, nullptr);
    KsCameraMatrix expected;
    KsMatrix scaled(forD65, 3, 3);
    scaled *= 256.0f;
    expected.setMatrix(scaled);
    EXPECT_EQ(own->matrixTransform(), expected.cameraToWorking());

    KsMetadata fourColours;
    setRaw(fourColours, "Google", "Pixel 7");
    // Four rows of three, as for a sensor with four colours. fromCameraMatrix reports false and
    // the profile still has no id.
    const float four[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0};
    fourColours.setColorMatrix(KsMatrix(four, 4, 3));
    KsIllumProfile unchanged;
    EXPECT_FALSE(unchanged.fromCameraMatrix(fourColours));
    EXPECT_TRUE(unchanged.info().id().isNull());
}

// The sample DNG of a phone the table does not know: its D65 matrix.
TEST(KsIllumProfileTest, StandardMatrixProfileOfASampleFile)
{
    const QString path = ksSamplePath(QStringLiteral("raw/Google/Pixel7_test.dng"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "sample missing: " << path.toStdString();
    // The toolkit is started and the parsers are registered before md.load reads the file; the
    // toolkit is shut down again at the end of the test.
    initXmpToolkit();
    ksRegisterFileParsers();
    KsMetadata md;
    md.load(path, 0);
    ASSERT_TRUE(md.hasColorMatrix2());
    EXPECT_EQ(md.calibrationIlluminant2(), 21);
    const std::unique_ptr<KsIllumProfile> profile = KsIllumProfile::createFromCameraMatrix(md);
    ASSERT_NE(profile, nullptr);
    KsCameraMatrix expected;
    KsMatrix scaled = md.colorMatrix2();
    // The expected matrix is built by the same rule as for the unknown camera above: the D65
    // matrix times 256.
    scaled *= 256.0f;
    expected.setMatrix(scaled);
    EXPECT_EQ(profile->matrixTransform(), expected.cameraToWorking());
    terminateXmpToolkit();
}

// Values that stress the pixel forms: NaNs, infinities, signed zeros,
// negatives, subnormals and values far beyond the table. Every pixel form
// gives the bits of its one-pixel rule (the vector forms process several
// pixels at once).
TEST(KsIllumProfileTest, PixelFormsKeepTheBitsOfTheOneColourRule)
{
    KsIllumProfile profile = matrixAndTableProfile();
    profile.lut().fillBorder();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {0.0f, -0.0f, nan, -nan, inf, -inf, 1e-40f, -1e-40f, 1e30f, -1e30f, 256.0f, 5000.0f, -3.0f, 1.0f};
    std::vector<KsPixel> pixels;
    // All pairs of the 14 edge values make 196 pixels. Blue is derived from green, and alpha
    // repeats red, so that NaNs, infinities and negatives reach that channel too.
    for (float r : edges)
        for (float g : edges)
            pixels.emplace_back(r, g, 0.5f * g + 1.0f, r);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-50.0f, 600.0f);
    std::uniform_int_distribution<int> edge(0, int(std::size(edges)) - 1);
    // Every third pixel consists of edge values only, so in a form that takes several pixels at
    // once they sit beside ordinary ones and must not affect them.
    for (int i = 0; i < 3000; ++i) {
        auto pick = [&] { return i % 3 == 0 ? edges[edge(random)] : value(random); };
        pixels.emplace_back(pick(), pick(), pick(), pick());
    }
    const int count = int(pixels.size());
    // Where two NaNs meet, which one an operation passes on is the
    // compiler's choice of operand order in either form, so any NaN
    // matches any NaN; every other value matches bit for bit.
    auto sameBits = [](const KsPixel& a, const KsPixel& b) {
        // Walks the four channels from the address of r, which relies on r, g, b and a lying next
        // to each other as floats.
        const float* x = &a.r;
        const float* y = &b.r;
        // memcmp tells -0.0 from 0.0, which a comparison with == would not.
        for (int k = 0; k < 4; ++k)
            if (!(std::isnan(x[k]) && std::isnan(y[k])) && std::memcmp(x + k, y + k, sizeof(float)) != 0)
                return false;
        return true;
    };

    const float multipliers[3] = {2.1f, 1.0f, 1.7f};
    std::vector<KsPixel> scaled(pixels.size()), inPlace = pixels;
    KsIllumProfile::applyMultipliersToPixels(pixels.data(), multipliers, scaled.data(), count);
    // The same call with one buffer as source and target; it must give what the separate buffers
    // give.
    KsIllumProfile::applyMultipliersToPixels(inPlace.data(), multipliers, inPlace.data(), count);
    std::vector<KsPixel> matrixed(pixels.size()), corrected(pixels.size());
    ksApplyMatrixToPixels(pixels.data(), profile.matrixTransform(), matrixed.data(), count);
    profile.applyToPixels(pixels.data(), corrected.data(), count);
    std::vector<KsPixel> tabled(pixels.size());
    profile.lut().applyToPixels(pixels.data(), tabled.data(), count);
    for (int i = 0; i < count; ++i) {
        const KsPixel& p = pixels[size_t(i)];
        const KsPixel s(p.r * multipliers[0], p.g * multipliers[1], p.b * multipliers[2], p.a);
        EXPECT_TRUE(sameBits(scaled[size_t(i)], s)) << i;
        EXPECT_TRUE(sameBits(inPlace[size_t(i)], s)) << i;
        float v[3] = {p.r, p.g, p.b};
        profile.matrixTransform().map3(v, v);
        // The order of the arguments matters: std::max(0.0f, x) returns its first argument when x
        // is NaN or -0.0, so both become +0.0. With the arguments swapped, NaN and -0.0 would pass
        // through. The matrix pass clamps alpha the same way.
        const KsPixel m(std::max(0.0f, v[0]), std::max(0.0f, v[1]), std::max(0.0f, v[2]), std::max(0.0f, p.a));
        EXPECT_TRUE(sameBits(matrixed[size_t(i)], m)) << i;
        const float balanced[3] = {m.r, m.g, m.b};
        const KsPixel c = profile.lut().applyToColor(balanced);
        // Alpha comes from the matrix pass, so it is the clamped one. The table used on its own,
        // checked below, hands alpha on as it was.
        EXPECT_TRUE(sameBits(corrected[size_t(i)], KsPixel(c.r, c.g, c.b, m.a))) << i;
        const float colour[3] = {p.r, p.g, p.b};
        const KsPixel t = profile.lut().applyToColor(colour);
        EXPECT_TRUE(sameBits(tabled[size_t(i)], KsPixel(t.r, t.g, t.b, p.a))) << i;
    }
}

// The eight-lane pass of the matrix and the table against the four-lane
// matrix pass followed by the table's: every bit the same on edge values,
// colours on the table's nodes and around them, every run length up to
// 37 from two starting pixels, in place as well.
TEST(KsIllumProfileTest, EightLanePassKeepsTheBitsOfTheTwoPasses)
{
    if (ksBestKernelPath() != KsKernelPath::Avx2)
        GTEST_SKIP() << "no AVX2";
    // The kernel path outlasts this test, so it is kept here and set back at the end. The checks
    // in between are EXPECT, which carry on after a failure, so the last line is still reached.
    const KsKernelPath before = ksKernelPath();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {0.0f, -0.0f, nan, -nan, inf, -inf, 1e-40f, -1e-40f, 1e-7f, 1e30f, -1e30f, 256.0f, -3.0f, 1.0f};
    std::vector<KsPixel> pixels;
    for (float r : edges)
        for (float g : edges)
            pixels.emplace_back(r, g, 0.5f * g + 1.0f, g);
    // The channels of each colour add up to 24, so red and green are i / 24 and j / 24 of the sum
    // and the colour falls on a node: i = 6 and j = 12 give (6, 12, 6). The small shifts of red
    // put neighbours on either side of it.
    for (int i = 0; i <= 24; ++i)
        for (int j = 0; i + j <= 24; ++j)
            for (float d : {0.0f, 1e-4f, -1e-4f})
                pixels.emplace_back(float(i) + d, float(j), float(24 - i - j), 1.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-50.0f, 600.0f);
    // Fills up to a multiple of 64, so the whole run divides evenly for both passes; leftover
    // pixels are tested by the short runs below.
    while (pixels.size() % 64 != 0)
        pixels.emplace_back(value(random), value(random), value(random), value(random));
    // The first matrix gives negative results that need the clamp. The identity leaves the node
    // colours where they are, so they reach the table exactly on its nodes.
    const float matrices[2][9] = {{1.2f, -0.3f, 0.1f, -0.1f, 1.1f, 0.05f, 0.02f, -0.4f, 1.3f},
                                  {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const float* values : matrices) {
        KsIllumProfile profile;
        profile.setMatrixTransform(KsMatrix(values, 3, 3));
        for (int i = 0; i < KsIllumProfile::kTableSize; ++i)
            for (int j = 0; j < KsIllumProfile::kTableSize; ++j) {
                // The fourth value is not zero, so a pass that let it into alpha in its own way
                // would differ from the other.
                const float node[4] = {0.001f * float(i) - 0.002f * float(j), 0.0005f * float(i * j % 7), -0.001f * float(j), 0.3f};
                profile.lut().setNode(i, j, node);
            }
        // Comes after the last setNode and before the first pass, so both kernel paths work on the
        // same finished table.
        profile.lut().fillBorder();
        // The reference is made with the four-lane path. applyToPixels follows the path current at
        // the call, so the switch has to come before each group of calls.
        ksSetKernelPath(KsKernelPath::Sse2);
        std::vector<KsPixel> expected(pixels.size());
        profile.applyToPixels(pixels.data(), expected.data(), int(pixels.size()));
        ksSetKernelPath(KsKernelPath::Avx2);
        std::vector<KsPixel> all(pixels.size()), inPlace = pixels;
        profile.applyToPixels(pixels.data(), all.data(), int(pixels.size()));
        profile.applyToPixels(inPlace.data(), inPlace.data(), int(inPlace.size()));
        // Stricter than the test before: whole pixels are compared as bytes, so even the NaNs have
        // to be the same ones on both paths.
        EXPECT_EQ(std::memcmp(all.data(), expected.data(), sizeof(KsPixel) * all.size()), 0);
        EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), sizeof(KsPixel) * all.size()), 0);
        // Lengths up to 37 leave every remainder after whole blocks of eight. The results are
        // compared with the same places of the long run, so a pixel may not depend on where in a
        // run it stands or on its neighbours.
        for (size_t start : {size_t(0), size_t(1)})
            for (int length = 0; length <= 37; ++length)
                for (size_t at = start; at + size_t(length) <= pixels.size(); at += 37) {
                    // One pixel more than the run needs, filled with 7. It must still be 7
                    // afterwards, which catches a tail written as a full block.
                    std::vector<KsPixel> out(size_t(length) + 1, KsPixel(7, 7, 7, 7));
                    profile.applyToPixels(pixels.data() + at, out.data(), length);
                    EXPECT_EQ(std::memcmp(out.data(), expected.data() + at, sizeof(KsPixel) * size_t(length)), 0)
                        << length << " " << at;
                    EXPECT_EQ(out[size_t(length)].r, 7.0f);
                }
    }
    ksSetKernelPath(before);
}
