/*
 * Checks the built-in colour profiles against a table of names, primaries, white points and
 * decoding curves. Expected D50 XYZ values are computed from that table and compared with what a
 * saved and reopened profile gives through Little CMS, and through its transicc tool where that is
 * installed. Other tests compare published sRGB and Adobe RGB values, the step from linear to
 * gamma 2, ids outside the table, and getters called from several threads at once. The table
 * drives the naming and conversion tests, so a new row there is covered by both.
 */
#include "color/KsColorProfile.h"

#include "ColorTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

enum class Kind { RGB, Gray, Lab };

// The sRGB curve is a straight line up to 0.04045 and a power above it: 0.02 decodes to 0.00155,
// 0.5 to 0.2140.
double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// What each built-in must be, from the standards of the spaces themselves.
struct Builtin
{
    // The id passed to the KsColorProfile constructor; it must name the same profile as getter.
    int id;
    const char* name;
    Kind kind;
    double xy[8]; // white, red, green, blue
    // Turns an encoded channel into linear light. It is empty for the Lab rows, so kind has to be
    // looked at before it is called.
    std::function<double(double)> decode;
    KsColorProfileRef (*getter)();
};

const double kD65[2] = {0.312713, 0.329016};
const double kD50[2] = {0.3457, 0.3585};

auto power(double g)
{
    // Captures g by value, since the function outlives this call inside the table.
    return [g](double v) { return std::pow(v, g); };
}

