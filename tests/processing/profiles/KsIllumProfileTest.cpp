#include "processing/profiles/KsIllumProfile.h"

#include "core/KsMessageLog.h"
#include "io/KsGUIDTagged.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsWhitePoint.h"
#include "processing/color/KsLut2x4.h"
#include "processing/profiles/KsProfileDataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
QByteArray bytesOf(KsMemoryStream& stream)
{
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

template <typename Write>
QByteArray recordOf(Write write)
{
    KsMemoryStream out;
    write(out);
    return bytesOf(out);
}

KsIllumProfile::Info readInfo(QByteArray bytes)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    KsIllumProfile::Info info;
    info.read(in);
    return info;
}

void readProfile(QByteArray bytes, KsIllumProfile& profile, bool withDataSets)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    profile.read(in, withDataSets);
}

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
    KsIllumProfile::Info info = profile.info();
    info.setType(type);
    info.setWhite(ksTemperatureToXYZ(kelvin));
    profile.setInfo(info);
    const float node[4] = {0.01f * scale, -0.02f * scale, 0.0f, 0.0f};
    profile.lut().setNode(3, 4, node);
    return profile;
}

KsProfileDataSet* dataSetOf(const char* source, float exposure)
{
    auto* set = new KsProfileDataSet;
    set->setSourceName(QString::fromLatin1(source));
    set->setExposure(exposure);
    return set;
}
} // namespace

TEST(KsIllumProfileTest, InfoDefaultsTypesAndSetters)
{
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
    info.setNeutral(KsPixel(10, 20, 30, 256));
    EXPECT_FLOAT_EQ(info.neutral().g, 128.0f);
    info.setWhite(ksTemperatureToXYZ(3200.0f));
    EXPECT_NEAR(info.temperature(), 3200.0f, 20.0f);

    // Custom lights match by name too.
    KsIllumProfile::Info custom(100);
    custom.setName(QStringLiteral("Studio"));
    EXPECT_TRUE(custom.matches(100, QStringLiteral("Studio")));
    EXPECT_FALSE(custom.matches(100, QStringLiteral("studio")));
    EXPECT_TRUE(daylight.matches(2, QStringLiteral("anything")));
    EXPECT_TRUE(daylight == KsIllumProfile::Info(2));

    const QList<KsIllumProfile::Info> standard = KsIllumProfile::standardTypes();
    ASSERT_EQ(standard.size(), 6);
    EXPECT_EQ(standard[3].type(), 10);
    EXPECT_EQ(standard[5].name(), QStringLiteral("Narrowband fluorescent"));
}

TEST(KsIllumProfileTest, InfoRecord)
{
    KsIllumProfile::Info daylight(2);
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
    const KsMatrix product = profile.matrixTransform() * profile.inverseMatrixTransform();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(product(i, i), 1.0f, 1e-5f);
    profile.setMatrixTransform(matrixOf(2.0f, 0.5f));
    EXPECT_NE(profile.info().id(), first);

    profile.setInUse(false);
    profile.addDataSet(dataSetOf("a.cr2", 2.0f));
    const KsIllumProfile copy(profile);
    EXPECT_TRUE(copy.isInUse());
    ASSERT_EQ(copy.dataSetCount(), 1);
    EXPECT_NE(copy.dataSet(0), profile.dataSet(0));
    EXPECT_EQ(copy.matrixTransform(), profile.matrixTransform());

    KsIllumProfile assigned;
    assigned.addDataSet(dataSetOf("b.cr2", 1.0f));
    assigned = profile;
    EXPECT_TRUE(assigned.isInUse());
    ASSERT_EQ(assigned.dataSetCount(), 1);
    EXPECT_EQ(assigned.dataSet(0)->sourceName(), QStringLiteral("a.cr2"));

    // A set of the same image replaces the first one; fits are reset.
    profile.addDataSet(dataSetOf("b.cr2", 3.0f));
    profile.addDataSet(dataSetOf("a.cr2", 4.0f));
    ASSERT_EQ(profile.dataSetCount(), 2);
    EXPECT_EQ(profile.dataSet(0)->sourceName(), QStringLiteral("b.cr2"));
    EXPECT_EQ(profile.dataSet(1)->sourceName(), QStringLiteral("a.cr2"));
    EXPECT_EQ(profile.dataSet(1)->exposure(), 1.0f);

    profile.clear();
    EXPECT_EQ(profile.dataSetCount(), 0);
    EXPECT_TRUE(profile.matrixTransform().isIdentity());
    EXPECT_EQ(profile.info().type(), 0);
}

