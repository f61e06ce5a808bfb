/*
 * Tests KsColorChart from its text format to the colours measured in an image. Helpers build chart
 * definitions as text. Loading turns them into patches with spectra, Lab references and rectangles
 * scaled to a unit square, which the four corners then place on an image. The measuring tests
 * paint or fake an image with known colours under those polygons and expect the same colours back,
 * from finished pixels as well as from raw planes. One test needs an installed reference file and
 * is skipped without it.
 */
#include "processing/profiles/KsColorChart.h"

#include "core/KsReadLocker.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsColorDifference.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsPolygonPixels.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "support/ExceptionMessage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// 380 to 730 in steps of 10 makes (730 - 380) / 10 + 1 = 36 values, the count that patchEntry
// writes by default.
const char kHeader[] = "chartname: Test\nspectrum: 380 730 10\ndata:\n";

QString values(int n, float v = 0.5f)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QString::number(v);
    return list.join(QLatin1Char(' '));
}

// The four numbers are position and size, so 10 20 30 40 covers (10, 20) to (40, 60). A count
// other than 36 produces an entry that the reader has to reject.
QString patchEntry(const QString& name, float x, float y, float w, float h, int n = 36, float v = 0.5f)
{
    return QStringLiteral("[%1 (%2 %3 %4 %5) (%6)]\n").arg(name).arg(x).arg(y).arg(w).arg(h).arg(values(n, v));
}

// "Expected 'c' at index i" with i just after the first occurrence of at.
QString expectedAt(const QString& c, const QString& text, const QString& at, int from = 0)
{
    return QStringLiteral("Expected '%1' at index %2").arg(c).arg(text.indexOf(at, from) + 1);
}

// Little-endian UTF-16 code units, as on this machine.
QByteArray utf16(const QString& text)
{
    // Two bytes for each code unit and no byte order mark, which the caller has to put in front.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), 2 * text.size());
}

// The raw measuring call requires a locker, but the fake raster ignores it, so one deferred locker
// without a lock serves all calls.
KsReadLocker& noLock()
{
    static KsReadLocker lock(nullptr, KsReadLocker::Deferred{});
    return lock;
}

} // namespace

TEST(KsColorChart, ReadsAHeaderAndPatches)
{
    // Mixes upper and lower case keywords, padded values, comment lines and quoting. The text
    // holds a backslash followed by n inside the quotes, which is read as a space.
    const QString text = QStringLiteral("# a chart\nChartName:  My Chart \nmeasurementdate: 2021:3:14\n"
                                        "description: \"two\\nlines \\\"quoted\\\"\"\nsprof: [ A1 B2 ]\n"
                                        "spectrum: 380 730 10\ndata:\n# patches\n[*(0 0 5 5)]\n") +
                         patchEntry(QStringLiteral("A1"), 0, 0, 10, 10, 36, 0.25f) +
                         QStringLiteral("[ C3 ( 10 0 10 10 ) gloss (%1)]\n").arg(values(36));
    KsColorChart chart;
    chart.loadText(text);
    EXPECT_EQ(chart.name(), QStringLiteral("My Chart"));
    EXPECT_EQ(chart.measurementDate(), QDate(2021, 3, 14));
    EXPECT_EQ(chart.description(), QStringLiteral("two lines \"quoted\""));
    // Counts the names in the list, so B2 is included although the chart has no such patch.
    EXPECT_EQ(chart.sensorSetSize(), 2);
    EXPECT_TRUE(chart.filePath().isEmpty());
    // Fatal, because the lines below index the samples.
    ASSERT_EQ(chart.sampleCount(), 3);
    EXPECT_TRUE(chart.sample(0).isFlatField());
    const KsColorSample& a1 = chart.sample(1);
    EXPECT_EQ(a1.name(), QStringLiteral("A1"));
    EXPECT_TRUE(a1.inSensorSet());
    EXPECT_FALSE(a1.isGloss());
    ASSERT_EQ(a1.spectrum().count(), 36);
    // Index 35 is the last value: 380 + 35 * 10 = 730.
    EXPECT_FLOAT_EQ(a1.spectrum().wavelength(35), 730.0f);
    EXPECT_FLOAT_EQ(a1.spectrum().value(0), 0.25f);
    const KsPixelLab lab = a1.spectrum().toLabD50();
    EXPECT_FLOAT_EQ(a1.referenceLab().L, lab.L);
    EXPECT_TRUE(chart.sample(2).isGloss());
    EXPECT_FALSE(chart.sample(2).inSensorSet());
    // The union (0, 0)-(20, 10) becomes the unit square.
    EXPECT_EQ(chart.sample(1).rect(), KsRectF(0.0f, 0.0f, 0.5f, 1.0f));
    // The flat field is scaled by the same union as the other patches: 5 / 20 = 0.25 across and 5
    // / 10 = 0.5 down.
    EXPECT_EQ(chart.sample(0).rect(), KsRectF(0.0f, 0.0f, 0.25f, 0.5f));

    // Loading again replaces what the chart held. 30 February is not a date and leaves the field
    // null without an error.
    chart.loadText(QStringLiteral("measurementdate: 2021:2:30\nspectrum: 380 730 10\n"));
    EXPECT_TRUE(chart.measurementDate().isNull());
    EXPECT_EQ(chart.sampleCount(), 0);
}

