#pragma once

#include <QByteArray>

// The Exif block copied from a source JPEG into a rendered one, made to
// describe the rendered pixels: they are upright and of the output size,
// so Orientation becomes 1 and ImageWidth, ImageLength, PixelXDimension
// and PixelYDimension the output's width and height. Only entries that
// are already there are changed, in place (a SHORT or LONG holding one
// value), so no offset in the block moves. Every read is checked against
// the block; a block that is not a classic TIFF is left as it is.
class KsJpegExif
{
public:
    // tiff is the data after the segment's 6-byte "Exif" header.
    static void fitToOutput(QByteArray& tiff, int width, int height);
};
