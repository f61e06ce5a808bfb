#pragma once

// Moves between the pipeline's buffers and Qt's QImage: scanline
// conversion to 32-bit words, the eight orientations, rectangle fills and
// copies, colour conversion of whole images and an automatic contrast
// stretch. Every QImage made here has the format Format_RGB32, one word
// 0xffRRGGBB per pixel.
//
// Orientation codes: 0 identity, 1 rotate 90 degrees clockwise, 2 rotate
// 180, 3 rotate 270 clockwise, 4 mirror horizontally, 5 mirror
// vertically, 6 transpose, 7 transverse. Codes 1, 3, 6 and 7 swap width
// and height.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

class QColor;
class QPoint;
class QRect;

// Converts count pixels of packed 24-bit RGB from src into dst (distinct
// runs). The colour layer supplies one for a pair of profiles; an empty
// function means no conversion.
using KsRgb24Transform = std::function<void(const uint8_t* src, uint8_t* dst, int count)>;

namespace KsImageUtils {

// One scanline of interleaved samples to count words 0xffRRGGBB. The
// scratch buffer is used by the float routines only and holds at least
// 2 x channels x count bytes.
using KsScanlineConvertFunc = void (*)(const void* src, void* scratch, uint32_t* dst, int count);

// The routine for 8-, 16- (host order) or 32-bit float (0 to 256 scale)
// samples of 1 to 4 channels; alpha and channels past the third are
// ignored. Other values throw KsEx.
KsScanlineConvertFunc getConversionFunc(int bitsPerSample, int channels);

} // namespace KsImageUtils

// The oriented copy (32-bit RGB); other codes give a copy of the source.
QImage ksOrientQImage(const QImage& source, int code);
// The single orientation that applies first and then second.
int ksComposeOrientation(int first, int second);
// Swaps width and height for codes 1, 3, 6 and 7; returns the old width.
int ksOrientSwapSize(int code, int& width, int& height);
QSize ksOrientSwapPair(const QSize& size, int code);
// The source rectangle that a rectangle of the oriented image (of size
// width x height) shows.
KsRect ksOrientRectToSource(const KsRect& rect, int code, int width, int height);
// Copies the source rectangle (or the whole source) to the destination's
// origin, oriented; a code outside 0..7 copies nothing.
void ksCopyChunkyOriented(const KsRefPtr<KsChunkyData>& source, const KsRect& rect, int code,
                          KsRefPtr<KsChunkyData>& destination);
void ksCopyChunkyOriented(const KsRefPtr<KsChunkyData>& source, int code, KsRefPtr<KsChunkyData>& destination);

// Fills the rectangle (corners inclusive, as in Qt) of a 32-bit image with
// the opaque colour; the part outside the image is left out.
void ksFillQImageRect(QImage& image, const QRect& rect, const QColor& color);
// Copies the source rectangle's words to the destination at the point;
// the part that falls outside either image is left out.
void ksCopyQImageRect(const QImage& source, const KsRect& rect, QImage& destination, const QPoint& at);

// Every pixel through the transform (a plain copy without one); the
// destination becomes a new 32-bit image when its size differs.
void ksTransformQImage(const QImage& source, const KsRgb24Transform& transform, QImage& destination);

// Stretches the luminance between the dark point (0.5 % of the pixels
// below) and the light point (0.25 % above) to 0..255, in place. An image
// with no spread to stretch (a single luminance, or a light point not
// above the dark point) is left as it is, and so is a null image.
void ksAutoContrastQImage(QImage& image);