TEST(KsColorChart, RejectsBadTextWithExactMessages)
{
    const QString header = QString::fromLatin1(kHeader);
    // With a space after the star the entry is not taken as a flat field and needs a spectrum. The
    // reader therefore wants a second '(' and stops at the closing bracket.
    const QString spaced = header + QStringLiteral("[ * (0 0 1 1) ]\n");
    // After a space inside the list another number has to follow, so the bracket behind it is the
    // error. Only the end of the entry contains ")]", which makes the search unique.
    const QString openList = header + QStringLiteral("[A1 (0 0 1 1) (%1 )]\n").arg(values(36));
    // The reported index is one past the character: the '-' sits at index 9 and the message says
    // 10.
    const QString sprof = QStringLiteral("sprof: [A-1]\nspectrum: 380 730 10\n");
    // An empty message stands for a text that loads without an exception.
    const struct
    {
        QString text;
        QString message;
    } cases[] = {
        {QStringLiteral("CHARTNAME: X\nSPECTRUM: 380 730 10\nDATA:\n"), QString()},
        {QStringLiteral("chartname : X\nspectrum: 380 730 10\n"), QStringLiteral("Unknown keyword 'chartname '")},
        {QStringLiteral("colour: red\n"), QStringLiteral("Unknown keyword 'colour'")},
        {QStringLiteral("chartname: X\ndata:\n"), QStringLiteral("Spectrum range and interval not specified")},
        {QStringLiteral("chartname: X\n"), QStringLiteral("Spectrum range and interval not specified")},
        {QStringLiteral("spectrum: 380 380 10\n"), QStringLiteral("Invalid spectrum range")},
        {QStringLiteral("spectrum: 5 730 10\n"), QStringLiteral("Invalid spectrum interval")},
        {QStringLiteral("spectrum: 380 730 0\n"), QStringLiteral("Invalid spectrum interval")},
        {QStringLiteral("spectrum: 380 730 -10\n"), QStringLiteral("Invalid spectrum interval")},
        {QStringLiteral("spectrum: 380 300000 10\n"), QStringLiteral("Invalid spectrum interval")},
        {QStringLiteral("spectrum: 380 730 10"), QStringLiteral("Unexpected end of input")},
        {spaced, expectedAt(QStringLiteral("("), spaced, QStringLiteral("]"))},
        {openList, expectedAt(QStringLiteral("0-9"), openList, QStringLiteral(")]"))},
        {header + patchEntry(QStringLiteral("A1"), 0, 0, 1, 1, 35),
         QStringLiteral("Wrong number of spectrum items for sample 'A1'")},
        {header + patchEntry(QStringLiteral("A1"), 0, 0, 1, 1, 37),
         QStringLiteral("Wrong number of spectrum items for sample 'A1'")},
        {sprof, QStringLiteral("Invalid character '-' in the sensor list at index %1").arg(sprof.indexOf('-') + 1)},
    };
    for (const auto& c : cases) {
        // A new chart for each text, so nothing carries over from a read that failed halfway.
        KsColorChart chart;
        EXPECT_EQ(messageOf([&] { chart.loadText(c.text); }), c.message) << c.text.toStdString();
    }
}

