/*
 * Tests KsMeta_tiff as a store of directory values that can be written to XMP, read back, shown in
 * a report and, for offsets, shifted. A helper fills the twenty items that have an XMP property,
 * and the round trip and deletion tests both start from it. Orientation has its own read and write
 * calls next to readXmp and writeXmp, with different priorities, and two free functions convert
 * its codes. Display names and value texts are checked with tables. The last test reads a sample
 * sidecar and skips itself when the sample can't be opened.
 */
#include "formats/metadata/KsMeta_tiff.h"
#include "SampleFolder.h"
#include "formats/metadata/KsReportRows.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using Tiff = KsMeta_tiff;
const char* const NS = kXmpNsTiff;

// Sets each of the twenty items that XMP carries at priority 1. The round trip loops over item
// indices 0 to 19 and relies on all of them being set here.
void fillAll(KsMeta_tiff& t)
{
    t.BitsPerSample.set({16, 16, 16}, 1);
    t.Compression.set(Tiff::CompressionEnum(7), 1);
    t.ImageLength.set(3000, 1);
    t.ImageWidth.set(4000, 1);
    t.Make.set(QStringLiteral("Canon"), 1);
    t.Model.set(QStringLiteral("Canon EOS 5D Mark II"), 1);
    t.Orientation.set(Tiff::OrientationEnum(6), 1);
    t.PhotometricInterpretation.set(Tiff::PhotometricEnum(32803), 1);
    t.PlanarConfiguration.set(Tiff::PlanarConfigEnum(1), 1);
    t.PrimaryChromaticities.set({0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f}, 1);
    t.ReferenceBlackWhite.set({0, 255, 128, 255}, 1);
    t.ResolutionUnit.set(Tiff::ResolutionEnum(2), 1);
    t.SamplesPerPixel.set(3, 1);
    t.TransferFunction.set({0, 1, 2}, 1);
    t.WhitePoint.set({0.3127f, 0.329f}, 1);
    t.XResolution.set(300, 1);
    t.YResolution.set(72.5f, 1);
    t.YCbCrCoefficients.set({0.299f, 0.587f, 0.114f}, 1);
    t.YCbCrPositioning.set(Tiff::YCbCrPosEnum(2), 1);
    t.YCbCrSubSampling.set({2, 1}, 1);
}

} // namespace

TEST(KsMeta_tiffTest, XmpRoundTrip)
{
    KsMeta_tiff source;
    fillAll(source);
    // Strip offsets describe a place in one particular file and have no XMP property. Setting them
    // here lets the last check show that they were not carried over.
    source.StripOffsets.set({8u}, 1);
    KsXMP xmp;
    source.writeXmp(xmp);
    KsXMP parsed;
    parsed.parse(xmp.serialize(false));
    KsMeta_tiff back;
    back.readXmp(parsed);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.item(i)->state(), KsItemBase::Set);
        // Everything is read at priority 0, so a value already taken from a directory at 1 would
        // win.
        EXPECT_EQ(back.item(i)->priority(), 0);
    }
    EXPECT_EQ(back.BitsPerSample.value, source.BitsPerSample.value);
    EXPECT_EQ(back.Compression.value, source.Compression.value);
    EXPECT_EQ(back.Model.value, source.Model.value);
    EXPECT_EQ(back.Orientation.value, source.Orientation.value);
    EXPECT_EQ(back.ReferenceBlackWhite.value, source.ReferenceBlackWhite.value);
    EXPECT_EQ(back.YCbCrSubSampling.value, source.YCbCrSubSampling.value);
    // 72.5 has an exact binary form and must return unchanged, while values such as 0.64 pass
    // through a rounded text and are compared within 1e-4.
    EXPECT_EQ(back.YResolution.value, 72.5f);
    for (int i = 0; i < source.PrimaryChromaticities.value.size(); ++i)
        EXPECT_NEAR(back.PrimaryChromaticities.value.at(i), source.PrimaryChromaticities.value.at(i), 1e-4);
    EXPECT_EQ(back.StripOffsets.state(), KsItemBase::NeverSet);
}

