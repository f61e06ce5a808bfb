#pragma once

// Camera-style files for the browser benchmarks: a JPEG with an Exif
// segment (orientation, 160 x 120 JPEG thumbnail in IFD1) and, when asked,
// an XMP packet with a rating, built from encoded pictures made once.

#include <QByteArray>
#include <QImage>

// A picture with some structure, so that JPEG has work to do.
QImage benchPhoto(int width, int height);
// The picture as a baseline JPEG.
QByteArray benchJpeg(const QImage& image);
// An APP1 Exif segment: IFD0 with the TIFF orientation (1 to 8), IFD1
// holding the thumbnail.
QByteArray benchExifSegment(const QByteArray& thumbnail, int orientation = 1);
// An APP1 XMP segment with xmp:Rating.
QByteArray benchXmpSegment(int rating);
// The main JPEG with the segments inserted after its SOI marker.
QByteArray benchCameraJpeg(const QByteArray& main, const QByteArray& segments);
