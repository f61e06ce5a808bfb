#pragma once

// The two versions of a chart definition that the profiler's kill test has
// its writing helper install in turn, and how the test tells them apart:
// "Kill 0" and "Kill 1", each a grid of many patches, so that a write takes
// long enough to be cut in the middle.

#include <QString>
#include <QStringList>

namespace killtest {

constexpr int kChartPatches = 3000;

inline QString chartName(int generation)
{
    return QStringLiteral("Kill %1").arg(generation);
}

inline QString chartText(int generation)
{
    QString text = QStringLiteral("chartname: %1\nspectrum: 380 730 10\ndata:\n").arg(chartName(generation));
    for (int i = 0; i < kChartPatches; ++i) {
        QStringList spectrum;
        for (int k = 0; k < 36; ++k)
            spectrum << QString::number(0.05 + 0.9 * double((i * 7 + k + generation) % 97) / 96.0, 'f', 6);
        text += QStringLiteral("[P%1 (%2 %3 1 1) (%4)]\n").arg(i).arg(i % 20).arg(i / 20).arg(spectrum.join(' '));
    }
    return text;
}

// The source of each version, under the test's folder.
inline QString chartSource(const QString& folder, int generation)
{
    return folder + QStringLiteral("/sources/%1/kill.chartdef").arg(generation);
}

inline QString chartFolder(const QString& folder)
{
    return folder + QStringLiteral("/charts");
}

inline QString profileFolder(const QString& folder)
{
    return folder + QStringLiteral("/profiles");
}

inline QString shotFile(const QString& folder)
{
    return folder + QStringLiteral("/shot.dng");
}

} // namespace killtest
