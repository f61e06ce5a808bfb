/*
 * Checks how an output record is stored as XMP properties, copied and shown. The storage tests
 * write a record into one namespace and read it back, or inspect the packet directly; reading
 * overlays what the packet holds on a record that starts from its defaults. The other tests cover
 * the label, the shared profile pointer and the report rows, using records in memory.
 */
#include "formats/metadata/KsOutputSettings.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <gtest/gtest.h>

namespace {

const char* const NS = kXmpNsSvLink;

// Where a default is pinned further down, the value here differs from it (quality 75 against 95,
// both flags false against true), so a property lost on the way shows up as a default. Keep that
// when adding a field.
KsOutputSettings changedSettings()
{
    KsOutputSettings s;
    s.formatKey = "CR2";
    // The two escaped bytes are the UTF-8 form of ü, which sends a non-ASCII name through
    // serialization.
    s.outputName = QString::fromUtf8("Bl\xc3\xbc" "te.jpg");
    s.outputPath = "/photos/out/Blute.jpg";
    s.outputTemplate = "{FolderName}_{FileNumber}";
    s.sizeFraction = 0.25f;
    s.outputWidth = 1500;
    s.outputHeight = 1000;
    s.outputLevel = 2;
    s.xResolution = 300;
    s.yResolution = 240;
    s.resolutionUnit = 3;
    s.compression = 3;
    s.quality = 75;
    s.metadataFilter = 1;
    s.embedSettings = false;
    s.inheritMakernote = false;
    return s;
}

TEST(KsOutputSettings, RoundTripsEveryStoredProperty)
{
    KsXMP xmp;
    changedSettings().writeToXmp(NS, xmp);
    KsXMP reparsed;
    reparsed.parse(xmp.serialize(true));

    KsOutputSettings r;
    r.readFromXmp(NS, reparsed);
    const KsOutputSettings e = changedSettings();
    EXPECT_EQ(r.formatKey, e.formatKey);
    EXPECT_EQ(r.outputName, e.outputName);
    EXPECT_EQ(r.outputPath, e.outputPath);
    EXPECT_EQ(r.outputTemplate, e.outputTemplate);
    EXPECT_FLOAT_EQ(r.sizeFraction, e.sizeFraction);
    EXPECT_EQ(r.outputWidth, e.outputWidth);
    EXPECT_EQ(r.outputHeight, e.outputHeight);
    EXPECT_EQ(r.outputLevel, e.outputLevel);
    EXPECT_EQ(r.xResolution, e.xResolution);
    EXPECT_EQ(r.yResolution, e.yResolution);
    EXPECT_EQ(r.resolutionUnit, e.resolutionUnit);
    EXPECT_EQ(r.compression, e.compression);
    EXPECT_EQ(r.quality, e.quality);
    EXPECT_EQ(r.metadataFilter, e.metadataFilter);
    EXPECT_EQ(r.embedSettings, e.embedSettings);
    EXPECT_EQ(r.inheritMakernote, e.inheritMakernote);
}

TEST(KsOutputSettings, FreshRecordWritesDefaultsAndOnlyTheSixteenProperties)
{
    KsXMP xmp;
    KsOutputSettings().writeToXmp(NS, xmp);
    int i = 0;
    double f = 0;
    bool b = false;
    ASSERT_TRUE(xmp.getFloat(NS, "outputSizeFrac", f));
    EXPECT_EQ(f, 1.0);
    const std::pair<const char*, int> ints[] = {{"outputXRes", 72}, {"outputYRes", 72}, {"outputResUnit", 2},
                                                {"outputQuality", 95}, {"outputMetadataFilter", 3},
                                                {"outputCompression", 0}, {"outputWidth", 0}};
    for (const auto& [name, value] : ints) {
        ASSERT_TRUE(xmp.getInt(NS, name, i)) << name;
        EXPECT_EQ(i, value) << name;
    }
    ASSERT_TRUE(xmp.getBool(NS, "outputHasEditorSettings", b));
    EXPECT_TRUE(b);
    // b is already true from the read before, so the asserted return value is what proves this
    // property exists.
    ASSERT_TRUE(xmp.getBool(NS, "outputInheritMakernote", b));
    EXPECT_TRUE(b);
    for (const char* absent : {"bitDepth", "outputBitDepth", "embedProfile", "outputProfile", "variant"})
        EXPECT_FALSE(xmp.hasProperty(NS, absent)) << absent;
    const QByteArray text = xmp.serialize(false);
    // Closing tags begin with "</" and are not counted, so this is one match per property,
    // provided each is written as an element and not as an attribute.
    EXPECT_EQ(text.count("<svlnk:output"), 16) << text.constData();
}

TEST(KsOutputSettings, ReadKeepsFieldsWhoseProperties_AreAbsent)
{
    KsXMP xmp;
    xmp.setInt(NS, "outputQuality", 80);
    // Text that is no integer counts like an absent property: the width stays at its default of 0.
    xmp.setString(NS, "outputWidth", "not a number");
    KsOutputSettings s;
    s.readFromXmp(NS, xmp);
    EXPECT_EQ(s.quality, 80);
    EXPECT_EQ(s.outputWidth, 0);
    EXPECT_EQ(s.xResolution, 72);
    EXPECT_FLOAT_EQ(s.sizeFraction, 1.0f);
    EXPECT_TRUE(s.formatKey.isEmpty());
    EXPECT_TRUE(s.inheritMakernote);
}

TEST(KsOutputSettings, FormatLabel)
{
    // The copy number counts from zero and is shown one higher, and only when it is not zero: 2
    // gives "(3)". The "PS:" prefix is matched with case, so "ps:TIFF" gets no "[PS]".
    struct Case
    {
        const char* key;
        int copy;
        const char* label;
    } cases[] = {{"CR2", 0, "IMG_0001.CR2"},
                 {"CR2", 1, "IMG_0001.CR2 (2)"},
                 {"PS:TIFF", 0, "[PS]IMG_0001.CR2"},
                 {"PS:TIFF", 2, "[PS]IMG_0001.CR2 (3)"},
                 {"ps:TIFF", 0, "IMG_0001.CR2"}};
    for (const Case& c : cases) {
        KsOutputSettings s;
        s.fileName = "IMG_0001.CR2";
        s.formatKey = c.key;
        s.copyNumber = c.copy;
        EXPECT_EQ(s.formatLabel(), c.label);
    }
}

TEST(KsOutputSettings, CopySharesProfileUntilReplaced)
{
    KsOutputSettings a;
    a.profile = KsColorProfile::sRGB();
    a.path = "/photos/IMG_1.CR2";
    KsOutputSettings b(a);
    EXPECT_EQ(b.profile.get(), a.profile.get());
    b.profile = KsColorProfile::adobeRGB();
    // Comparing addresses works because sRGB() hands out the same object on each call.
    EXPECT_EQ(a.profile.get(), KsColorProfile::sRGB().get());
    KsOutputSettings c;
    c.assign(a);
    EXPECT_EQ(c.path, a.path);
    // A default record holds a profile object that is invalid rather than a null pointer, so it
    // can be dereferenced.
    EXPECT_FALSE(KsOutputSettings().profile->isValid());
}

TEST(KsOutputSettings, ReportRows)
{
    KsOutputSettings s;
    s.fileName = "IMG_1.CR2";
    s.path = "/photos/2024/IMG_1.CR2";
    s.formatKey = "CR2";
    QString rows = s.reportRows();
    EXPECT_TRUE(rows.contains("File"));
    EXPECT_TRUE(rows.contains("/photos/2024"));
    EXPECT_FALSE(rows.contains("Variant"));
    s.variant = "SRAW1";
    rows = s.reportRows();
    EXPECT_TRUE(rows.contains("Variant"));
    EXPECT_TRUE(rows.contains("SRAW1"));
}

} // namespace
