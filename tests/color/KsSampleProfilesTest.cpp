/*
 * Opens ICC profile files found on the machine and compares what KsColorProfile reports about them
 * with a table of expected names. Each table path goes through locate(), and an empty result means
 * the case is passed over, so the tests can run where only some of the files are installed. If no
 * file at all is found, the result is a skip and not a pass. A second test asks one display
 * profile whether it can proof with several intents.
 */
#include "color/KsColorProfile.h"

#include "ColorTestSupport.h"
#include "SampleFolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct SampleCase
{
    const char* path; // absolute, or relative to the samples folder
    const char* description;
    const char* space;
    const char* deviceClass;
};

// An absolute path such as "/usr/share/color/icc/Gray.icc" comes back unchanged if it exists and
// empty if not. A relative one such as "icc/D65_XYZ.icc" is left to samplePath().
QString locate(const char* path)
{
    const QString p = QString::fromLatin1(path);
    if (p.startsWith('/'))
        return QFileInfo::exists(p) ? p : QString();
    return samplePath(p);
}

} // namespace

// Real profiles from the project's samples and from Debian's
// icc-profiles-free and colord-data, each with a different class or space.
TEST(KsSampleProfiles, RealProfilesOpenWithTheirDescriptionSpaceAndClass)
{
    const SampleCase cases[] = {
        {"icc/sRGB2014.icc", "sRGB2014", "RGB", "Display"},
        {"icc/D65_XYZ.icc", "D65 XYZ profile", "RGB", "Display"},
        {"icc/exiftool_ICC_Profile.icc", "Nikon Adobe RGB 4.0.0.3000", "RGB", "Display"},
        {"icc/sRGB_IEC61966-2-1_black_scaled.icc", "sRGB IEC61966-2-1 black scaled", "RGB", "Display"},
        {"icc/sRGB_v4_ICC_preference.icc", "sRGB v4 ICC preference perceptual intent beta", "RGB", "Conversion"},
        {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", "Compatible with Adobe RGB (1998)", "RGB", "Display"},
        {"/usr/share/color/icc/Gray.icc", "Gray", "Monochrome", "Display"},
        {"/usr/share/color/icc/ITULab.icc", "ITULab", "CIE Lab", "Conversion"},
        {"/usr/share/color/icc/CineLogCurve.icc", "CineLogCurve", "CIE Lab", "Abstract"},
        {"/usr/share/color/icc/LCMSXYZI.ICM", "little cms Relative XYZ identity profile", "CIE XYZ", "Display"},
        {"/usr/share/color/icc/colord/ProPhotoRGB.icc", "ProPhoto RGB", "RGB", "Display"},
        {"/usr/share/color/icc/colord/NTSC-RGB.icc", "NTSC RGB", "RGB", "Display"},
        {"/usr/share/color/icc/colord/Crayons.icc", "Crayon Colors", "CIE Lab", "Named color"},
    };
    // Counts the files that were really checked, so that a run without any of them cannot look
    // like a success.
    int opened = 0;
    for (const SampleCase& c : cases) {
        const QString path = locate(c.path);
        if (path.isEmpty())
            continue;
        SCOPED_TRACE(c.path);
        // A new profile for each file keeps the names read from one file from satisfying the
        // checks of the next.
        KsColorProfile profile;
        profile.loadFromFile(path);
        EXPECT_EQ(QString::fromLatin1(c.description), profile.description());
        EXPECT_EQ(QString::fromLatin1(c.space), profile.colorSpaceName());
        EXPECT_EQ(QString::fromLatin1(c.deviceClass), profile.deviceClassName());
        ++opened;
    }
    if (opened == 0)
        GTEST_SKIP() << "no sample profiles found (samples folder, icc-profiles-free, colord-data)";
}

TEST(KsSampleProfiles, DisplayProfilesCanProofWithAnyIntent)
{
    const QString path = samplePath("icc/sRGB2014.icc");
    if (path.isEmpty())
        GTEST_SKIP() << "sample missing: " << ksSamplePath(QStringLiteral("icc/sRGB2014.icc")).toStdString();
    KsColorProfile profile;
    profile.loadFromFile(path);
    // 0 to 3 are the four ICC rendering intents. 42 is none of them, and canProof() is expected to
    // accept it as well.
    for (int intent : {0, 1, 2, 3, 42})
        EXPECT_TRUE(profile.canProof(intent)) << intent;
}
