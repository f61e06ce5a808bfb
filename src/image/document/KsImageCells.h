#pragma once

#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"

#include <QImage>
#include <QRect>
#include <QVector>

// Cell means of the as-shot white measurement. A grid divides an image
// into n columns and n rows of width / n by height / n pixels (integer
// division; the pixels left over at the right and bottom are not used),
// taken row by row. Means are of red, green and blue; the fourth is 0.

// An 8-bit image: only pixels whose three channels are all at most 250
// count; the sums start at 0.000256 and the count at 0.000001, so a cell
// without such pixels has means of 256.
KsPixel ksImageCellMeans(const QImage& image, const QRect& cell);
QVector<KsPixel> ksImageCellGrid(const QImage& image, int n = 16);

// Four-float pixels: every pixel counts; sums start at 0 and the count at
// 0.000001.
KsPixel ksChunkyCellMeans(const KsChunkyData& data, const KsRect& cell);
QVector<KsPixel> ksChunkyCellGrid(const KsChunkyData& data, int n = 16);
