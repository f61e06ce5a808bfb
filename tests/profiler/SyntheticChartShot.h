#pragma once

// A raw shot of the ColorChecker with a known answer: the chart lies in a
// known quadrilateral of a mosaic DNG, its patches lit by D50 and seen by
// a camera of known colour matrix and white balance, with shot noise of a
// known gain and read noise of a known deviation drawn from a fixed seed.

#include "profiler/ColorCheckerChart.h"

#include "formats/imageio/DngFixture.h"
#include "numerics/KsPointF.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

struct SyntheticChartShot
{
    // The image's size; the mosaic is as high and pixelAspect times
    // narrower: its photosites are that much wider than high, and the
    // image stretches them to square pixels.
    int width = 1200;
    int height = 800;
    float pixelAspect = 1.0f;
    int black = 512;
    int white = 16383;
    int iso = 100;
    // The chart's corners, top-left, top-right, bottom-right, bottom-left:
    // turned a little and seen a little from the side.
    KsPointF corners[4] = {KsPointF(230.0f, 150.0f), KsPointF(1010.0f, 190.0f), KsPointF(980.0f, 680.0f),
                           KsPointF(200.0f, 640.0f)};
    // The camera before its white balance, its rows scaled to take the D50
    // white to (1, 1, 1); every patch of the chart gives it positive
    // values, as real surfaces give a real sensor.
    float balanced[3][3] = {{0.9f, 0.2f, -0.15f}, {-0.3f, 1.15f, 0.12f}, {0.05f, -0.05f, 1.0f}};
    // The white balance: what the camera's channels are multiplied by to
    // make D50 white neutral. The camera sees XYZ through
    // diag(1 / whiteBalance) x balanced.
    float whiteBalance[3] = {2.0f, 1.0f, 1.6f};
    // The camera value of a perfect white's green channel, as a fraction
    // of the raw range.
    float exposure = 0.8f;
    // Electrons per raw unit (shot noise) and read noise in raw units.
    float electronsPerUnit = 1.5f;
    float readNoise = 3.0f;
    unsigned seed = 20261229;
    // Patches whose raw values are driven into the white level.
    std::vector<int> clippedPatches;

    // XYZ (white Y = 1) to camera values (fractions of the raw range at
    // exposure 1): the DNG's ColorMatrix1.
    void cameraMatrix(float m[9]) const
    {
        const KsPixelXYZ d50 = whitePointD50();
        for (int i = 0; i < 3; ++i) {
            const float row = balanced[i][0] * d50.X + balanced[i][1] * d50.Y + balanced[i][2] * d50.Z;
            for (int j = 0; j < 3; ++j)
                m[i * 3 + j] = balanced[i][j] / row / whiteBalance[i];
        }
    }

    // The raw level above black of a colour, per channel, without noise.
    float signal(const KsPixelXYZ& xyz, int channel) const
    {
        float m[9];
        cameraMatrix(m);
        const float v = m[channel * 3] * xyz.X + m[channel * 3 + 1] * xyz.Y + m[channel * 3 + 2] * xyz.Z;
        return std::max(0.0f, v * exposure * float(white - black));
    }

    // The unit-square point (u, v) of an image point, by Newton's method
    // on the chart's bilinear map.
    void unitPoint(float x, float y, float& u, float& v) const
    {
        const KsPointF& p0 = corners[0];
        const KsPointF& p1 = corners[1];
        const KsPointF& p2 = corners[2];
        const KsPointF& p3 = corners[3];
        u = 0.5f;
        v = 0.5f;
        for (int i = 0; i < 8; ++i) {
            const float fx = (1 - v) * ((1 - u) * p0.x + u * p1.x) + v * ((1 - u) * p3.x + u * p2.x) - x;
            const float fy = (1 - v) * ((1 - u) * p0.y + u * p1.y) + v * ((1 - u) * p3.y + u * p2.y) - y;
            const float ux = (1 - v) * (p1.x - p0.x) + v * (p2.x - p3.x);
            const float uy = (1 - v) * (p1.y - p0.y) + v * (p2.y - p3.y);
            const float vx = (1 - u) * p3.x + u * p2.x - (1 - u) * p0.x - u * p1.x;
            const float vy = (1 - u) * p3.y + u * p2.y - (1 - u) * p0.y - u * p1.y;
            const float det = ux * vy - uy * vx;
            u -= (fx * vy - fy * vx) / det;
            v -= (ux * fy - uy * fx) / det;
        }
    }

