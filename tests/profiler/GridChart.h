#pragma once

// The grid chart the profiler's tests and benchmarks build on: its chart
// definition and a synthetic raw shot of it.

#include <QString>
#include <QStringList>

#include <cstdint>

// A chart definition of 4 x 6 patches with flat spectra, light to dark
// along each row.
inline QString gridChartText(const QString& name)
{
    QString text = QStringLiteral("chartname: %1\nspectrum: 380 730 10\ndata:\n").arg(name);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 6; ++column) {
            const float v = 0.9f - 0.15f * float(column);
            QStringList spectrum;
            for (int i = 0; i < 36; ++i)
                spectrum << QString::number(v);
            text += QStringLiteral("[P%1%2 (%3 %4 1 1) (%5)]\n")
                        .arg(row)
                        .arg(column)
                        .arg(column)
                        .arg(row)
                        .arg(spectrum.join(QLatin1Char(' ')));
        }
    return text;
}

// Photosite (row, column) of a width x height shot of the grid chart: the
// patches at 15 % to 85 % of the image hold the level of their flat
// reflectance, a darker surround and a little noise.
inline uint16_t gridChartShot(int row, int column, int width, int height)
{
    const float u = (float(column) / float(width) - 0.15f) / 0.7f;
    const float v = (float(row) / float(height) - 0.15f) / 0.7f;
    float level = 0.05f;
    if (u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)
        level = 0.9f - 0.15f * float(int(u * 6.0f));
    const float gain = (row % 2 == 0 && column % 2 == 0) ? 0.6f : (row % 2 == 1 && column % 2 == 1) ? 0.8f : 1.0f;
    const int noise = int((uint32_t(row) * 2654435761u ^ uint32_t(column) * 40503u) % 41u) - 20;
    return uint16_t(512 + int(level * gain * 12000.0f) + noise);
}