TEST(KsIllumProfileTest, RecordAndFiles)
{
    KsIllumProfile profile = profileOf(100, 4000.0f, 1.5f);
    KsIllumProfile::Info info = profile.info();
    info.setName(QStringLiteral("Studio"));
    profile.setInfo(info);
    profile.addDataSet(dataSetOf("a.cr2", 1.0f));

    KsIllumProfile without;
    readProfile(recordOf([&](KsByteStream& s) { profile.write(s, true); }), without, false);
    EXPECT_EQ(without.dataSetCount(), 0);
    EXPECT_EQ(without.info().id(), profile.info().id());
    EXPECT_EQ(without.info().name(), QStringLiteral("Studio"));
    EXPECT_EQ(without.matrixTransform(), profile.matrixTransform());
    EXPECT_NEAR(without.lut().node(3, 4)[0], 0.015f, 1e-5f);

    // Without an Info the reset's fresh id stays; without matrices identity.
    KsIllumProfile bare;
    readProfile(recordOf([](KsByteStream& s) { KsTaggedWriter w(s, 10015, 1); }), bare, true);
    EXPECT_FALSE(bare.info().id().isNull());
    EXPECT_TRUE(bare.matrixTransform().isIdentity());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("light.colorprof"));
    profile.saveFile(path, true);
    KsIllumProfile loaded;
    loaded.loadFile(path, true);
    EXPECT_EQ(loaded.info().fileName(), path);
    EXPECT_TRUE(loaded.info() == profile.info());
    EXPECT_EQ(loaded.info().id(), profile.info().id());
    ASSERT_EQ(loaded.dataSetCount(), 1);
    EXPECT_EQ(loaded.dataSet(0)->sourceName(), QStringLiteral("a.cr2"));
    EXPECT_EQ(loaded.inverseMatrixTransform(), profile.inverseMatrixTransform());

    // A save that cannot replace its target throws and leaves no
    // temporary file behind; one into a missing folder throws.
    const QString busy = folder.filePath(QStringLiteral("busy.colorprof"));
    ASSERT_TRUE(QDir().mkdir(busy));
    EXPECT_ANY_THROW(profile.saveFile(busy, false));
    EXPECT_TRUE(QFileInfo(busy).isDir());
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
    struct Case
    {
        float temperature;
        float weightOfWarm;
    };
    const float mid = 2.0f / (1.0f / tWarm + 1.0f / tCool);
    const Case cases[] = {{tWarm, 1.0f}, {tCool, 0.0f}, {2000.0f, 1.0f}, {20000.0f, 0.0f}, {mid, 0.5f}};
    for (const Case& c : cases)
        for (bool swapped : {false, true}) {
            KsIllumProfile blend;
            blend.addDataSet(dataSetOf("x", 1.0f));
            blend.interpolate(swapped ? cool : warm, swapped ? warm : cool, c.temperature);
            const float w = c.weightOfWarm;
            EXPECT_NEAR(blend.matrixTransform()(0, 0), w * 1.0f + (1 - w) * 3.0f, 1e-4f) << c.temperature;
            EXPECT_NEAR(blend.inverseMatrixTransform()(0, 0),
                        w * warm.inverseMatrixTransform()(0, 0) + (1 - w) * cool.inverseMatrixTransform()(0, 0), 1e-4f);
            EXPECT_NEAR(blend.lut().node(3, 4)[0], w * 0.01f + (1 - w) * 0.03f, 1e-6f);
            EXPECT_EQ(blend.dataSetCount(), 0);
            EXPECT_EQ(blend.info().id(), warm.info().id());
            EXPECT_EQ(blend.info().sourceId(), cool.info().id());
            EXPECT_EQ(blend.info().firstType(), 1);
            EXPECT_EQ(blend.info().secondType(), 3);
            EXPECT_EQ(blend.info().type(), 1);
        }
    // Interpolated inverses are blends, not the inverse of the blend.
    KsIllumProfile blend;
    blend.interpolate(warm, cool, mid);
    const KsMatrix product = blend.matrixTransform() * blend.inverseMatrixTransform();
    EXPECT_GT(std::fabs(product(0, 0) - 1.0f), 1e-3f);

    // With itself: its own transform, named for the temperature, also at
    // exactly its own temperature (no 0 / 0 weight).
    for (float t : {4500.0f, tWarm}) {
        KsIllumProfile self;
        self.interpolate(warm, warm, t);
        EXPECT_EQ(self.matrixTransform(), warm.matrixTransform());
        EXPECT_EQ(self.lut().node(3, 4)[0], warm.lut().node(3, 4)[0]);
        EXPECT_FALSE(std::isnan(self.inverseMatrixTransform()(1, 1)));
    }
    KsIllumProfile named;
    named.interpolate(warm, warm, 4500.0f);
    EXPECT_EQ(named.info().name(), QStringLiteral("Interpolated 4500K"));
}
