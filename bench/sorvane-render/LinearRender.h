#pragma once

#include "image/document/KsImage.h"

#include <QString>
#include <QStringList>

struct LinearTimes
{
    double develop = 0.0;
    double write = 0.0;
    QStringList stages;
};

// Writes the image's demosaiced camera RGB, white-balanced only, as a
// 16-bit RGB TIFF without a colour profile, turned upright by the file's
// orientation: raw chromatic-aberration correction and clip masks off,
// level 0 of the demosaic stage at full quality, times the colour-correction
// stage's white-balance multipliers (the smallest one 1), each sample
// round(v * 65535 / 256) clamped to 16 bits. The file is written under a
// temporary name beside the output and renamed into place. KsEx when the
// image is not raw or on any failure, with no file left behind.
void writeLinearTiff(const KsImageRef& image, const QString& outputPath, LinearTimes& times);

// The index in an oriented image of source pixel (x, y) of a w x h image,
// for the pixel layer's orientation codes 0 to 7.
size_t orientedIndex(int code, int x, int y, int w, int h);
