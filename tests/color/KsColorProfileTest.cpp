/*
 * Exercises colour profiles from making to failure: they are built from primaries and curves,
 * saved to ICC bytes, loaded back from memory or a file, and refused when the input is unusable.
 * Results are read partly through the profile's own getters and partly by giving its handle to
 * Little CMS, so stored tags are checked as well. Failures are observed as KsEx messages, which a
 * helper turns into strings. Several tests put valid content into a profile before making a call
 * fail, because a failed creation or load must leave the object empty instead of keeping what it
 * held.
 */
#include "color/KsColorProfile.h"

#include "ColorTestSupport.h"
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "color/KsGammaCurve.h"
#include "color/KsRGBPrimaries.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

KsRGBPrimaries srgbPrimaries()
{
    KsRGBPrimaries p;
    p.setSRGB();
    return p;
}

// Turns the outcome of a call into a string for comparison. The marker for "nothing thrown" is not
// empty, so a call that wrongly succeeds cannot match an expected message or prefix. Only KsEx is
// caught; another exception type escapes and fails the test.
QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QStringLiteral("<no exception>");
}

// The 16-bit table of a profile's gray tone curve.
std::vector<cmsUInt16Number> grayCurveTable(const KsColorProfile& profile)
{
    // cmsReadTag returns memory that belongs to the open profile, so the curve must not be freed
    // here and may be used only while the profile lives.
    auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(profile.handle(), cmsSigGrayTRCTag));
    if (!curve)
        return {};
    const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
    // The entries are copied out, so the result stays usable after the profile is gone.
    return {table, table + cmsGetToneCurveEstimatedTableEntries(curve)};
}

} // namespace

TEST(KsColorProfile, EmptyProfileAnswersForNoProfile)
{
    KsColorProfile profile;
    EXPECT_FALSE(profile.isValid());
    EXPECT_EQ(nullptr, profile.handle());
    EXPECT_EQ("[Null profile]", profile.description());
    EXPECT_EQ("[Null profile]", profile.makeAndModel());
    // The codes for class and colour space are not the four-character ICC signatures; 7 and 29 are
    // the values that go with the name "Unknown".
    EXPECT_EQ(7, profile.deviceClass());
    EXPECT_EQ("Unknown", profile.deviceClassName());
    EXPECT_EQ(29, profile.colorSpace());
    EXPECT_EQ("Unknown", profile.colorSpaceName());
    EXPECT_EQ(0, profile.channelCount());
    // With no profile to ask, the intent queries answer false instead of throwing.
    for (int intent = 0; intent < 4; ++intent) {
        EXPECT_FALSE(profile.supportsInputIntent(intent));
        EXPECT_FALSE(profile.supportsOutputIntent(intent));
        EXPECT_FALSE(profile.canProof(intent));
    }
}

TEST(KsColorProfile, CreatedProfilesCarryTheirNameAndMaker)
{
    KsColorProfile rgb;
    rgb.createRGB("My RGB", srgbPrimaries(), 2.2f);
    EXPECT_TRUE(rgb.isValid());
    EXPECT_EQ("My RGB", rgb.description());
    // The maker text and the given name are joined by a space, so the name serves as the model as
    // well as the description.
    EXPECT_EQ("Ardenfield My RGB", rgb.makeAndModel());
    EXPECT_EQ(5, rgb.colorSpace());
    EXPECT_EQ("RGB", rgb.colorSpaceName());
    EXPECT_EQ(3, rgb.channelCount());
    EXPECT_EQ(1, rgb.deviceClass());
    EXPECT_EQ("Display", rgb.deviceClassName());

    KsColorProfile gray;
    // The name contains a two-byte UTF-8 character, so it must come back unchanged outside plain
    // ASCII too.
    gray.createGray(QString::fromUtf8("Gr\xc3\xa4u"), srgbPrimaries(), KsGammaCurve(16, 1.0f));
    EXPECT_EQ(QString::fromUtf8("Gr\xc3\xa4u"), gray.description());
    EXPECT_EQ("Monochrome", gray.colorSpaceName());
    EXPECT_EQ(1, gray.channelCount());

    KsColorProfile lab;
    // These are the x and y chromaticity of the white point, not an XYZ triple.
    const float d50[2] = {0.3457f, 0.3585f};
    lab.createLab("Lab", d50);
    EXPECT_EQ("CIE Lab", lab.colorSpaceName());
    EXPECT_EQ("Abstract", lab.deviceClassName());
}

