/*
 * Builds the HTML table of what the fits found, for a person to compare shots. The sets are sorted
 * first, since the column order and the base of the relative exposures both depend on it. Each row
 * is then produced by one shared helper that calls a small formatter for every set and ends with
 * the unit.
 */
#include "processing/profiles/KsProfilingReport.h"

#include "core/KsHtmlTable.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("KsProfilingReport", text);
}

// The union of the patches' bounds; the first patch's bounds start it,
// and a data set without patches has a zero extent.
KsRectF extentOf(const KsProfileDataSet& set)
{
    const QVector<KsColorSample>& patches = set.patches();
    if (patches.isEmpty())
        return KsRectF();
    KsRectF e = patches.first().bounds();
    for (const KsColorSample& p : patches)
        e = KsRectF::united(e, p.bounds());
    return e;
}

QString fixed(double v, int decimals)
{
    // Adding zero turns a negative zero (no falloff) into 0.
    return QString::number(v + 0.0, 'f', decimals);
}

// A level of 256 means that no clipping was found, so dashes stand in its place.
QString clipCell(float level)
{
    return level < 256.0f ? fixed(level, 0) : QStringLiteral("---");
}

// The floor keeps the logarithm finite for zero or negative values; they come out as about -33.2.
double stops(double v)
{
    return std::log2(std::max(v, 1e-10));
}

} // namespace

void ksSortByExposure(KsProfileDataSetList& sets)
{
    for (int i = 0; i < sets.size(); ++i) {
        int smallest = i;
        for (int j = i + 1; j < sets.size(); ++j)
            if (sets[j]->exposure() < sets[smallest]->exposure())
                smallest = j;
        if (smallest != i)
            sets.swapItemsAt(i, smallest);
    }
}

QString ksProfilingReport(KsProfileDataSetList sets)
{
    // The list was passed by value, so sorting changes this copy and not the caller's order.
    ksSortByExposure(sets);
    // The smallest exposure is the base: exposures 0.5 and 2 are shown as 0.00 and 2.00. The 1.0
    // avoids asking an empty list for its first set.
    const double e0 = sets.isEmpty() ? 1.0 : sets.first()->exposure();
    KsHtmlTable table(true, QStringLiteral("LogText"));
    table.beginRow(QString());
    for (int i = 0; i < sets.size(); ++i)
        table.addCell(QStringLiteral("Set %1").arg(i + 1));
    // The header must keep the layout of the rows below: label, one cell per set, units.
    table.addCell(tr("Units"));

    using Value = std::function<QString(const KsProfileDataSet&, const KsRectF&)>;
    // The extent goes to every formatter, though only the falloff rows use it, to turn a
    // coefficient per unit of offset into a figure for the whole chart.
    const auto row = [&](const char* label, const QString& units, const Value& value) {
        table.beginRow(tr(label));
        for (const KsProfileDataSet* set : sets)
            table.addCell(value(*set, extentOf(*set)));
        table.addCell(units);
    };
    const QString fstops = QStringLiteral("FStops");
    row("Exposure", fstops, [](const KsProfileDataSet& s, const KsRectF&) { return fixed(stops(s.exposure()), 2); });
    row("Rel. exposure", fstops,
        [e0](const KsProfileDataSet& s, const KsRectF&) { return fixed(stops(s.exposure() / e0), 2); });
    row("Falloff, horizontal", fstops, [](const KsProfileDataSet& s, const KsRectF& e) {
        // The sign is turned so that light lost towards growing offsets reads as positive: -0.001
        // stops per unit over a width of 500 gives 0.50.
        return fixed(-double(s.falloffHorizontal()) * double(e.width()), 2);
    });
    row("Falloff, vertical", fstops, [](const KsProfileDataSet& s, const KsRectF& e) {
        return fixed(-double(s.falloffVertical()) * double(e.height()), 2);
    });
    row("Falloff, radial", fstops, [](const KsProfileDataSet& s, const KsRectF& e) {
        const double w = e.width(), h = e.height();
        return fixed(-double(s.falloffRadial()) * std::sqrt(w * w + h * h), 2);
    });
    // 46.08 is 18 % of 256.
    row("Glare", QStringLiteral("FStops @ 18% gray"), [](const KsProfileDataSet& s, const KsRectF&) {
        // Dividing by the exposure undoes the scaling by which the glare fit stored the level, so
        // sets from one fit show the same figure. Glare 9.216 at exposure 2 is 4.608, a tenth of
        // the grey level, and log2(1.1) is shown as 0.14.
        return fixed(stops(double(s.glare()) / double(s.exposure()) / 46.08 + 1.0), 2);
    });
    const QString levels = QStringLiteral("RGB level");
    row("Red clip point", levels, [](const KsProfileDataSet& s, const KsRectF&) { return clipCell(s.clipPoint()[0]); });
    row("Green clip point", levels,
        [](const KsProfileDataSet& s, const KsRectF&) { return clipCell(s.clipPoint()[1]); });
    row("Blue clip point", levels, [](const KsProfileDataSet& s, const KsRectF&) { return clipCell(s.clipPoint()[2]); });
    // Shown as the difference from the default of 1, so an unadjusted set reads 0.000 in this row
    // and the next.
    row("G0 Adj1", QString(), [](const KsProfileDataSet& s, const KsRectF&) { return fixed(s.g0Adj1() - 1.0, 3); });
    row("G0 Adj2", QString(), [](const KsProfileDataSet& s, const KsRectF&) { return fixed(s.g0Adj2(), 3); });
    return table.finish();
}