TEST(KsMeta_tiffTest, WriterDeletesUnsetProperties)
{
    KsMeta_tiff full;
    fillAll(full);
    KsXMP xmp;
    full.writeXmp(xmp);
    KsMeta_tiff only;
    only.XResolution.set(300, 1);
    // The packet still holds all properties from the first write. Writing must make it match the
    // object, so whatever is unset in only has to be removed, not left as it was.
    only.writeXmp(xmp);
    EXPECT_TRUE(xmp.hasProperty(NS, "XResolution"));
    for (const char* name : {"Make", "BitsPerSample", "Orientation", "YResolution", "ResolutionUnit"})
        EXPECT_FALSE(xmp.hasProperty(NS, name)) << name;
    // With the last property gone, the namespace itself must no longer be reported.
    KsMeta_tiff().writeXmp(xmp);
    EXPECT_FALSE(xmp.hasNamespace(NS));

    // A list that is set but empty is handled like an unset one; no empty array is written.
    only.BitsPerSample.set({}, 1);
    only.writeXmp(xmp);
    EXPECT_FALSE(xmp.hasProperty(NS, "BitsPerSample"));
}

TEST(KsMeta_tiffTest, OrientationPriorities)
{
    KsXMP xmp;
    xmp.setInt(NS, "Orientation", 6);
    KsMeta_tiff t;
    t.Orientation.set(Tiff::OrientationEnum(3), 1);
    // The 6 in the packet is offered at priority 0 and loses against the 3 held at 1.
    t.readXmp(xmp);
    EXPECT_EQ(int(t.Orientation.value), 3);
    // This call reads the same property at priority 1, and equal priority replaces, so 6 now gets
    // in.
    t.readOrientationXmp(xmp);
    EXPECT_EQ(int(t.Orientation.value), 6);
    EXPECT_EQ(t.Orientation.priority(), 1);
    // At 2 the value resists both ways of reading.
    t.Orientation.set(Tiff::OrientationEnum(8), 2);
    t.readXmp(xmp);
    t.readOrientationXmp(xmp);
    EXPECT_EQ(int(t.Orientation.value), 8);

    KsXMP out;
    // Orientation is unset in both calls. With 7 as the second argument nothing is written, while
    // with 8 the property appears with the value 1.
    KsMeta_tiff().writeOrientationXmp(out, 7);
    EXPECT_FALSE(out.hasProperty(NS, "Orientation"));
    KsMeta_tiff().writeOrientationXmp(out, 8);
    int v = 0;
    EXPECT_TRUE(out.getInt(NS, "Orientation", v));
    EXPECT_EQ(v, 1);
}

TEST(KsMeta_tiffTest, OrientationMapping)
{
    // Indexed by the TIFF orientation 1 to 8; entry 0 is a filler. The results use each number
    // from 0 to 7 once, which is what makes the way back possible: 6 becomes 1, and 1 becomes 6
    // again.
    const unsigned codes[9] = {0, 0, 4, 2, 5, 6, 1, 7, 3};
    for (unsigned o = 1; o <= 8; ++o) {
        EXPECT_EQ(orientationFromTiff(o), codes[o]);
        EXPECT_EQ(orientationToTiff(orientationFromTiff(o)), o);
    }
    // Numbers outside 1 to 8 also give 0, the result for orientation 1, so a caller can't tell
    // them apart by it. In the other direction 0 is not a TIFF orientation and does mark a number
    // out of range.
    EXPECT_EQ(orientationFromTiff(0), 0u);
    EXPECT_EQ(orientationFromTiff(9), 0u);
    EXPECT_EQ(orientationToTiff(8), 0u);
    EXPECT_EQ(orientationToTiff(1000), 0u);
}