TEST(KsColorProfile, SampledCurvesAreRoundedAndLimitedTo16Bits)
{
    KsGammaCurve curve;
    curve.setSize(4);
    curve.setYCoord(0, -0.1f);
    curve.setYCoord(1, 0.5f);
    curve.setYCoord(2, 1.2f);
    curve.setYCoord(3, 1.0f);
    KsColorProfile gray;
    gray.createGray("Curve", srgbPrimaries(), curve);
    // Samples are limited to 0..1, scaled by 65535 and rounded: -0.1 gives 0, 0.5 gives 32767.5
    // and so 32768, and 1.2 ends at 65535 like the 1.0 after it. Truncation would show as 32767 in
    // the second entry.
    const std::vector<cmsUInt16Number> expected{0, 32768, 65535, 65535};
    EXPECT_EQ(expected, grayCurveTable(gray));
}

TEST(KsColorProfile, PerChannelCurvesReachTheirChannels)
{
    KsColorProfile profile;
    profile.createRGB("Three", srgbPrimaries(), KsGammaCurve(64, 1.0f), KsGammaCurve(64, 2.0f),
                      KsGammaCurve(64, 3.0f));
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // A power curve at 0.5 gives 0.5 raised to its exponent: 0.5, 0.25 and 0.125 for 1, 2 and 3.
    // Since the three values differ, swapped channels would be noticed.
    const double expected[3] = {0.5, 0.25, 0.125};
    for (int c = 0; c < 3; ++c) {
        auto* tone = static_cast<cmsToneCurve*>(cmsReadTag(profile.handle(), tags[c]));
        // A missing tag has to stop the test here, because the evaluation below needs a real
        // curve.
        ASSERT_NE(nullptr, tone);
        // With 64 samples, 0.5 falls halfway between samples 31 and 32 and is interpolated. For
        // the cube that is off by about 0.0001, well within the tolerance.
        EXPECT_NEAR(expected[c], cmsEvalToneCurveFloat(tone, 0.5f), 1e-3) << c;
    }
}

TEST(KsColorProfile, FailedCreationLeavesAnEmptyProfile)
{
    KsColorProfile profile;
    // The valid content gives the failing call something to discard; without it the isValid()
    // check would pass even if failure left the object untouched.
    profile.createRGB("Before", srgbPrimaries(), 2.2f);
    // A default-constructed curve is refused, and the message carries the requested name, not that
    // of the profile held before.
    EXPECT_EQ("Failed to create RGB profile [Empty]",
              messageOf([&] { profile.createRGB("Empty", srgbPrimaries(), KsGammaCurve()); }));
    EXPECT_FALSE(profile.isValid());
    EXPECT_EQ("Failed to create gray profile [Empty]",
              messageOf([&] { profile.createGray("Empty", srgbPrimaries(), KsGammaCurve()); }));
    // Primaries on one line make no matrix.
    KsRGBPrimaries flat;
    flat.setWhiteD65();
    // Each primary has x equal to y, so the three points are collinear and the matrix of their
    // coordinates has determinant zero. It cannot be inverted to find the channel weights.
    flat.setRed(0.2f, 0.2f);
    flat.setGreen(0.3f, 0.3f);
    flat.setBlue(0.4f, 0.4f);
    EXPECT_EQ("Failed to create RGB profile [Flat]",
              messageOf([&] { profile.createRGB("Flat", flat, 2.2f); }));
    EXPECT_FALSE(profile.isValid());
}

TEST(KsColorProfile, SavedBytesLoadBackWithTheSameIdentityFields)
{
    KsColorProfile made;
    made.createGray("Round trip", srgbPrimaries(), 1.8f);
    const QByteArray bytes = iccBytesOf(made);
    ASSERT_FALSE(bytes.isEmpty());

    KsColorProfile loaded;
    loaded.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ("Round trip", loaded.description());
    EXPECT_EQ("Ardenfield Round trip", loaded.makeAndModel());
    EXPECT_EQ(made.colorSpace(), loaded.colorSpace());
    EXPECT_EQ(made.deviceClass(), loaded.deviceClass());
    // Comparing the whole byte string also covers header fields and tags that the getters above do
    // not read.
    EXPECT_EQ(bytes, iccBytesOf(loaded));
}

