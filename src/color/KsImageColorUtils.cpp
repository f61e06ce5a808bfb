/*
 * Each profile-taking function builds a row conversion with ksRgb24TransformBetween and hands it
 * to the pixel layer's function of the same name, which the KsRgb24Transform argument selects by
 * overload.
 */
#include "color/KsImageColorUtils.h"

#include "pixel/KsJpegCodec.h"
#include "color/KsColorTransform.h"

#include <memory>

KsRgb24Transform ksRgb24TransformBetween(const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    // Null is tested first because isValid() needs an object; a failure gives an empty conversion,
    // not an exception.
    if (!from || !to || !from->isValid() || !to->isValid())
        return KsRgb24Transform();
    // The copy shares the cached transform's data.
    auto transform = std::make_shared<KsColorTransform>(KsColorTransform::rgbToRgbCached(from, to));
    // Capturing the shared pointer by value keeps the transform alive after the return, and copies
    // of the closure use that one object.
    return [transform](const uint8_t* src, uint8_t* dst, int count) { transform->transform(src, dst, count); };
}

void ksTransformQImage(const QImage& source, const KsColorProfileRef& from, const KsColorProfileRef& to,
                       QImage& destination)
{
    ksTransformQImage(source, ksRgb24TransformBetween(from, to), destination);
}

QImage ksJpegToQImage(KsByteStream& stream, const KsColorProfileRef& from, const KsColorProfileRef& to, int limit,
                      int aspectWidth, int aspectHeight)
{
    return ksJpegToQImage(stream, ksRgb24TransformBetween(from, to), limit, aspectWidth, aspectHeight);
}

void ksQImageToJpeg(const QImage& image, const KsColorProfileRef& from, KsByteStream& destination,
                    const KsColorProfileRef& to)
{
    ksQImageToJpeg(image, ksRgb24TransformBetween(from, to), destination);
}
