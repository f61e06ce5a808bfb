#pragma once

// What the browser's screen-capture programs share: turning the event
// loop, a grid that takes its cells' pictures as the work pool would give
// them, writing a test JPEG, and counting a colour's pixels in a capture.
#include "browser/KsCachedPreview.h"
#include "browser/KsThumbLayoutBase.h"
#include "processing/color/KsColorManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTest>

namespace screen {

class DemoGrid : public KsThumbLayoutBase
{
public:
    DemoGrid() : KsThumbLayoutBase(GridForm) {}
    using KsThumbLayoutBase::addMulti;
    using KsThumbLayoutBase::thumbnailReady;
};

inline void settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
}

inline QString writeJpeg(const QString& path, const QImage& image)
{
    KsCachedPreview encoder;
    encoder.setImage(image, KsColorProfile::sRGB());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(encoder.encodedImage());
    return path;
}

inline int colourCount(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) == colour)
                ++count;
        }
    }
    return count;
}

} // namespace screen