// The bare ICC bytes go after whatever the stream already holds, exactly
// as many as the profile's header declares; they load back as the same
// profile.
TEST(KsColorProfile, SavesBareIccBytesThatLoadBack)
{
    const KsColorProfileRef sources[] = {KsColorProfile::sRGB(), KsColorProfile::grayscaleGamma22(),
                                         KsColorProfile::labD50()};
    for (const KsColorProfileRef& source : sources) {
        SCOPED_TRACE(source->description().toStdString());
        KsMemoryStream stream;
        // The three bytes in front reveal a save that overwrites the stream or starts at its
        // beginning: the profile has to begin at offset 3.
        stream.write("abc", 3);
        source->saveToMemory(stream);
        const QByteArray reference = iccBytesOf(*source);
        ASSERT_EQ(3 + reference.size(), stream.size());
        const QByteArray saved(reinterpret_cast<const char*>(stream.data()) + 3, reference.size());
        EXPECT_EQ(reference, saved);
        // Plain char may be signed; read through unsigned char, a byte of 128 or more does not
        // turn negative before it is widened.
        const auto* header = reinterpret_cast<const unsigned char*>(saved.constData());
        // An ICC header starts with the profile size as a big-endian 32-bit number. Bytes 0, 0, 2,
        // 12, for example, mean 2 * 256 + 12 = 524.
        EXPECT_EQ(quint32(saved.size()), quint32(header[0]) << 24 | quint32(header[1]) << 16 |
                                             quint32(header[2]) << 8 | quint32(header[3]));

        KsColorProfile reopened;
        reopened.loadFromMemory(saved.constData(), static_cast<unsigned>(saved.size()));
        EXPECT_EQ(source->description(), reopened.description());
        EXPECT_EQ(source->makeAndModel(), reopened.makeAndModel());
        EXPECT_EQ(source->colorSpace(), reopened.colorSpace());
        EXPECT_EQ(source->deviceClass(), reopened.deviceClass());
        EXPECT_EQ(source->channelCount(), reopened.channelCount());
        EXPECT_EQ(saved, savedBytesOf(reopened));
    }

    KsColorProfile empty;
    KsMemoryStream stream;
    EXPECT_EQ("Attempt to embed empty profile", messageOf([&] { empty.saveToMemory(stream); }));
    // The refusal comes before anything is written, so a caller's stream is not left with a
    // partial profile.
    EXPECT_EQ(0, stream.size());
}

TEST(KsColorProfile, MissingTextTagsGiveTheFallbacks)
{
    KsColorProfile made;
    made.createRGB("Named", srgbPrimaries(), 2.2f);
    // Given null data, cmsWriteTag removes the tag. The profile stays loadable but has no text for
    // description, maker or model.
    for (cmsTagSignature tag : {cmsSigProfileDescriptionTag, cmsSigDeviceMfgDescTag, cmsSigDeviceModelDescTag})
        cmsWriteTag(made.handle(), tag, nullptr);
    const QByteArray bytes = iccBytesOf(made);
    KsColorProfile loaded;
    loaded.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ("[Unknown]", loaded.description());
    EXPECT_EQ("[Unknown make] [Unknown model]", loaded.makeAndModel());
}

