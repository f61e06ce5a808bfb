#pragma once

// The profile-taking forms of the QImage and JPEG functions of the pixel
// layer: the conversion between the two profiles is the cached RGB-to-RGB
// transform, used only when both profiles are valid.

#include "pixel/KsImageUtils.h"
#include "color/KsColorProfile.h"

#include <QImage>

class KsByteStream;

// The row conversion from one profile to the other; empty unless both are
// valid.
KsRgb24Transform ksRgb24TransformBetween(const KsColorProfileRef& from, const KsColorProfileRef& to);

void ksTransformQImage(const QImage& source, const KsColorProfileRef& from, const KsColorProfileRef& to,
                       QImage& destination);
QImage ksJpegToQImage(KsByteStream& stream, const KsColorProfileRef& from, const KsColorProfileRef& to, int limit,
                      int aspectWidth, int aspectHeight);
void ksQImageToJpeg(const QImage& image, const KsColorProfileRef& from, KsByteStream& destination,
                    const KsColorProfileRef& to);