TEST(KsColorChart, EmptyDataSectionLeavesCornersAtOrigin)
{
    KsColorChart chart;
    // Nonzero corners beforehand show that loading resets them, even when there is no patch to
    // derive new ones from.
    chart.setCorners(KsPointF(1, 2), KsPointF(3, 4), KsPointF(5, 6), KsPointF(7, 8));
    chart.loadText(QString::fromLatin1(kHeader));
    EXPECT_EQ(chart.sampleCount(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chart.corner(i).x, 0.0f);
        EXPECT_EQ(chart.corner(i).y, 0.0f);
    }
}

TEST(KsColorChart, FailedReadKeepsPatchesReadSoFar)
{
    // A1 is complete and A2 has 3 of its 36 values, so the exception comes in the middle of the
    // patch list.
    const QString text = QString::fromLatin1(kHeader) + patchEntry(QStringLiteral("A1"), 10, 10, 5, 5) +
                         patchEntry(QStringLiteral("A2"), 20, 10, 5, 5, 3);
    KsColorChart chart;
    EXPECT_FALSE(messageOf([&] { chart.loadText(text); }).isEmpty());
    ASSERT_EQ(chart.sampleCount(), 2);
    // Still in the units of the text, 10 + 5 = 15, because the scaling to the unit square runs
    // only after all patches have been read.
    EXPECT_EQ(chart.sample(0).rect(), KsRectF(10, 10, 15, 15));
    // The patch that failed is already in the list, but its spectrum was not stored.
    EXPECT_TRUE(chart.sample(1).spectrum().isEmpty());
}