TEST(KsMeta_tiffTest, DisplayForms)
{
    // The maker's name is cut from the front of the model whatever its case, including names of
    // two words. It has to be at the very start and followed by more text: "Canon" alone stays, a
    // leading space prevents the cut, and "Pentax " leaves an empty string.
    const struct {
        const char* model;
        const char* shown;
    } models[] = {
        {"Canon EOS 5D Mark II", "EOS 5D Mark II"}, {"CANON EOS 7D", "EOS 7D"}, {"Canon", "Canon"},
        {"Samsung NX100", "NX100"}, {"Konica Minolta DYNAX 7D", "DYNAX 7D"}, {" Canon EOS", " Canon EOS"},
        {"Pentax ", ""}, {"Phase One IQ180", "IQ180"},
    };
    for (const auto& c : models) {
        KsMeta_tiff t;
        t.Model.set(QString::fromLatin1(c.model), 1);
        EXPECT_EQ(t.displayModel(QStringLiteral("*")).toStdString(), c.shown);
    }
    KsMeta_tiff t;
    EXPECT_EQ(t.displayModel(QStringLiteral("*")), QStringLiteral("*"));
    // The fallback is shortened in the same way as a stored model.
    EXPECT_EQ(t.displayModel(QStringLiteral("Canon X")), QStringLiteral("X"));
    t.Model.set(QStringLiteral("Canon EOS"), 1);
    // A cleared item counts as missing, so the fallback is used again even though a model was set
    // before.
    t.Model.setState(KsItemBase::Cleared);
    EXPECT_EQ(t.displayModel(QStringLiteral("*")), QStringLiteral("*"));

    // Just the full name "Nikon Corporation" is shortened, in any case and with trailing spaces
    // allowed. "Nikon Corp." and "NIKON" are passed on unchanged.
    const struct {
        const char* make;
        const char* shown;
    } makes[] = {
        {"NIKON CORPORATION", "Nikon"}, {"Nikon Corporation   ", "Nikon"}, {"Nikon Corp.", "Nikon Corp."},
        {"NIKON", "NIKON"}, {"Canon", "Canon"},
    };
    for (const auto& c : makes) {
        KsMeta_tiff m;
        m.Make.set(QString::fromLatin1(c.make), 1);
        EXPECT_EQ(m.displayMake(QString()).toStdString(), c.shown);
    }
    EXPECT_EQ(KsMeta_tiff().displayMake(QStringLiteral("Nikon Corporation")), QStringLiteral("Nikon"));
}

TEST(KsMeta_tiffTest, ValueTexts)
{
    EXPECT_EQ(Tiff::compressionText(Tiff::CompressionEnum(34892)), QStringLiteral("Unknown (34892)"));
    // The compression number is cut to 16 bits before it is shown, so 65536 appears as 0. Planar
    // configuration below does the same and turns -1 into 65535, whereas the photometric text
    // keeps the sign.
    EXPECT_EQ(Tiff::compressionText(Tiff::CompressionEnum(65536)), QStringLiteral("Unknown (0)"));
    EXPECT_EQ(Tiff::compressionText(Tiff::CompressionEnum(34713)), QStringLiteral("Nikon NEF"));
    EXPECT_EQ(Tiff::photometricText(Tiff::PhotometricEnum(7)), QStringLiteral("Unknown (7)"));
    EXPECT_EQ(Tiff::photometricText(Tiff::PhotometricEnum(-1)), QStringLiteral("Unknown (-1)"));
    // Unlike the other texts, an unknown orientation is shown without its number.
    EXPECT_EQ(Tiff::orientationText(Tiff::OrientationEnum(0)), QStringLiteral("Unknown"));
    EXPECT_EQ(Tiff::orientationText(Tiff::OrientationEnum(8)), QStringLiteral("Rotate 270 degrees"));
    EXPECT_EQ(Tiff::planarConfigText(Tiff::PlanarConfigEnum(-1)), QStringLiteral("Invalid (65535)"));
    EXPECT_EQ(Tiff::resolutionUnitText(Tiff::ResolutionEnum(3)), QStringLiteral("px/cm"));
    EXPECT_EQ(Tiff::subfileTypeText(Tiff::SubfileEnum(2)), QStringLiteral("Other (2)"));
}

