#pragma once

// Camera-style files for the browser tests and benchmarks: a JPEG with an
// Exif segment (orientation, a JPEG thumbnail in IFD1) and, when asked, an
// XMP packet with a rating, and the little-endian TIFF writing they use.

#include <QByteArray>
#include <QImage>

#include <cstdint>

// Little-endian values and one 12-byte IFD entry appended to b.
void fixturePut16(QByteArray& b, int v);
void fixturePut32(QByteArray& b, uint32_t v);
void fixtureEntry(QByteArray& b, int tag, int type, uint32_t count, uint32_t value);

// A picture with some structure, so that JPEG has work to do.
QImage fixturePhoto(int width, int height);
// The picture as a baseline JPEG.
QByteArray fixtureJpeg(const QImage& image);
// An APP1 Exif segment: IFD0 with the TIFF orientation (1 to 8), IFD1
// holding the thumbnail.
QByteArray fixtureExifSegment(const QByteArray& thumbnail, int orientation = 1);
// An APP1 XMP segment with xmp:Rating.
QByteArray fixtureXmpSegment(int rating);
// The main JPEG with the segments inserted after its SOI marker.
QByteArray fixtureCameraJpeg(const QByteArray& main, const QByteArray& segments);