TEST(KsColorChart, LoadsFilesInTheirEncodingAndNamesBadOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray body = QByteArray("spectrum: 380 730 10\ndata:\n");
    // The same name in four encodings: UTF-8 without and with a byte order mark, a lone E9 byte,
    // which is not valid UTF-8 and is read as a single-byte character, and UTF-16 with its mark.
    const struct
    {
        QByteArray bytes;
        QString name;
    } cases[] = {
        {QByteArray("chartname: Caf\xc3\xa9\n") + body, QStringLiteral("Caf\u00e9")},
        {QByteArray("\xef\xbb\xbf" "chartname: Caf\xc3\xa9\n") + body, QStringLiteral("Caf\u00e9")},
        {QByteArray("chartname: Caf\xe9\n") + body, QStringLiteral("Caf\u00e9")},
        {QByteArray("\xff\xfe") + utf16(QStringLiteral("chartname: Caf\u00e9\nspectrum: 380 730 10\n")),
         QStringLiteral("Caf\u00e9")},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("chart.chartdef"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closed so that the bytes are on disk before the chart opens the same path.
        file.close();
        KsColorChart chart;
        chart.load(path);
        EXPECT_EQ(chart.name(), c.name);
        EXPECT_EQ(chart.filePath(), path);
    }

    const QString bad = dir.filePath(QStringLiteral("bad.chartdef"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("spectrum: 380 380 10\n");
    file.close();
    KsColorChart chart;
    // load puts the path in front of the message that loadText would give alone. After the failure
    // the chart does not keep the path as its own.
    EXPECT_EQ(messageOf([&] { chart.load(bad); }), bad + QStringLiteral(": Invalid spectrum range"));
    EXPECT_TRUE(chart.filePath().isEmpty());
    const QString missing = dir.filePath(QStringLiteral("none.chartdef"));
    EXPECT_EQ(messageOf([&] { chart.load(missing); }), missing + QStringLiteral(": Open failed"));
}

TEST(KsColorChart, MapsTurnsAndHitTests)
{
    KsColorChart chart;
    chart.loadText(QString::fromLatin1(kHeader) + patchEntry(QStringLiteral("A1"), 10, 20, 30, 40));
    ASSERT_EQ(chart.sampleCount(), 1);
    EXPECT_EQ(chart.sample(0).rect(), KsRectF(0, 0, 1, 1));
    const KsPolygon polygon = chart.sample(0).polygon();
    // The corners start out as the bounds of the patches in the text, so a single patch maps back
    // to its own rectangle, beginning at the top left and going on to the top right.
    const KsPolygon expected(KsPointF(10, 20), KsPointF(40, 20), KsPointF(40, 60), KsPointF(10, 60));
    ASSERT_EQ(polygon.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(polygon[i].x, expected[i].x) << i;
        EXPECT_EQ(polygon[i].y, expected[i].y) << i;
    }

    // The left and top edges belong to a patch, the right and bottom ones do not: (10, 20) hits,
    // while x = 40 and y = 60 miss.
    const struct
    {
        KsPointF p;
        int patch;
    } hits[] = {{{25, 40}, 0}, {{10, 20}, 0}, {{39.9f, 59.9f}, 0}, {{40, 40}, -1}, {{25, 60}, -1}, {{9, 40}, -1}};
    for (const auto& h : hits)
        EXPECT_EQ(chart.patchAt(h.p), h.patch) << h.p.x << ", " << h.p.y;

    // An irregular quadrilateral, so that a mistaken exchange of corners cannot go unnoticed.
    chart.setCorners(KsPointF(3.5f, 7.25f), KsPointF(105.1f, 12.3f), KsPointF(98.7f, 80.9f), KsPointF(1.3f, 77.7f));
    const KsPointF before[4] = {chart.corner(0), chart.corner(1), chart.corner(2), chart.corner(3)};
    // A half turn only exchanges opposite corners, so two of them restore the exact values.
    chart.rotate180();
    EXPECT_EQ(chart.corner(0).x, before[2].x);
    chart.rotate180();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chart.corner(i).x, before[i].x);
        EXPECT_EQ(chart.corner(i).y, before[i].y);
    }
    chart.rotate90();
    // A quarter turn about the centre moves corner 0 to a new place.
    EXPECT_GT(std::fabs(chart.corner(0).x - before[0].x), 1.0f);
    // With the turn above this makes four quarter turns, a full circle. These compute new
    // positions, so the result is compared within a tolerance.
    for (int k = 0; k < 3; ++k)
        chart.rotate90();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(chart.corner(i).x, before[i].x, 1e-4f);
        EXPECT_NEAR(chart.corner(i).y, before[i].y, 1e-4f);
    }
    // The polygon follows the corners.
    EXPECT_NEAR(chart.sample(0).polygon()[2].x, before[2].x, 1e-4f);
}