TEST(KsMeta_tiffTest, ReportRows)
{
    // The unit appears as a suffix of the resolution and has no row of its own. Unit 1 and a
    // missing unit both leave the bare number, and a unit without a label is shown with its
    // number.
    const struct {
        int unit; // 0: not set
        const char* shown;
    } units[] = {{2, "300 px/in"}, {1, "300"}, {0, "300"}, {7, "300 Invalid (7)"}};
    for (const auto& c : units) {
        KsMeta_tiff t;
        t.XResolution.set(300, 1);
        if (c.unit)
            t.ResolutionUnit.set(Tiff::ResolutionEnum(c.unit), 1);
        EXPECT_EQ(t.reportRows(), ksReportHeadingRow(QStringLiteral("TIFF"))
                                      + ksReportRow(QStringLiteral("XResolution"), QString::fromLatin1(c.shown)));
    }
    KsMeta_tiff make;
    make.Make.set(QStringLiteral("Canon <b>"), 1);
    EXPECT_EQ(make.reportRows(), ksReportHeadingRow(QStringLiteral("TIFF")) + ksReportRow(QStringLiteral("Make"), QStringLiteral("Canon <b>")));
    // The comparison above uses ksReportRow for its expectation; this one spells out the escaped
    // text, so it fails if the tag gets through as markup.
    EXPECT_TRUE(make.reportRows().contains(QStringLiteral("Canon &lt;b&gt;")));
    KsMeta_tiff ifd;
    // The directory's name takes the place of the heading "TIFF" and adds no row.
    ifd.DirectoryName.set(QStringLiteral("IFD0"), 1);
    ifd.ImageWidth.set(4000, 1);
    EXPECT_EQ(ifd.reportRows(), ksReportHeadingRow(QStringLiteral("IFD0")) + ksReportRow(QStringLiteral("Width"), QStringLiteral("4000 px")));
    EXPECT_TRUE(KsMeta_tiff().reportRows().isEmpty());
}

// Offsets of every directory become file offsets, whatever the priority
// its values were stored at; an offset that would wrap is dropped.
TEST(KsMeta_tiffTest, ShiftOffsets)
{
    for (int priority : {0, 1, 2, 3}) {
        KsMeta_tiff t;
        t.StripOffsets.set({8u, 108u}, priority);
        t.JPEGInterchangeFormat.set(16u, priority);
        EXPECT_TRUE(t.shiftOffsets(1000));
        EXPECT_EQ(t.StripOffsets.value, QList<unsigned int>({1008u, 1108u}));
        EXPECT_EQ(t.JPEGInterchangeFormat.value, 1016u);
        // Shifting changes the values but must leave the priority as it was, so later sets are
        // judged as before.
        EXPECT_EQ(t.StripOffsets.priority(), priority);
    }
    KsMeta_tiff wrap;
    // 4294967280 + 32 passes the largest 32-bit value, 4294967295, and so does 4294967290 + 32. In
    // the list the first offset would fit, yet the whole list is cleared, since strips without all
    // their offsets can't be matched up.
    wrap.JPEGInterchangeFormat.set(4294967280u, 2);
    wrap.StripOffsets.set({8u, 4294967290u}, 2);
    wrap.JPEGInterchangeFormatLength.set(100u, 2);
    EXPECT_FALSE(wrap.shiftOffsets(32));
    EXPECT_EQ(wrap.JPEGInterchangeFormat.state(), KsItemBase::Cleared);
    EXPECT_EQ(wrap.StripOffsets.state(), KsItemBase::Cleared);
    // A length is not a position, so it is neither shifted nor cleared along with its offset.
    EXPECT_EQ(wrap.JPEGInterchangeFormatLength.value, 100u);
    KsMeta_tiff unset;
    // With no offsets there is nothing that could fail: even a negative shift returns true, and
    // the item stays NeverSet instead of becoming Cleared.
    EXPECT_TRUE(unset.shiftOffsets(-5));
    EXPECT_EQ(unset.StripOffsets.state(), KsItemBase::NeverSet);
}

TEST(KsMeta_tiffTest, RealSidecar)
{
    QFile file(ksSamplePath(QStringLiteral("xmp/photoprism-canon_eos_6d.xmp")));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "sample sidecar missing: " << file.fileName().toStdString();
    KsXMP xmp;
    xmp.parse(file.readAll());
    KsMeta_tiff t;
    t.readXmp(xmp);
    EXPECT_EQ(t.displayModel(QString()), QStringLiteral("EOS 6D"));
    // A compression number without a label is still kept as read; compressionText shows it as
    // unknown.
    EXPECT_EQ(int(t.Compression.value), 34892);
    EXPECT_EQ(t.ImageWidth.value, 1224);
    EXPECT_EQ(t.YCbCrSubSampling.value.size(), 2);
    EXPECT_EQ(t.ReferenceBlackWhite.value.size(), 6);
}