TEST(KsColorProfile, LoadingAFileThatIsNotAProfileFailsAndEmpties)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("not-a-profile.icc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 200 bytes exceed the 128-byte ICC header, so the file is refused for its content and not for
    // being too short.
    file.write(QByteArray(200, 'x'));
    // Closing flushes the buffered bytes; otherwise the loader could find a shorter file.
    file.close();

    KsColorProfile profile;
    profile.createRGB("Held", srgbPrimaries(), 2.2f);
    const QString message = messageOf([&] { profile.loadFromFile(path); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to load color profile %1: ").arg(path))) << qPrintable(message);
    // Some reason must follow the prefix, but its wording is left open.
    EXPECT_GT(message.size(), QStringLiteral("Failed to load color profile %1: ").arg(path).size());
    EXPECT_FALSE(profile.isValid());

    const QString missing = dir.filePath("missing.icc");
    EXPECT_TRUE(messageOf([&] { profile.loadFromFile(missing); })
                    .startsWith(QStringLiteral("Failed to load color profile %1: ").arg(missing)));
}

TEST(KsColorProfile, LoadingFromAFileKeepsUtf8Paths)
{
    KsColorProfile made;
    made.createGray("Unicode path", srgbPrimaries(), 2.2f);
    QTemporaryDir dir;
    // QFile writes the file and the profile loader opens it, so both have to turn the non-ASCII
    // name into the same name on disk.
    const QString path = dir.filePath(QString::fromUtf8("f\xc3\xbcr.icc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(iccBytesOf(made));
    file.close();
    KsColorProfile loaded;
    loaded.loadFromFile(path);
    EXPECT_EQ("Unicode path", loaded.description());
}

TEST(KsColorProfile, IntentsAreMappedToLittleCms)
{
    // A matrix-shaper display profile supports every intent and can always proof.
    KsColorProfile display;
    display.createRGB("Display", srgbPrimaries(), 2.2f);
    for (int intent : {0, 1, 2, 3, -1, 7}) {
        EXPECT_TRUE(display.supportsInputIntent(intent)) << intent;
        EXPECT_TRUE(display.canProof(intent)) << intent;
    }

    // An abstract Lab profile is not a display; its answers come from Little CMS.
    KsColorProfile lab;
    const float d50[2] = {0.3457f, 0.3585f};
    lab.createLab("Lab", d50);
    for (int intent : {0, 1, 2, 3, 9}) {
        // Numbers 2 and 3 are swapped against Little CMS, where 2 is saturation and 3 is absolute
        // colorimetric. The last entry is for an unknown intent, which falls back to 0,
        // perceptual: intent 9 uses index 4.
        const cmsUInt32Number lcms[] = {0, 1, 3, 2, 0};
        const int index = intent == 9 ? 4 : intent;
        EXPECT_EQ(bool(cmsIsIntentSupported(lab.handle(), lcms[index], LCMS_USED_AS_OUTPUT)),
                  lab.supportsOutputIntent(intent));
    }
}

TEST(KsColorProfile, NullProfileIsOneSharedEmptyObject)
{
    KsColorProfileRef a = KsColorProfile::nullProfile();
    KsColorProfileRef b = KsColorProfile::nullProfile();
    // Addresses are compared, so two separate empty profiles would not pass.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_FALSE(a->isValid());
}

TEST(KsColorProfile, EmptyOrNullBytesAreRefused)
{
    KsColorProfile profile;
    for (unsigned size : {0u, 1u, 127u}) {
        // The array is one byte longer than the size passed, so even size 0 comes with a pointer
        // to a real byte. The largest size, 127, is one short of the ICC header.
        const QByteArray zeros(static_cast<int>(size) + 1, '\0');
        EXPECT_TRUE(messageOf([&] { profile.loadFromMemory(zeros.constData(), size); })
                        .startsWith("Failed to load embedded color profile: "))
            << size;
    }
    EXPECT_TRUE(messageOf([&] { profile.loadFromMemory(nullptr, 500); })
                    .startsWith("Failed to load embedded color profile: "));
    EXPECT_FALSE(profile.isValid());
}

TEST(KsColorProfile, IdentityIsRenewedByEveryMakingAndNulledByFailure)
{
    KsColorProfile profile;
    // A newly constructed profile has a GUID although it is empty, whereas one emptied by clear()
    // or by a failure has a null GUID.
    const KsGUID fresh = profile.guid();
    EXPECT_FALSE(fresh.isNull());
    EXPECT_NE(fresh, KsColorProfile().guid());

    profile.createGray("A", srgbPrimaries(), 2.2f);
    const KsGUID created = profile.guid();
    EXPECT_FALSE(created.isNull());
    EXPECT_NE(fresh, created);

    const QByteArray bytes = iccBytesOf(profile);
    KsColorProfile first, second;
    first.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
    second.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
    // Identity belongs to the act of loading, not to the content: the same bytes loaded twice
    // count as two profiles.
    EXPECT_NE(first.guid(), second.guid());
    EXPECT_NE(created, first.guid());

    profile.clear();
    EXPECT_TRUE(profile.guid().isNull());

    // 64 bytes end inside the ICC header, so the load fails although the data itself is good.
    EXPECT_THROW(first.loadFromMemory(bytes.constData(), 64), KsEx);
    EXPECT_TRUE(first.guid().isNull());
    EXPECT_THROW(second.createRGB("Empty", srgbPrimaries(), KsGammaCurve()), KsEx);
    EXPECT_TRUE(second.guid().isNull());

    EXPECT_EQ(KsColorProfile::nullProfile()->guid(), KsColorProfile::nullProfile()->guid());
    EXPECT_FALSE(KsColorProfile::nullProfile()->guid().isNull());
}