namespace {

const char kArgyllColorChecker[] = "/usr/share/color/argyll/ref/ColorChecker.cie";

struct ReferencePatch
{
    QString id;
    KsPixelLab lab;
};

// Returns an empty list when the file cannot be opened, which the test takes as a reason to skip.
// Rows count only between BEGIN_DATA and END_DATA and only with exactly four fields, a name and
// three Lab values.
QVector<ReferencePatch> readColorChecker()
{
    QVector<ReferencePatch> patches;
    QFile file(QString::fromLatin1(kArgyllColorChecker));
    if (!file.open(QIODevice::ReadOnly))
        return patches;
    QTextStream in(&file);
    bool data = false;
    while (!in.atEnd()) {
        // Runs of blanks are collapsed first, since each extra blank would otherwise add an empty
        // field.
        const QStringList f = in.readLine().simplified().split(QLatin1Char(' '));
        if (f.value(0) == QLatin1String("END_DATA"))
            break;
        if (data && f.size() == 4)
            patches.append({f[0], KsPixelLab(f[1].toFloat(), f[2].toFloat(), f[3].toFloat())});
        // The whole word has to match, so a line starting with BEGIN_DATA_FORMAT does not switch
        // the rows on.
        data = data || f.value(0) == QLatin1String("BEGIN_DATA");
    }
    return patches;
}

// A smooth reflectance on 380..730 nm: three broad bumps, their weights
// solved by Newton steps so that the spectrum's D50 Lab is the target.
QVector<float> smoothSpectrum(const KsPixelLab& target)
{
    const double centres[3] = {450.0, 545.0, 620.0};
    // Samples the sum of three bell curves, each 45 nm wide in standard deviation, at the 36
    // wavelengths from 380 to 730 nm.
    const auto build = [&](const double w[3]) {
        QVector<float> v(36);
        for (int k = 0; k < 36; ++k) {
            const double nm = 380.0 + 10.0 * k;
            double r = 0.0;
            for (int j = 0; j < 3; ++j)
                r += w[j] * std::exp(-0.5 * std::pow((nm - centres[j]) / 45.0, 2.0));
            v[k] = float(r);
        }
        return v;
    };
    const auto lab = [&](const double w[3]) {
        const QVector<float> v = build(w);
        const KsPixelLab l = KsSpectrum(v.constData(), 36, 380.0f, 10.0f).toLabD50();
        return std::array<double, 3>{l.L, l.a, l.b};
    };
    double w[3] = {0.3, 0.3, 0.3};
    // Runs a fixed number of steps without testing for convergence. The colour difference checked
    // by the test shows whether the result is close enough.
    for (int iteration = 0; iteration < 30; ++iteration) {
        const std::array<double, 3> f = lab(w);
        const double e[3] = {f[0] - target.L, f[1] - target.a, f[2] - target.b};
        double j[3][3];
        for (int c = 0; c < 3; ++c) {
            double d[3] = {w[0], w[1], w[2]};
            // Moves one weight by a small amount. The change in Lab divided by that amount fills
            // column c of the Jacobian.
            d[c] += 1e-3;
            const std::array<double, 3> g = lab(d);
            for (int r = 0; r < 3; ++r)
                j[r][c] = (g[r] - f[r]) / 1e-3;
        }
        // Cramer's rule for J * step = e.
        const auto det = [](double m[3][3]) {
            // Expands the determinant along the first row.
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        const double dj = det(j);
        for (int c = 0; c < 3; ++c) {
            // The Jacobian with column c replaced by the error, as the rule requires for unknown
            // c.
            double m[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    m[r][k] = k == c ? e[r] : j[r][k];
            // Subtracted because e is the current value minus the target. Both j and e were
            // computed before this loop, so changing one weight does not disturb the steps of the
            // others.
            w[c] -= det(m) / dj;
        }
    }
    return build(w);
}

} // namespace

TEST(KsColorChart, ColorCheckerReferenceColoursMatchArgyll)
{
    const QVector<ReferencePatch> reference = readColorChecker();
    // A missing file gives 0 patches and also ends here, so the test depends on the installed data
    // without failing for lack of it.
    if (reference.size() != 24)
        GTEST_SKIP() << "argyll-ref is not installed (" << kArgyllColorChecker << ")";
    QString text = QStringLiteral("chartname: ColorChecker\nspectrum: 380 730 10\ndata:\n");
    for (int i = 0; i < 24; ++i) {
        const QVector<float> v = smoothSpectrum(reference[i].lab);
        QStringList list;
        // Nine significant digits are enough to restore a float exactly from text, so the chart
        // gets the spectrum that was solved for.
        for (float x : v)
            list << QString::number(double(x), 'g', 9);
        // Places 9-unit patches at a pitch of 10 in rows of six. Patch 23 gets column 5 and row 3,
        // which is (50, 30).
        text += QStringLiteral("[%1 (%2 %3 9 9) (%4)]\n")
                    .arg(reference[i].id)
                    .arg((i % 6) * 10)
                    .arg((i / 6) * 10)
                    .arg(list.join(QLatin1Char(' ')));
    }
    KsColorChart chart;
    chart.loadText(text);
    ASSERT_EQ(chart.sampleCount(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(chart.sample(i).name(), reference[i].id);
        EXPECT_LT(ksDeltaE2000(chart.sample(i).referenceLab(), reference[i].lab), 0.05f) << reference[i].id.toStdString();
    }
    // The union ends at 50 + 9 = 59 and 30 + 9 = 39, so the last patch begins at 50/59 and 30/39
    // and ends at 1.
    EXPECT_EQ(chart.sample(23).rect(), KsRectF(50.0f / 59.0f, 30.0f / 39.0f, 1.0f, 1.0f));
}

namespace {

// No patch has a red or green of 3, so background pixels that got into a measurement could be told
// apart.
const KsPixel kBackground(3.0f, 3.0f, 3.0f, 256.0f);

// Red rises and green falls with the index, so a measurement also shows which patch it came from:
// patch 2 is (40, 186, 10).
KsPixel patchColour(int i)
{
    return KsPixel(20.0f + 10.0f * i, 200.0f - 7.0f * i, 5.0f * i, 256.0f);
}

// A 3 x 2 chart of 20-unit patches with 10-unit gaps, placed on the corners.
KsColorChart sixPatchChart(const KsPointF& c0, const KsPointF& c1, const KsPointF& c2, const KsPointF& c3)
{
    // Patch i goes to column i % 3 and row i / 3, so P4 lies at (30, 30). The whole chart spans 80
    // x 50 units.
    QString text = QString::fromLatin1(kHeader);
    for (int i = 0; i < 6; ++i)
        text += patchEntry(QStringLiteral("P%1").arg(i), (i % 3) * 30, (i / 3) * 30, 20, 20);
    KsColorChart chart;
    chart.loadText(text);
    // Has to follow the load, which sets the corners itself.
    chart.setCorners(c0, c1, c2, c3);
    return chart;
}

// Each pixel gets the colour of the patch whose polygon holds its centre.
KsRefPtr<KsChunkyData> render(KsColorChart& chart, int width, int height)
{
    const KsRefPtr<KsChunkyData> image = KsChunkyData::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels outside all polygons, in the gaps and around the chart, keep the background.
            KsPixel p = kBackground;
            for (int i = 0; i < chart.sampleCount(); ++i)
                if (chart.sample(i).polygon().containsConvex(KsPointF(float(x), float(y))))
                    p = patchColour(i);
            *image->pixelAt(y, x) = p;
        }
    return image;
}

} // namespace

TEST(KsColorChart, MeasuresARotatedSkewedChartExactly)
{
    KsColorChart chart =
        sixPatchChart(KsPointF(60, 20), KsPointF(300, 90), KsPointF(250, 260), KsPointF(30, 170));
    // Painted from the polygons that measurePatch uses, so exact equality can be expected: the
    // median over an area of one colour is that colour.
    const KsRefPtr<KsChunkyData> image = render(chart, 320, 280);
    for (int i = 0; i < chart.sampleCount(); ++i) {
        KsColorSample& patch = chart.sample(i);
        chart.measurePatch(*image, patch);
        const KsPixel want = patchColour(i);
        EXPECT_EQ(patch.measured().r, want.r) << i;
        EXPECT_EQ(patch.measured().g, want.g) << i;
        EXPECT_EQ(patch.measured().b, want.b) << i;
        // The painted pixels have 256 here, but a measurement always reports 0 in its fourth
        // channel.
        EXPECT_EQ(patch.measured().a, 0.0f) << i;
        EXPECT_TRUE(patch.isUsable()) << i;
        // The offset is the distance of the patch centre from the middle of the image, which is
        // 320 / 2 = 160.
        EXPECT_FLOAT_EQ(patch.offsetX(), patch.centroid().x - 160.0f);
    }
}

// A patch whose sample area leaves the image is not measured: its negative
// measurement marks it clipped. One cut by the edge with its sample area
// on the image is measured on what the image shows of it.
TEST(KsColorChart, PatchesOffTheImageAreNotMeasured)
{
    struct Case
    {
        const char* what;
        float left, right;
        int width;
        // One entry for each column. Both rows of a column share it, hence the i % 3 below.
        bool measured[3];
    };
    // Each case spreads 80 units over 200 pixels, 2.5 for each unit. The middle column covers
    // units 30 to 50, which is -45 to 5 in the first case, with its centre off the image, and -5
    // to 45 in the second.
    const Case cases[] = {
        // The left column wholly left of the image, a sliver of the middle
        // one on it.
        {"sample area off", -120.0f, 80.0f, 100, {false, false, true}},
        // The middle column cut by the edge, its sample area on the image.
        {"patch cut", -80.0f, 120.0f, 150, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KsColorChart chart = sixPatchChart(KsPointF(c.left, 10), KsPointF(c.right, 10), KsPointF(c.right, 90),
                                           KsPointF(c.left, 90));
        const KsRefPtr<KsChunkyData> image = render(chart, c.width, 100);
        for (int i = 0; i < 6; ++i) {
            KsColorSample& patch = chart.sample(i);
            chart.measurePatch(*image, patch);
            if (!c.measured[i % 3]) {
                // A patch that was not measured reports itself as clipped and unmeasured, and both
                // exclude it from use.
                EXPECT_FALSE(patch.isUsable()) << i;
                EXPECT_TRUE(patch.isClipped()) << i;
                EXPECT_TRUE(patch.isUnmeasured()) << i;
            } else {
                EXPECT_TRUE(patch.isUsable()) << i;
                EXPECT_EQ(patch.measured().r, patchColour(i).r) << i;
                EXPECT_EQ(patch.measured().b, patchColour(i).b) << i;
            }
        }
    }
}

namespace {

// Raw planes whose plane p holds 10 (p + 1) everywhere.
class FakeRawPlanes : public KsRawPlaneRaster
{
public:
    int32_t rawPlaneWidth(KsReadLocker&) override { return 100; }
    int32_t rawPlaneHeight(KsReadLocker&) override { return 50; }
    // Records the request and returns planes of just the requested size, so row 0 and column 0
    // stand for the top left of the rectangle.
    KsRefPtr<KsPlanarData> calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile, KsReadLocker&) override
    {
        rects.append(rect);
        lastProfile = profile;
        const KsRefPtr<KsPlanarData> planes = KsPlanarData::create(4, rect.width(), rect.height());
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < rect.height(); ++y)
                for (int x = 0; x < rect.width(); ++x)
                    planes->row(p, y)[x] = 10.0f * (p + 1);
        return planes;
    }

    // One entry for each call, so the count shows whether a patch caused the planes to be read at
    // all.
    QVector<KsRect> rects;
    // Starts as some address other than null and is never dereferenced. A null found later must
    // therefore have been passed by the caller.
    const KsSensorProfile* lastProfile = reinterpret_cast<const KsSensorProfile*>(this);
};

} // namespace

TEST(KsColorChart, MeasuresRawPlanesAtHalfScale)
{
    KsColorChart chart;
    chart.loadText(QString::fromLatin1(kHeader) + patchEntry(QStringLiteral("A1"), 0, 0, 1, 1) +
                   patchEntry(QStringLiteral("A2"), 9, 0, 1, 1));
    // Image 200 x 100; the first patch covers (40, 20)-(80, 60), the second
    // lies beyond the raw planes' right edge.
    chart.setCorners(KsPointF(40, 20), KsPointF(440, 20), KsPointF(440, 60), KsPointF(40, 60));
    FakeRawPlanes raw;
    chart.measurePatch(raw, 200, 100, chart.sample(0), noLock());
    ASSERT_EQ(raw.rects.size(), 1);
    // The planes have half the size of the image, so the patch lies on cells (20, 10) to (40, 30).
    // The request adds one cell on each side.
    EXPECT_EQ(raw.rects[0], KsRect(19, 9, 41, 31));
    EXPECT_EQ(raw.lastProfile, nullptr);
    const KsPixel m = chart.sample(0).measured();
    EXPECT_EQ(m.r, 10.0f);
    EXPECT_EQ(m.g, 20.0f);
    // Blue is 40, the value of plane 3. The 30 of plane 2 does not show up in the result.
    EXPECT_EQ(m.b, 40.0f);
    // The offset is in image pixels and not in cells: the centre at 60 minus half the width of
    // 200.
    EXPECT_EQ(chart.sample(0).offsetX(), 60.0f - 100.0f);

    chart.measurePatch(raw, 200, 100, chart.sample(1), noLock());
    // The count is still 1, so the patch beyond the edge is marked clipped without any planes
    // being read.
    EXPECT_EQ(raw.rects.size(), 1);
    EXPECT_TRUE(chart.sample(1).isClipped());
}

TEST(KsColorChart, MeasuresRawPlanesOfAStretchedImageAtTheirOwnScale)
{
    KsColorChart chart;
    chart.loadText(QString::fromLatin1(kHeader) + patchEntry(QStringLiteral("A1"), 0, 0, 1, 1));
    // Planes of 100 x 50 cells stretched to an image of 300 x 100 (square
    // pixels from photosites 1.5 times as wide as high): the patch at
    // (60, 20)-(120, 60) lies on cells (20, 10)-(40, 30).
    chart.setCorners(KsPointF(60, 20), KsPointF(120, 20), KsPointF(120, 60), KsPointF(60, 60));
    FakeRawPlanes raw;
    chart.measurePatch(raw, 300, 100, chart.sample(0), noLock());
    ASSERT_EQ(raw.rects.size(), 1);
    // Each axis has its own scale, 300 / 100 = 3 across and 100 / 50 = 2 down: 60 / 3 = 20 and 20
    // / 2 = 10. A single factor for both would move the request.
    EXPECT_EQ(raw.rects[0], KsRect(19, 9, 41, 31));
    EXPECT_FALSE(chart.sample(0).isClipped());
    EXPECT_EQ(chart.sample(0).measured().g, 20.0f);
}

TEST(KsPolygonPixels, GathersClampedSpansAndTakesTheLowerMedian)
{
    // Red runs 4, 3, 2, 1 and green 0, 1, 2, 3, so the channels are ordered in opposite ways and
    // each needs a median of its own.
    const KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(4, 1);
    for (int x = 0; x < 4; ++x)
        *buffer->pixelAt(0, x) = KsPixel(float(4 - x), float(x), 7.0f, 256.0f);
    // A polygon reaching past both ends of the one-row buffer at (10, 5).
    const KsPolygon wide(KsRectF(0.0f, 5.0f, 30.0f, 5.0f));
    const KsAlignedArray<KsPixel> pixels = ksPolygonPixels(wide, *buffer, KsPoint(10, 5));
    // The polygon spans x from 0 to 30, but the buffer holds only 10 to 13, so the span is cut to
    // 4 pixels.
    ASSERT_EQ(pixels.size(), 4);
    KsPixel median;
    ASSERT_TRUE(ksPolygonMedian(pixels, median));
    // With an even count the lower of the two middle values is taken and not their mean: 2 from 1,
    // 2, 3, 4 and 1 from 0, 1, 2, 3.
    EXPECT_EQ(median.r, 2.0f);
    EXPECT_EQ(median.g, 1.0f);
    EXPECT_EQ(median.b, 7.0f);
    EXPECT_EQ(median.a, 0.0f);
    // With the buffer at row 50 the polygon at row 5 touches none of it. The empty array has no
    // median, which is reported as false.
    EXPECT_FALSE(ksPolygonMedian(ksPolygonPixels(wide, *buffer, KsPoint(10, 50)), median));
}
