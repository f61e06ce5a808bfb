/*
 * Averages red, green and blue over the cells of an n by n grid, for 32-bit integer rows and for
 * float pixels. Each grid function sizes the cells, then calls its mean function row by row, so
 * the cell at (row, column) has index row * n + column. No state is kept between calls.
 */
#include "image/document/KsImageCells.h"

KsPixel ksImageCellMeans(const QImage& image, const QRect& cell)
{
    // The seeds keep the division defined when no pixel counts; the resulting 256 lies above the
    // 250 limit, so it cannot be mistaken for a measured mean.
    double r = 0.000256, g = 0.000256, b = 0.000256, count = 0.000001;
    const QRect inside = cell.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) > 250 || qGreen(p) > 250 || qBlue(p) > 250)
                continue;
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            count += 1.0;
        }
    }
    return KsPixel(float(r / count), float(g / count), float(b / count), 0.0f);
}

QVector<KsPixel> ksImageCellGrid(const QImage& source, int n)
{
    QVector<KsPixel> cells;
    if (n < 1 || source.isNull())
        return cells;
    // The mean function reads rows as QRgb, so other depths are converted first.
    const QImage image = source.depth() == 32 ? source : source.convertToFormat(QImage::Format_RGB32);
    // A width of 100 with n = 16 gives 6-pixel columns covering 96.
    const int w = image.width() / n, h = image.height() / n;
    cells.reserve(n * n);
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            cells.append(ksImageCellMeans(image, QRect(column * w, row * h, w, h)));
    return cells;
}

KsPixel ksChunkyCellMeans(const KsChunkyData& data, const KsRect& cell)
{
    double r = 0.0, g = 0.0, b = 0.0, count = 0.000001;
    const KsRect inside = KsRect::intersected(cell, KsRect(0, 0, data.width, data.height));
    // Right and bottom are exclusive here, while QRect's are inclusive.
    for (int32_t y = inside.top; y < inside.bottom; ++y) {
        const KsPixel* line = data.pixelAt(y, 0);
        for (int32_t x = inside.left; x < inside.right; ++x) {
            r += line[x].r;
            g += line[x].g;
            b += line[x].b;
            count += 1.0;
        }
    }
    return KsPixel(float(r / count), float(g / count), float(b / count), 0.0f);
}

QVector<KsPixel> ksChunkyCellGrid(const KsChunkyData& data, int n)
{
    QVector<KsPixel> cells;
    if (n < 1)
        return cells;
    const int32_t w = data.width / n, h = data.height / n;
    cells.reserve(n * n);
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            cells.append(ksChunkyCellMeans(data, KsRect(column * w, row * h, (column + 1) * w, (row + 1) * h)));
    return cells;
}
