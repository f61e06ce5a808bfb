#pragma once

// JPEG data to and from 32-bit QImages on libjpeg-turbo. libjpeg reports
// fatal errors through a jump back to the calling function; the error
// becomes a KsEx there, outside the library's frames, and the codec object
// is destroyed. Entropy-coded data that break off at a marker or hold a
// code no table has are fatal as well; other warnings keep the library's
// standard handling.

#include "pixel/KsImageUtils.h"

#include <QImage>

class KsByteStream;

// The largest image ksJpegToQImage accepts, declared and decoded, in
// pixels (16384 x 16384); a larger one is refused before any allocation.
constexpr int64_t ksJpegMaxPixels = int64_t(1) << 28;
// The most memory the library may take for one image.
constexpr long ksJpegMaxLibraryMemory = 1L << 30;

// Decodes the JPEG at the stream's position for display. With a non-zero
// limit the library's DCT scaling (1/2, 1/4, 1/8) and then halving bring
// the side that the limit's sign selects (positive: the larger, negative:
// the smaller) between |limit| and 2 |limit|. A positive aspect
// aspectWidth : aspectHeight crops the decoded image about its centre. The
// transform, when set, converts every kept row. Greyscale, YCbCr and RGB
// data only. A truncated, corrupt or oversized JPEG throws KsEx; a
// truncated file is an error from a memory-mapped and a plain stream
// alike.
QImage ksJpegToQImage(KsByteStream& stream, const KsRgb24Transform& transform, int limit, int aspectWidth,
                      int aspectHeight);

// Writes the image as a baseline JPEG of quality 90 and 72 x 72 dots per
// inch, every row through the transform when it is set. The stream is
// flushed at the end; a failing write throws KsEx.
void ksQImageToJpeg(const QImage& image, const KsRgb24Transform& transform, KsByteStream& destination);
