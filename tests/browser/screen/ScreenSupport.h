#pragma once

// What the browser's screen-capture programs share: turning the event
// loop, a grid that takes its cells' pictures as the work pool would give
// them, writing a test JPEG, and counting a colour's pixels in a capture.
#include "app/KsApplication.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsFolderCache.h"
#include "browser/KsThumbLayoutBase.h"
#include "color/KsColorManager.h"
#include "widgets/KsStyleManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace screen {

// The start the capture programs share, made after the QApplication: the
// output folder from the command line, a temporary folder for the files
// with cleared settings, the program's application object and style, and
// the browser cache in the temporary folder when asked. ok is false (the
// usage printed) without an output folder.
struct ScreenRun
{
    ScreenRun(const char* name, int argc, char** argv, bool withCache = true)
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s OUTDIR\n", name);
            return;
        }
        ok = true;
        outDir = QString::fromLocal8Bit(argv[1]);
        folder = QDir(temp.path()).canonicalPath();
        QSettings().clear();
        shell = std::make_unique<KsApplication>();
        KsStyleManager::instance()->applyToApplication();
        if (withCache)
            KsBrowserCache::instance()->open(folder + "/appdata");
    }

    bool ok = false;
    QString outDir;
    QTemporaryDir temp;
    QString folder;
    std::unique_ptr<KsApplication> shell;
};

// Made right after the QApplication: the folder cache's listing threads
// stop when main returns, before the application object and the statics go.
struct StopFolderListings
{
    StopFolderListings() = default;
    StopFolderListings(const StopFolderListings&) = delete;
    StopFolderListings& operator=(const StopFolderListings&) = delete;
    ~StopFolderListings() { KsFolderCache::destroyInstance(); }
};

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