const std::vector<Builtin>& builtins()
{
    // Built on the first call and kept, so the references handed out stay valid. Gray and Lab rows
    // leave xy zeroed, because their expected values do not come from primaries.
    static const std::vector<Builtin> table = {
        {0, "sRGB", Kind::RGB, {kD65[0], kD65[1], 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, srgbDecode, &KsColorProfile::sRGB},
        {1, "Adobe RGB", Kind::RGB, {kD65[0], kD65[1], 0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, power(2.2), &KsColorProfile::adobeRGB},
        {2, "Bruce RGB", Kind::RGB, {kD65[0], kD65[1], 0.64, 0.33, 0.28, 0.65, 0.15, 0.06}, power(2.2), &KsColorProfile::bruceRGB},
        {3, "CIE RGB", Kind::RGB, {1 / 3.0, 1 / 3.0, 0.735, 0.265, 0.274, 0.717, 0.167, 0.009}, power(2.2), &KsColorProfile::cieRGB},
        {4, "ColorMatch RGB", Kind::RGB, {kD50[0], kD50[1], 0.63, 0.34, 0.295, 0.605, 0.15, 0.075}, power(1.8), &KsColorProfile::colorMatchRGB},
        {5, "ProPhoto RGB", Kind::RGB, {kD50[0], kD50[1], 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, power(1.8), &KsColorProfile::proPhotoRGB},
        {6, "WideGamut RGB", Kind::RGB, {kD50[0], kD50[1], 0.735, 0.265, 0.115, 0.826, 0.157, 0.018}, power(2.2), &KsColorProfile::wideGamutRGB},
        {7, "Internal gamma 2 RGB", Kind::RGB, {kD50[0], kD50[1], 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, power(2.0), &KsColorProfile::internalGamma2RGB},
        {8, "Internal linear RGB", Kind::RGB, {kD50[0], kD50[1], 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, power(1.0), &KsColorProfile::internalLinearRGB},
        {9, "Grayscale (gamma 2.2)", Kind::Gray, {}, power(2.2), &KsColorProfile::grayscaleGamma22},
        {10, "Lab D50", Kind::Lab, {}, nullptr, &KsColorProfile::labD50},
        {11, "Lab D65", Kind::Lab, {}, nullptr, &KsColorProfile::labD65},
        {12, "sRGB Linear", Kind::RGB, {kD65[0], kD65[1], 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, power(1.0), &KsColorProfile::sRGBLinear},
        {13, "ProPhoto Linear RGB", Kind::RGB, {kD50[0], kD50[1], 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, power(1.0), &KsColorProfile::proPhotoLinearRGB},
        {14, "Grayscale Linear", Kind::Gray, {}, power(1.0), &KsColorProfile::grayscaleLinear},
    };
    return table;
}

std::vector<Triple> inputsFor(Kind kind)
{
    // L = 5 lies on the straight part of the Lab curve, the other samples on the cubic part.
    if (kind == Kind::Lab)
        return {{50, 20, -30}, {100, 0, 0}, {25, -40, 60}, {5, 3, -2}};
    // Gray uses only the first number; the zeros fill up the Triple.
    if (kind == Kind::Gray)
        return {{0, 0, 0}, {0.02, 0, 0}, {0.5, 0, 0}, {0.8, 0, 0}, {1, 0, 0}};
    // The pure primaries test the matrix columns one by one, the neutrals the white point and
    // curve. The dark colour stays below 0.04045 and so reaches the linear piece of the sRGB
    // curve.
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5, 0.5, 0.5},
            {0.2, 0.4, 0.8}, {0.9, 0.1, 0.3}, {0.02, 0.03, 0.01}};
}

Triple expectedXYZ(const Builtin& b, const Triple& in)
{
    if (b.kind == Kind::Lab)
        return labToXYZD50(in);
    if (b.kind == Kind::Gray) {
        // A gray is the D50 white scaled by its linear value: 0.5 at gamma 2.2 gives y = 0.2176
        // and XYZ (0.2099, 0.2176, 0.1795).
        const double y = b.decode(in[0]);
        return {0.9642 * y, y, 0.8249 * y};
    }
    // Decoding comes before the matrix, as the matrix holds only for linear light. It already
    // includes the adaptation to D50, so the result compares directly with toXYZ.
    const Matrix3 m = rgbToXYZD50(b.xy[0], b.xy[1], b.xy[2], b.xy[3], b.xy[4], b.xy[5], b.xy[6], b.xy[7]);
    return transformed(m, {b.decode(in[0]), b.decode(in[1]), b.decode(in[2])});
}

void expectNear(const Triple& expected, const Triple& actual, double tolerance, const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], actual[c], tolerance) << what << " channel " << c;
}

// Runs Little CMS's own transicc on a saved profile; empty when it is not installed.
std::vector<Triple> transiccToXYZ(const QString& path, Kind kind, const std::vector<Triple>& inputs)
{
    const QString program = QStandardPaths::findExecutable("transicc");
    if (program.isEmpty())
        return {};
    // One colour per line. transicc takes RGB and gray on a scale of 0 to 255, so 0.5 is sent as
    // 127.5, while Lab goes in its own units.
    QByteArray text;
    for (const Triple& in : inputs) {
        if (kind == Kind::Lab)
            text += QByteArray::number(in[0], 'f', 6) + ' ' + QByteArray::number(in[1], 'f', 6) + ' ' + QByteArray::number(in[2], 'f', 6) + '\n';
        else if (kind == Kind::Gray)
            text += QByteArray::number(in[0] * 255.0, 'f', 6) + '\n';
        else
            text += QByteArray::number(in[0] * 255.0, 'f', 6) + ' ' + QByteArray::number(in[1] * 255.0, 'f', 6) + ' ' + QByteArray::number(in[2] * 255.0, 'f', 6) + '\n';
    }
    QProcess process;
    // Terse output, no precalculated tables that would add rounding, relative colorimetric intent
    // as in toXYZ by default, and XYZ as the output space.
    process.start(program, {"-n", "-c0", "-t1", "-i", path, "-o", "*XYZ"});
    process.write(text);
    // transicc reads until its input ends; without this it would wait for more and run into the
    // timeout.
    process.closeWriteChannel();
    // A tool that fails to start or to finish in time gives an empty list, which the caller's size
    // check turns into a failure.
    if (!process.waitForFinished(30000))
        return {};
    std::vector<Triple> out;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Drops lines that are not three numbers, such as the empty one after the last newline.
        // transicc prints XYZ with white at Y = 100, hence the division.
        if (fields.size() == 3)
            out.push_back({fields[0].toDouble() / 100.0, fields[1].toDouble() / 100.0, fields[2].toDouble() / 100.0});
    }
    return out;
}

} // namespace

TEST(KsBuiltinProfiles, EachBuiltinIsNamedAndShapedAsItsTableSays)
{
    for (const Builtin& b : builtins()) {
        SCOPED_TRACE(b.name);
        KsColorProfileRef shared = b.getter();
        ASSERT_TRUE(shared);
        // Two calls of a getter must give the very same object.
        EXPECT_EQ(shared.get(), b.getter().get());
        // Building by id gives a separate object. It must still have the name, shape and guid of
        // the shared one, so that the two count as the same profile.
        KsColorProfile made(b.id);
        for (const KsColorProfile* p : {shared.get(), &made}) {
            EXPECT_EQ(QString::fromLatin1(b.name), p->description());
            EXPECT_EQ("Ardenfield " + QString::fromLatin1(b.name), p->makeAndModel());
            const int space = b.kind == Kind::RGB ? 5 : b.kind == Kind::Gray ? 6 : 1;
            EXPECT_EQ(space, p->colorSpace());
            EXPECT_EQ(b.kind == Kind::Gray ? 1 : 3, p->channelCount());
        }
        EXPECT_NE(shared.get(), &made);
        EXPECT_EQ(shared->guid(), made.guid());
        EXPECT_FALSE(made.guid().isNull());
    }
    // These two share primaries and white and differ only in the curve, so the guid has to depend
    // on the curve too.
    EXPECT_NE(KsColorProfile::sRGB()->guid(), KsColorProfile::sRGBLinear()->guid());
}

TEST(KsBuiltinProfiles, IdsOutsideTheTableGiveEmptyProfiles)
{
    // The ids run from 0 to 14, so these are the neighbours on both sides and one far off. Such an
    // id gives an empty profile that still has a guid and a description.
    for (int id : {-1, 15, 1000}) {
        KsColorProfile p(id);
        EXPECT_FALSE(p.isValid());
        EXPECT_FALSE(p.guid().isNull());
        EXPECT_EQ("[Null profile]", p.description());
    }
}

// Saved, then reopened by our loader and by transicc, every built-in
// converts its colours to D50 XYZ as the standard of its space says.
TEST(KsBuiltinProfiles, SavedAndReopenedBuiltinsConvertAsTheirStandardsSay)
{
    QTemporaryDir dir;
    bool haveTransicc = !QStandardPaths::findExecutable("transicc").isEmpty();
    for (const Builtin& b : builtins()) {
        SCOPED_TRACE(b.name);
        const QByteArray bytes = savedBytesOf(*b.getter());
        ASSERT_FALSE(bytes.isEmpty());
        // The project's own writer must give byte for byte what Little CMS serialises.
        EXPECT_EQ(iccBytesOf(*b.getter()), bytes);
        KsColorProfile reopened;
        reopened.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
        const std::vector<Triple> inputs = inputsFor(b.kind);
        for (const Triple& in : inputs)
            expectNear(expectedXYZ(b, in), toXYZ(reopened, in), 2e-4, "our loader");

        // Goes on instead of skipping here, so that the remaining profiles are still checked with
        // our loader; the skip is reported once after the loop.
        if (!haveTransicc)
            continue;
        const QString path = dir.filePath(QStringLiteral("builtin%1.icc").arg(b.id));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the bytes to disk before the other process opens the file.
        file.close();
        const std::vector<Triple> viaTool = transiccToXYZ(path, b.kind, inputs);
        // Must stop the test on a mismatch, because the loop below indexes viaTool by the inputs.
        ASSERT_EQ(inputs.size(), viaTool.size());
        for (size_t i = 0; i < inputs.size(); ++i)
            expectNear(expectedXYZ(b, inputs[i]), viaTool[i], 2e-4, "transicc");
    }
    if (!haveTransicc)
        GTEST_SKIP() << "transicc (liblcms2-utils) is not installed; checked with our loader only";
}

// Brought back from the profile connection space to D65, the primaries and
// white of sRGB (IEC 61966-2-1) and Adobe RGB (1998) have their published
// chromaticities and luminances.
TEST(KsBuiltinProfiles, SRGBAndAdobeRGBMatchPublishedValues)
{
    struct Case
    {
        KsColorProfileRef profile;
        double xyY[4][3]; // red, green, blue, white
        double greyY;     // Y of encoded 0.5 grey
    };
    const Case cases[] = {
        {KsColorProfile::sRGB(),
         {{0.64, 0.33, 0.2126729}, {0.30, 0.60, 0.7151522}, {0.15, 0.06, 0.0721750}, {0.3127, 0.3290, 1.0}},
         0.2140411},
        {KsColorProfile::adobeRGB(),
         {{0.64, 0.33, 0.2973769}, {0.21, 0.71, 0.6273491}, {0.15, 0.06, 0.0752741}, {0.3127, 0.3290, 1.0}},
         0.2176376},
    };
    // toXYZ gives colours relative to D50, but the published values are relative to D65, so each
    // result is adapted back first.
    const Matrix3 toD65 = bradfordAdaptation(kIccD50, xyToXYZ(0.312713, 0.329016));
    const Triple inputs[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile->description().toStdString());
        for (int i = 0; i < 4; ++i) {
            const Triple xyz = transformed(toD65, toXYZ(*c.profile, inputs[i]));
            // x = X / (X + Y + Z) and y = Y / (X + Y + Z). Luminance is xyz[1] itself, as white
            // has Y = 1.
            const double sum = xyz[0] + xyz[1] + xyz[2];
            EXPECT_NEAR(c.xyY[i][0], xyz[0] / sum, 1e-4) << i;
            EXPECT_NEAR(c.xyY[i][1], xyz[1] / sum, 1e-4) << i;
            EXPECT_NEAR(c.xyY[i][2], xyz[1], 1e-4) << i;
        }
        // No adaptation is needed here: a neutral is a scaled white, and both whites have Y = 1,
        // so Y stays the same.
        EXPECT_NEAR(c.greyY, toXYZ(*c.profile, {0.5, 0.5, 0.5})[1], 1e-4);
    }
    // The stored curves: encoded 0.5 is about 0.214 linear for sRGB and 0.5^2.2 for Adobe RGB.
    auto* srgbRed = static_cast<cmsToneCurve*>(cmsReadTag(KsColorProfile::sRGB()->handle(), cmsSigRedTRCTag));
    // The curves belong to their profiles, so the test must not free them.
    auto* adobeRed = static_cast<cmsToneCurve*>(cmsReadTag(KsColorProfile::adobeRGB()->handle(), cmsSigRedTRCTag));
    EXPECT_NEAR(0.21404, cmsEvalToneCurveFloat(srgbRed, 0.5f), 1e-4);
    EXPECT_NEAR(0.21764, cmsEvalToneCurveFloat(adobeRed, 0.5f), 1e-4);
}

