/*
 * Exercises KsMeta_aux from setting items, through XMP and back, to the rows of a report. An item
 * holds a value, a state and a priority, and a later set takes effect when its priority is at
 * least the one held. Values mostly go in at priority 1, as if they came from elsewhere, and
 * readXmp then competes with them at its own priorities. Lens and LensCandidates are tested
 * together because the writer can fill one property from the other. The last test reads a sample
 * sidecar and skips itself when the sample can't be opened.
 */
#include "formats/metadata/KsMeta_aux.h"
#include "SampleFolder.h"
#include "formats/metadata/KsReportRows.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const char* const NS = kXmpNsAux;
const float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(KsMeta_auxTest, LensInfoText)
{
    // Each row gives a text, whether it must parse, and the four numbers expected in order:
    // shortest and longest focal length, then the f-numbers at both ends. 28/10 becomes 2.8, 24/0
    // becomes infinity and 0/0 becomes 0. Three fractions instead of four, or a space inside a
    // fraction, fail the whole text.
    const struct {
        const char* text;
        bool ok;
        float v[4];
    } cases[] = {
        {"24/1 70/1 28/10 4/1", true, {24, 70, 2.8f, 4}},
        {"0/0 0/0 0/0 0/0", true, {0, 0, 0, 0}},
        {"24/0 70/1 4/1 4/1", true, {kInf, 70, 4, 4}},
        {"24/1 70/1 4/1", false, {}},
        {"24 /1 70/1 4/1 4/1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KsMeta_aux::LensInfoStruct info;
        // A marker that no row expects: if a rejected text had already stored its first fraction,
        // minFocal would no longer be -1.
        info.minFocal = -1;
        EXPECT_EQ(KsMeta_aux::parseLensInfo(QString::fromLatin1(c.text), info), c.ok);
        if (!c.ok) {
            EXPECT_EQ(info.minFocal, -1);
            continue;
        }
        EXPECT_EQ(info.minFocal, c.v[0]);
        EXPECT_EQ(info.maxFocal, c.v[1]);
        EXPECT_FLOAT_EQ(info.wideFNumber, c.v[2]);
        EXPECT_EQ(info.teleFNumber, c.v[3]);
    }

    // Covers a fractional value, a large one, zero and infinity in one go. The writer may choose
    // its own fractions, so the test fixes the three separating spaces and then what parseLensInfo
    // makes of the text.
    const KsMeta_aux::LensInfoStruct values = {17.5f, 123456.7f, 0.0f, kInf};
    const QString text = KsMeta_aux::lensInfoXmpText(values);
    EXPECT_EQ(text.count(QLatin1Char(' ')), 3);
    EXPECT_FALSE(text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')));
    KsMeta_aux::LensInfoStruct back;
    ASSERT_TRUE(KsMeta_aux::parseLensInfo(text, back));
    // The tolerance is relative, one part in ten thousand: about 0.002 for 17.5 and about 12 for
    // 123456.7.
    EXPECT_NEAR(back.minFocal, 17.5f, 17.5f * 1e-4f);
    EXPECT_NEAR(back.maxFocal, 123456.7f, 123456.7f * 1e-4f);
    EXPECT_EQ(back.wideFNumber, 0.0f);
    EXPECT_EQ(back.teleFNumber, kInf);
}

TEST(KsMeta_auxTest, XmpRoundTrip)
{
    KsMeta_aux source;
    source.ApproximateFocusDistance.set(1.5f, 1);
    source.Firmware.set(QStringLiteral("1.1.6"), 1);
    source.FlashCompensation.set(-0.5f, 1);
    source.ImageNumber.set(QStringLiteral("42"), 1);
    source.Lens.set(QStringLiteral("EF16-35mm f/4L IS USM"), 1);
    source.LensID.set(QStringLiteral("507"), 1);
    source.LensInfo.set({16, 35, 4, 4}, 1);
    source.LensMake.set(QStringLiteral("Canon"), 1);
    source.LensModel.set(QStringLiteral("EF16-35"), 1);
    source.LensSerialNumber.set(QStringLiteral("987"), 1);
    // The letter outside ASCII shows that text survives serializing and parsing; OwnerName is
    // compared again below.
    source.OwnerName.set(QStringLiteral("Anna \u00d6"), 1);
    source.SerialNumber.set(QStringLiteral("123"), 1);
    source.CameraTemperature.set(31, 1);
    source.FocusDistanceUpper.set(2.5f, 1);
    source.FocusDistanceLower.set(1.25f, 1);
    source.LensCandidates.set({QStringLiteral("A"), QStringLiteral("B")}, 1);
    source.LensUserResolved.set(true, 1);
    source.UserFocusDistanceEstimate.set(3, 1);
    source.MultiExposureMode.set(2, 1);
    // WBLevels and WhiteLevel are set although XMP doesn't carry them, so the loop below can show
    // that they stay behind.
    source.WBLevels.set({2.0f, 1.0f, 1.5f}, 1);
    source.WhiteLevel.set(16383, 1);

    KsXMP xmp;
    source.writeXmp(xmp);
    KsXMP parsed;
    // Going through the serialized text, not the same KsXMP object, also tests that what was
    // written can be parsed again.
    parsed.parse(xmp.serialize(true));
    KsMeta_aux back;
    back.readXmp(parsed);
    for (int i = 0; i < back.itemCount(); ++i) {
        KsItemBase* item = back.item(i);
        // Items are told apart by address, so the test needs no knowledge of their index. Those
        // listed here must still be NeverSet after reading; any item added to KsMeta_aux without
        // an XMP property belongs in this list.
        const bool internal = item == &back.WBLevels || item == &back.WBDaylight || item == &back.LensVariant
            || item == &back.LensMCUVersion || item == &back.LensFStops || item == &back.WhiteLevel;
        EXPECT_EQ(item->state(), internal ? KsItemBase::NeverSet : KsItemBase::Set) << i;
        if (!internal) {
            // These two are read at priority 2 and so beat a value set at 1, while the remaining
            // XMP items come in at 0 and yield to it.
            const bool high = item == &back.LensCandidates || item == &back.LensUserResolved;
            EXPECT_EQ(item->priority(), high ? 2 : 0) << i;
        }
    }
    EXPECT_EQ(back.reportRows(), [&] {
        // Takes the two items that didn't travel out of source, so both objects hold the same set
        // items when their rows are compared. This must come after writeXmp, which needed them
        // set.
        source.WBLevels.setState(KsItemBase::NeverSet);
        source.WhiteLevel.setState(KsItemBase::NeverSet);
        return source.reportRows();
    }());
    EXPECT_EQ(back.OwnerName.value, source.OwnerName.value);
    EXPECT_EQ(back.LensInfo.value.maxFocal, 35.0f);
}

TEST(KsMeta_auxTest, LensCandidatesAndLens)
{
    KsMeta_aux aux;
    // Lens itself stays unset, so the writer has to fall back on the first candidate for the Lens
    // property.
    aux.LensCandidates.set({QStringLiteral("First"), QStringLiteral("Second")}, 1);
    KsXMP xmp;
    aux.writeXmp(xmp);
    QStringList list;
    QString lens;
    EXPECT_TRUE(xmp.getStringArray(NS, "LensCandidates", list));
    EXPECT_EQ(list.size(), 2);
    EXPECT_TRUE(xmp.getString(NS, "Lens", lens));
    EXPECT_EQ(lens, QStringLiteral("First"));

    KsMeta_aux fresh;
    fresh.readXmp(xmp);
    EXPECT_EQ(fresh.Lens.value, QStringLiteral("First"));
    EXPECT_EQ(fresh.Lens.priority(), 0);
    EXPECT_EQ(fresh.LensCandidates.priority(), 2);
    // Priority 1 is below the 2 that readXmp stored, so this set is ignored and both candidates
    // remain. After resetPriorities the same call succeeds.
    fresh.LensCandidates.set({QStringLiteral("Other")}, 1);
    EXPECT_EQ(fresh.LensCandidates.value.size(), 2);
    fresh.resetPriorities();
    fresh.LensCandidates.set({QStringLiteral("Other")}, 1);
    EXPECT_EQ(fresh.LensCandidates.value, QStringList({QStringLiteral("Other")}));

    // A Lens value of its own goes before the first candidate, even though the candidates are
    // still set.
    aux.Lens.set(QStringLiteral("Own"), 1);
    aux.writeXmp(xmp);
    EXPECT_TRUE(xmp.getString(NS, "Lens", lens));
    EXPECT_EQ(lens, QStringLiteral("Own"));

    KsMeta_aux empty;
    // A list that is set but empty counts as nothing to write: both properties left in xmp by the
    // writes above must be deleted.
    empty.LensCandidates.set({}, 1);
    empty.writeXmp(xmp);
    EXPECT_FALSE(xmp.hasProperty(NS, "Lens"));
    EXPECT_FALSE(xmp.hasProperty(NS, "LensCandidates"));
}

TEST(KsMeta_auxTest, ReadPriorities)
{
    KsXMP xmp;
    xmp.setFloat(NS, "FlashCompensation", 1.0);
    KsMeta_aux aux;
    // Set at 1, this outranks the 0 at which readXmp offers the packet's 1.0.
    aux.FlashCompensation.set(-1.0f, 1);
    aux.readXmp(xmp);
    EXPECT_EQ(aux.FlashCompensation.value, -1.0f);
    KsMeta_aux fresh;
    fresh.readXmp(xmp);
    EXPECT_EQ(fresh.FlashCompensation.value, 1.0f);
    EXPECT_EQ(fresh.FlashCompensation.priority(), 0);
}

TEST(KsMeta_auxTest, ReportRows)
{
    KsMeta_aux aux;
    EXPECT_TRUE(aux.reportRows().isEmpty());
    aux.LensUserResolved.set(true, 1);
    // LensUserResolved yields no row, and without rows the heading is left out too.
    EXPECT_TRUE(aux.reportRows().isEmpty());
    // Set before the others but expected after them: the order of the rows is fixed by reportRows
    // and not by the order of the calls.
    aux.LensCandidates.set({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 1);
    aux.ApproximateFocusDistance.set(1.5f, 1);
    aux.MultiExposureMode.set(2, 1);
    aux.CameraTemperature.set(31.5f, 1);
    const QString expected = ksReportHeadingRow(QStringLiteral("EXIF aux"))
        + ksReportRow(QStringLiteral("Approx. focus dist."), QStringLiteral("1.5 m"))
        + ksReportRow(QStringLiteral("Multiple exposure"), QStringLiteral("Overlay"))
        + ksReportRow(QStringLiteral("Lens candidate 1"), QStringLiteral("A"))
        + ksReportRow(QStringLiteral("Lens candidate 2"), QStringLiteral("B"))
        + ksReportRow(QStringLiteral("Lens candidate 3"), QStringLiteral("C"))
        + ksReportRow(QStringLiteral("Camera temp"), QStringLiteral("31.5C"));
    EXPECT_EQ(aux.reportRows(), expected);
    // Equal priority replaces the 2 set above. A mode without a label keeps its row, with an empty
    // value.
    aux.MultiExposureMode.set(7, 1);
    EXPECT_TRUE(aux.reportRows().contains(ksReportRow(QStringLiteral("Multiple exposure"), QString())));
}

TEST(KsMeta_auxTest, RealSidecar)
{
    QFile file(ksSamplePath(QStringLiteral("xmp/imagemeta-Lightroom-Canon6D.xmp")));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "sample sidecar missing: " << file.fileName().toStdString();
    KsXMP xmp;
    xmp.parse(file.readAll());
    KsMeta_aux aux;
    aux.readXmp(xmp);
    EXPECT_EQ(aux.LensID.value, QStringLiteral("507"));
    EXPECT_EQ(aux.LensInfo.value.minFocal, 16.0f);
    EXPECT_EQ(aux.LensInfo.value.maxFocal, 35.0f);
    // The sample gives no usable f-number, which is held as 0; ksLensInfoText then leaves the
    // aperture out and shows just the focal range.
    EXPECT_EQ(aux.LensInfo.value.wideFNumber, 0.0f);
    EXPECT_EQ(ksLensInfoText(aux.LensInfo.value), QStringLiteral("16-35 mm"));
    EXPECT_EQ(aux.SerialNumber.value, QStringLiteral("1234567890abcd"));
    // "4294967295/1" is no real number: the item stays unset.
    EXPECT_EQ(aux.ApproximateFocusDistance.state(), KsItemBase::NeverSet);
}
