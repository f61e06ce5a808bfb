// Shows a thumbnail grid of 20 synthesized JPEGs at size index 3 on the
// display it is given (Xvfb in the tests): ratings, colour labels, tags,
// own settings (current and stale), a linked render with its original
// found and one without, a selected and a hovered cell, and the image
// previewer over the grid. The cells get their pictures and properties as
// the work pool's results would give them. Captures the screen with
// ImageMagick's import and writes the capture's path and the number of
// pixels in each state colour: green (0, 180, 0) and yellow (180, 180, 0).
#include "app/KsApplication.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsImagePreviewer.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayoutBase.h"
#include "io/KsColorCode.h"
#include "color/KsColorManager.h"
#include "widgets/KsStyleManager.h"

#include "ScreenSupport.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

using screen::ScreenRun;
using screen::colourCount;
using screen::DemoGrid;
using screen::settle;
using screen::writeJpeg;

// A landscape or portrait picture with a gradient sky and a sun.
QImage picture(int i, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QColor top = QColor::fromHsv((i * 47) % 360, 140, 230);
    const QColor bottom = QColor::fromHsv((i * 47 + 120) % 360, 200, 90);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(250, 220, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(width * (i % 5 + 1) / 6, height / 3), width / 10, width / 10);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const ScreenRun run("thumb_grid_screen", argc, argv);
    if (!run.ok)
        return 2;
    const QString& outDir = run.outDir;
    const QString& folder = run.folder;

    QList<KsImageProxy> proxies;
    QList<QImage> images;
    for (int i = 0; i < 20; ++i) {
        const bool portrait = i % 4 == 3;
        const QImage image = picture(i, portrait ? 120 : 160, portrait ? 160 : 120);
        images << image;
        proxies << KsImageProxy::forPath(writeJpeg(folder + QString("/IMG_%1.JPG").arg(4100 + i), image), 0);
    }
    QWidget window;
    window.resize(1000, 740);
    window.move(10, 10);
    auto* grid = new DemoGrid;
    grid->setParent(&window);
    grid->setGeometry(0, 0, 1000, 740);
    grid->setFileNamesVisible(true);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        return 1;
    grid->addMulti(proxies);
    settle(10);

    const QList<KsColorCode> codes = colorCodes();
    for (int i = 0; i < proxies.size(); ++i) {
        KsCachedProperties properties;
        properties.setValid(true);
        properties.setRating(float(i % 6));
        properties.setTagged(i % 3 == 0);
        if (!codes.isEmpty() && i % 4 != 1)
            properties.setColorLabel(codes[(i + 1) % codes.size()].label);
        properties.setOwnSettings(i % 5 == 2);
        if (i == 7 || i == 13) {
            properties.setLinkedRender(true);
            properties.setOriginalPath(i == 7 ? QString("IMG_4100.CR2") : QString("!IMG_4099.CR2"));
        }
        const bool current = i != 12;
        KsBrowserCache::instance()->insertImage(proxies[i].filePath(), KsColorManager::instance()->displayProfile(),
                                                images[i]);
        KsBrowserCache::instance()->insertMemoryProperties(proxies[i].filePath(), properties);
        grid->thumbnailReady(proxies[i].filePath(), i, images[i], current, false, properties);
    }
    grid->itemAt(5)->setSelected(true);
    grid->itemAt(8)->enter();
    settle(10);

    // The previewer over the grid, as after a press held on a thumbnail.
    KsImagePreviewer* previewer = grid->previewer();
    previewer->setParent(&window);
    QCursor::setPos(window.mapToGlobal(QPoint(700, 560)));
    previewer->showImage(proxies[4]);
    previewer->setImage(picture(4, 480, 360), true, false);
    previewer->raise();
    previewer->show();
    settle(10);

    const QString shot = outDir + "/thumb_grid_xvfb.png";
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
        return 1;
    const QImage captured(shot);
    QTextStream out(stdout);
    out << shot << ' ' << colourCount(captured, QColor(0, 180, 0)) << ' ' << colourCount(captured, QColor(180, 180, 0))
        << '\n';
    out.flush();
    previewer->stop();
    KsBrowserCache::instance()->close();
    QSettings().clear();
    return captured.isNull() ? 1 : 0;
}
