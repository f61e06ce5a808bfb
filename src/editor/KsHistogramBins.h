#pragma once

#include "numerics/KsHistogram.h"
#include "processing/stages/KsColorHistogram.h"

#include <QColor>
#include <QString>

#include <cstdint>

class KsChunkyData;
struct KsPixel;
class QPainter;

// The eight histograms behind the editor's histogram panel and the drawing
// of its eleven modes, kept apart from the widget so that binning and
// drawing can be checked on their own. Values are binned over a cube-root
// axis: t(v) = cbrt(clamp((v - lo) / (hi - lo), 0, 1)), one bin per pixel
// column of the drawing: a value falls into bin floor(t n) (n - 1 for
// t = 1), decided exactly. A plain value without locking.
class KsHistogramBins
{
public:
    enum Mode {
        RgbSum = 0,
        Luminance,
        ColorStack,
        ColorStrips,
        RgbOverlay,
        Reds,
        Greens,
        Blues,
        RedChannel,
        GreenChannel,
        BlueChannel,
        ModeCount
    };
    // Columns of margin on each side of the bins.
    static constexpr int kMargin = 4;

    // The menu text of a mode (untranslated).
    static const char* modeText(int mode);
    // One bin per column between the margins, at least one.
    static int binCountFor(int width) { return width - 2 * kMargin > 1 ? width - 2 * kMargin : 1; }

    // Without a tone stage the axis follows the pixels: the smallest of R,
    // G and B over 1.02 (times 1.02 when negative) to the largest times
    // 1.02. Values that are not finite take no part. When that leaves an
    // empty or inverted range, the range becomes one unit centred on it;
    // without any finite value it is 0 to 1.
    static void dataRange(const KsChunkyData& pixels, float& lo, float& hi);

    // Bins every pixel of the buffer (alpha unused) into n bins; bands of
    // rows are binned on threads of their own.
    void bin(const KsChunkyData& pixels, int n, float lo, float hi);
    // The axis position of one value: NaN and values below lo at 0, +inf
    // and values above hi at 1.
    float axisPosition(float v) const;

    int binCount() const { return m_n; }
    float lo() const { return m_lo; }
    float hi() const { return m_hi; }

    // Draws the band and the mode's histogram on a W x H area; colour
    // histograms take each bin's mean colour through the display.
    void draw(QPainter& painter, int mode, int width, int height, const QColor& background) const;

    KsHistogram red, green, blue;
    KsColorHistogram sum, luminance, redDominant, greenDominant, blueDominant;

private:
    class Axis;
    struct Accumulator;

    // The axis table's cells: the bits of x >> kCellShift, from 2^-32 (and
    // everything below it, in cell 0) up to 1.
    static constexpr int kCellShift = 16;
    static constexpr uint32_t kBaseCell = (127u - 32u) << (23 - kCellShift);
    static constexpr uint32_t kCells = (0x3f800000u >> kCellShift) - kBaseCell + 1;
    // Above the bits of every axis value (those of +inf).
    static constexpr uint32_t kPastLastBorder = 0x7f800000u;

    // What a row is binned with and into: the axis (its bin borders, n + 1
    // of them, and the bin at each cell's start) and the accumulator's
    // arrays (see Accumulator).
    struct RowTarget
    {
        int n;
        float lo;
        float scale;
        const uint32_t* borders;
        const int32_t* cellStart;
        int* countedOnly;
        double* colours;
    };
    // The AVX2 form of Accumulator::addRow, with the same sums in the same
    // order.
    static void binRowAvx2(const RowTarget& target, const KsPixel* row, int width);

    void drawBand(QPainter& p, int width, int height, const QColor& background) const;
    void drawColorBars(QPainter& p, const KsColorHistogram& h, int height) const;
    void drawColorStack(QPainter& p, int height) const;
    void drawColorStrips(QPainter& p, int height) const;
    void drawOverlay(QPainter& p, int height) const;
    void drawChannel(QPainter& p, const KsHistogram& h, const QColor& pen, int height) const;

    int m_n = 1;
    float m_lo = 0.0f;
    float m_hi = 256.0f;
    float m_scale = 1.0f / 256.0f;
};