TEST(KsBuiltinProfiles, InternalLinearToGamma2IsASquareRootThatKeepsNeutrals)
{
    // Both spaces share primaries and white, so the matrices cancel and only the curve is left:
    // 0.64 becomes 0.8 and 0.01 becomes 0.1.
    cmsHTRANSFORM t = cmsCreateTransform(KsColorProfile::internalLinearRGB()->handle(), TYPE_RGB_DBL,
                                         KsColorProfile::internalGamma2RGB()->handle(), TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(nullptr, t);
    const double in[3][3] = {{1, 1, 1}, {0.25, 0.25, 0.25}, {0.25, 0.64, 0.01}};
    const double expected[3][3] = {{1, 1, 1}, {0.5, 0.5, 0.5}, {0.5, 0.8, 0.1}};
    for (int i = 0; i < 3; ++i) {
        double out[3];
        cmsDoTransform(t, in[i], out, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected[i][c], out[c], 1e-4) << i << " " << c;
    }
    cmsDeleteTransform(t);
}

TEST(KsBuiltinProfiles, ConcurrentFirstCallsBuildOneProfile)
{
    // Sized before the threads start and not resized after, so each thread writes its own slot
    // without a lock.
    std::vector<KsColorProfile*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = KsColorProfile::wideGamutRGB().get(); });
    // All threads must have ended before their slots are read.
    for (std::thread& t : threads)
        t.join();
    for (KsColorProfile* p : seen)
        EXPECT_EQ(seen[0], p);
}
