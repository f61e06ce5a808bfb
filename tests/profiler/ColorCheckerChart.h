#pragma once

// The 24-patch ColorChecker as a chart definition: the published L*a*b*
// (D50) values of ArgyllCMS's reference file, each turned into a smooth
// reflectance spectrum whose L*a*b* under D50 is that value. Patches lie
// row by row at a pitch of 10 units, 8.8 units wide, like the printed
// chart with its black gaps.

#include "numerics/KsMatrix.h"
#include "numerics/KsMatrixInverse.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsSpectrum.h"
#include "pixel/KsWhitePoint.h"

#include <QString>
#include <QStringList>

#include <cmath>

struct ColorCheckerPatch
{
    const char* name;
    float L, a, b;
};

// Row by row: A01 dark skin ... A06 bluish green, D01 white ... D06 black.
inline const ColorCheckerPatch (&colorCheckerPatches())[24]
{
    static const ColorCheckerPatch patches[24] = {
        {"A01", 37.99f, 13.56f, 14.06f},  {"A02", 65.71f, 18.13f, 17.81f},  {"A03", 49.93f, -4.88f, -21.93f},
        {"A04", 43.14f, -13.10f, 21.91f}, {"A05", 55.11f, 8.84f, -25.40f},  {"A06", 70.72f, -33.40f, -0.20f},
        {"B01", 62.66f, 36.07f, 57.10f},  {"B02", 40.02f, 10.41f, -45.96f}, {"B03", 51.12f, 48.24f, 16.25f},
        {"B04", 30.33f, 22.98f, -21.59f}, {"B05", 72.53f, -23.71f, 57.26f}, {"B06", 71.94f, 19.36f, 67.86f},
        {"C01", 28.78f, 14.18f, -50.30f}, {"C02", 55.26f, -38.34f, 31.37f}, {"C03", 42.10f, 53.38f, 28.19f},
        {"C04", 81.73f, 4.04f, 79.82f},   {"C05", 51.94f, 49.99f, -14.57f}, {"C06", 51.04f, -28.63f, -28.64f},
        {"D01", 96.54f, -0.43f, 1.19f},   {"D02", 81.26f, -0.64f, -0.34f},  {"D03", 66.77f, -0.73f, -0.50f},
        {"D04", 50.87f, -0.15f, -0.27f},  {"D05", 35.66f, -0.42f, -1.23f},  {"D06", 20.46f, -0.08f, -0.97f},
    };
    return patches;
}

// Three smooth bands that sum to 1 at every wavelength (blue below
// 490 nm, red above 580 nm, green between), sampled at 380 to 730 nm;
// steep enough that every patch's mix stays above zero, as a surface's
// reflectance does.
inline float colorCheckerBand(int band, float nm)
{
    const float blue = 1.0f / (1.0f + std::exp((nm - 490.0f) / 10.0f));
    const float red = 1.0f / (1.0f + std::exp(-(nm - 580.0f) / 10.0f));
    return band == 0 ? blue : band == 2 ? red : 1.0f - blue - red;
}

// The 36 reflectance values (380 to 730 nm) of a patch: the mix of the
// three bands whose XYZ under D50 is the patch's.
inline QVector<float> colorCheckerSpectrum(const ColorCheckerPatch& patch)
{
    KsMatrix bands(3, 3);
    for (int band = 0; band < 3; ++band) {
        KsSpectrum s;
        for (int i = 0; i < 36; ++i)
            s.addSample(380.0f + 10.0f * float(i), colorCheckerBand(band, 380.0f + 10.0f * float(i)));
        const KsPixelXYZ xyz = s.toXYZ(ksDaylightD50(), KsObserver::Cie1931);
        bands(0, band) = xyz.X;
        bands(1, band) = xyz.Y;
        bands(2, band) = xyz.Z;
    }
    const KsPixelXYZ target = KsPixelLab(patch.L, patch.a, patch.b).toXYZ(whitePointD50());
    const KsMatrix inverse = invertMatrix(bands);
    float weights[3];
    for (int band = 0; band < 3; ++band)
        weights[band] = inverse(band, 0) * target.X + inverse(band, 1) * target.Y + inverse(band, 2) * target.Z;
    QVector<float> values;
    for (int i = 0; i < 36; ++i) {
        const float nm = 380.0f + 10.0f * float(i);
        float v = 0.0f;
        for (int band = 0; band < 3; ++band)
            v += weights[band] * colorCheckerBand(band, nm);
        values << v;
    }
    return values;
}

inline QString colorCheckerChartText(const QString& name)
{
    QString text = QStringLiteral("chartname: %1\nspectrum: 380 730 10\ndata:\n").arg(name);
    for (int i = 0; i < 24; ++i) {
        const ColorCheckerPatch& patch = colorCheckerPatches()[i];
        QStringList values;
        for (float v : colorCheckerSpectrum(patch))
            values << QString::number(double(v), 'g', 9);
        text += QStringLiteral("[%1 (%2 %3 8.8 8.8) (%4)]\n")
                    .arg(QLatin1String(patch.name))
                    .arg((i % 6) * 10)
                    .arg((i / 6) * 10)
                    .arg(values.join(QLatin1Char(' ')));
    }
    return text;
}
