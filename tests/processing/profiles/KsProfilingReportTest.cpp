/*
 * Checks the HTML report built from a list of data sets: the order of its columns, the text of its
 * cells, and the complete markup against a stored file. The sets are added out of exposure order,
 * so the sorting shows in each test. Sets owns the data sets, while the list passed to the report
 * holds plain pointers to them.
 */
#include "processing/profiles/KsProfilingReport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Sets
{
    std::vector<std::unique_ptr<KsProfileDataSet>> owned;
    KsProfileDataSetList list;

    KsProfileDataSet& add(float exposure)
    {
        owned.push_back(std::make_unique<KsProfileDataSet>());
        owned.back()->setExposure(exposure);
        list.append(owned.back().get());
        return *owned.back();
    }
};

// The text of the cells of the row with the given label.
QStringList rowCells(const QString& html, const QString& label)
{
    const int start = html.indexOf(QStringLiteral("<p>%1</p>").arg(label));
    const int end = html.indexOf(QStringLiteral("</tr>"), start);
    QStringList cells;
    // The star also matches an empty cell, which the G0 rows need for their missing unit.
    const QRegularExpression cell(QStringLiteral("<p>([^<]*)</p>"));
    auto it = cell.globalMatch(html.mid(start, end - start));
    it.next(); // the label
    while (it.hasNext())
        cells << it.next().captured(1);
    return cells;
}

} // namespace

TEST(KsProfilingReport, SortsByExposureAndFormatsEveryRow)
{
    Sets sets;
    KsProfileDataSet& two = sets.add(2.0f);
    // 255.6 is below full scale and is printed as 256, while a clip point of exactly 256 is
    // printed as dashes.
    sets.add(1.0f).setClipPoint(256.0f, 255.6f, 100.0f);
    // Divided by the exposure of 4 this leaves 46.08, which is 18% of 256, so the glare doubles
    // the light of the gray and reads as 1.00 stop.
    sets.add(4.0f).setGlare(46.08f * 4.0f);
    KsColorSample patch;
    patch.setPolygon(KsPolygon(KsRectF(10.0f, 20.0f, 40.0f, 60.0f)));
    two.setPatches({patch});
    // The polygon spans 30 by 40 with a diagonal of 50, so the rows show 30 * 0.01 = 0.30, 40 *
    // 0.02 = 0.80 and 50 * 0.001 = 0.05, with the sign turned.
    two.setFalloff(0.01f, 0.02f, 0.001f);
    two.setG0Adjust(1.25f, -0.5f);

    const QString html = ksProfilingReport(sets.list);
    const struct
    {
        const char* label;
        QStringList cells;
    } rows[] = {
        {"Exposure", {"0.00", "1.00", "2.00", "FStops"}},
        {"Rel. exposure", {"0.00", "1.00", "2.00", "FStops"}},
        {"Falloff, horizontal", {"0.00", "-0.30", "0.00", "FStops"}},
        {"Falloff, vertical", {"0.00", "-0.80", "0.00", "FStops"}},
        {"Falloff, radial", {"0.00", "-0.05", "0.00", "FStops"}},
        {"Glare", {"0.00", "0.00", "1.00", "FStops @ 18% gray"}},
        {"Red clip point", {"---", "---", "---", "RGB level"}},
        {"Green clip point", {"256", "---", "---", "RGB level"}},
        {"Blue clip point", {"100", "---", "---", "RGB level"}},
        {"G0 Adj1", {"0.000", "0.250", "0.000", ""}},
        {"G0 Adj2", {"0.000", "-0.500", "0.000", ""}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(rowCells(html, QString::fromLatin1(r.label)), r.cells) << r.label;
    // The caller's list keeps its order.
    EXPECT_EQ(sets.list.first(), &two);
}

TEST(KsProfilingReport, SortIsASelectionExchange)
{
    Sets sets;
    KsProfileDataSet& a = sets.add(2.0f);
    KsProfileDataSet& b = sets.add(2.0f);
    KsProfileDataSet& c = sets.add(1.0f);
    ksSortByExposure(sets.list);
    // c is exchanged with a, which then follows b: equal exposures change order.
    EXPECT_EQ(sets.list, KsProfileDataSetList({&c, &b, &a}));
}

TEST(KsProfilingReport, MatchesTheGoldenTable)
{
    Sets sets;
    sets.add(2.0f);
    sets.add(1.0f).setClipPoint(256.0f, 255.6f, 100.0f);
    sets.add(4.0f);
    const QString html = ksProfilingReport(sets.list);
    QFile golden(QStringLiteral(SORVANE_SOURCE_DIR "/tests/processing/profiles/data/profiling_report.html"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(html, QString::fromUtf8(golden.readAll()));
}