    // What lies at an image point: a patch (0 to 23), the chart's black
    // frame (-1) or the grey surround (-2).
    int patchAt(float x, float y) const
    {
        float u, v;
        unitPoint(x, y, u, v);
        if (u < 0.0f || u >= 1.0f || v < 0.0f || v >= 1.0f)
            return -2;
        const float cx = u * 58.8f, cy = v * 38.8f;
        const int column = std::min(5, int(cx / 10.0f)), row = std::min(3, int(cy / 10.0f));
        if (cx - 10.0f * float(column) >= 8.8f || cy - 10.0f * float(row) >= 8.8f)
            return -1;
        return row * 6 + column;
    }

    // The noiseless raw level above black of each of the 24 patches, the
    // frame and the surround, per channel.
    std::vector<float> levels() const
    {
        std::vector<float> table;
        for (int i = 0; i < 26; ++i) {
            KsPixelXYZ xyz;
            if (i < 24) {
                const ColorCheckerPatch& p = colorCheckerPatches()[i];
                xyz = KsPixelLab(p.L, p.a, p.b).toXYZ(whitePointD50());
            } else {
                const KsPixelXYZ d50 = whitePointD50();
                const float y = i == 24 ? 0.03f : 0.18f;
                xyz = KsPixelXYZ(d50.X * y, d50.Y * y, d50.Z * y);
            }
            const bool clipped = std::find(clippedPatches.begin(), clippedPatches.end(), i) != clippedPatches.end();
            for (int c = 0; c < 3; ++c)
                table.push_back(clipped ? float(white - black) : signal(xyz, c));
        }
        return table;
    }

    // The DNG of the shot: Make, Model, ISO, the colour matrix and the
    // as-shot neutral of D50, the mosaic with its noise.
    DngFixture fixture() const
    {
        DngFixture f;
        const int photosites = int(std::lround(float(width) / pixelAspect));
        f.width = photosites;
        f.height = height;
        f.defaultScale[0] = pixelAspect;
        f.black = black;
        f.white = white;
        f.iso = iso;
        f.make = "Nobody";
        f.model = "Profiled 1";
        cameraMatrix(f.colorMatrix1);
        const KsPixelXYZ d50 = whitePointD50();
        for (int c = 0; c < 3; ++c)
            f.asShotNeutral[c] = (f.colorMatrix1[c * 3] * d50.X + f.colorMatrix1[c * 3 + 1] * d50.Y +
                                  f.colorMatrix1[c * 3 + 2] * d50.Z);
        auto mosaic = std::make_shared<std::vector<uint16_t>>(size_t(photosites) * size_t(height));
        const std::vector<float> table = levels();
        std::mt19937 generator(seed);
        std::normal_distribution<float> read(0.0f, readNoise);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < photosites; ++c) {
                const int at = patchAt(pixelAspect * (float(c) + 0.5f), float(r) + 0.5f);
                const int channel = f.pattern[(r % 2) * 2 + c % 2];
                const float s = table[size_t((at >= 0 ? at : at == -1 ? 24 : 25) * 3 + channel)];
                std::poisson_distribution<int> shot(double(s * electronsPerUnit));
                const float v = float(black) + float(shot(generator)) / electronsPerUnit + read(generator);
                (*mosaic)[size_t(r) * size_t(photosites) + size_t(c)] =
                    uint16_t(std::clamp(std::lround(v), 0L, long(white)));
            }
        const int w = photosites;
        f.value = [mosaic, w](int row, int column, int) { return (*mosaic)[size_t(row) * size_t(w) + size_t(column)]; };
        return f;
    }

    // The corners where the chart tool finds them when it is opened.
    void storeCorners() const
    {
        QSettings settings;
        for (int i = 0; i < 4; ++i) {
            settings.setValue(QStringLiteral("editor/profiler_tool/chart_x%1").arg(i), double(corners[i].x));
            settings.setValue(QStringLiteral("editor/profiler_tool/chart_y%1").arg(i), double(corners[i].y));
        }
    }
};
