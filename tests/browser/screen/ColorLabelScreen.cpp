// Shows a thumbnail grid of 12 synthesized JPEGs on the display it is
// given (Xvfb in the tests), opens the colour label menu over the
// colour-label area of one cell the way a click there does, and then the
// colour label dialog the way the menu's "Preferences..." does, filled
// with the Adobe Lightroom preset. Each is captured with ImageMagick's
// import while it runs; the menu is then closed and the dialog cancelled.
// Writes one line per capture: its path and the number of pixels in the
// colour (150, 0, 150) of "Winner" (menu) and (150, 0, 0) of "Red"
// (dialog).
#include "app/KsApplication.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsColorCodeDlg.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayoutBase.h"
#include "io/KsColorCode.h"
#include "color/KsColorManager.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include "ScreenSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

using screen::ScreenRun;
using screen::colourCount;
using screen::DemoGrid;
using screen::settle;
using screen::writeJpeg;

QImage picture(int i)
{
    QImage image(160, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 120);
    gradient.setColorAt(0, QColor::fromHsv((i * 47) % 360, 140, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 47 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Captures the screen; the path and the pixel count of the colour.
QString capture(const QString& shot, const QColor& colour)
{
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
        return QString();
    return QStringLiteral("%1 %2").arg(shot).arg(colourCount(QImage(shot), colour));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const ScreenRun run("color_label_screen", argc, argv);
    if (!run.ok)
        return 2;
    const QString& outDir = run.outDir;
    const QString& folder = run.folder;

    QList<KsImageProxy> proxies;
    for (int i = 0; i < 12; ++i)
        proxies << KsImageProxy::forPath(writeJpeg(folder + QString("/IMG_%1.JPG").arg(5100 + i), picture(i)), 0);
    QWidget window;
    window.resize(900, 560);
    window.move(10, 10);
    auto* grid = new DemoGrid;
    grid->setParent(&window);
    grid->setGeometry(0, 0, 900, 560);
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
        properties.setColorLabel(codes[i % codes.size()].label);
        // In the memory caches too, where the hover's repaints look.
        KsBrowserCache::instance()->insertImage(proxies[i].filePath(), KsColorManager::instance()->displayProfile(),
                                                picture(i));
        KsBrowserCache::instance()->insertMemoryProperties(proxies[i].filePath(), properties);
        grid->thumbnailReady(proxies[i].filePath(), i, picture(i), true, false, properties);
    }
    settle(5);

    // The pointer over the colour-label area of cell 1, then a press
    // there, as a person clicks it.
    const QRect cell = grid->itemRect(1);
    const QPoint area = cell.topLeft() + QPoint(cell.width() - grid->margin() - 8, 6);
    QCursor::setPos(grid->canvas()->mapToGlobal(area));
    QTextStream out(stdout);
    QTimer::singleShot(800, [&]() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        out << capture(outDir + "/color_label_menu_xvfb.png", QColor(150, 0, 150)) << '\n';
        if (menu)
            menu->close();
    });
    QMouseEvent move(QEvent::MouseMove, area, grid->canvas()->mapToGlobal(area), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(grid->canvas(), &move);
    QTest::mousePress(grid->canvas(), Qt::LeftButton, {}, area);
    QTest::mouseRelease(grid->canvas(), Qt::LeftButton, {}, area);
    settle(5);

    // The dialog over the grid, with the Lightroom preset chosen.
    KsColorCodeDlg dialog;
    KsDialog::setModalAnswer([&](QDialog* shown) {
        if (auto* box = qobject_cast<KsListBox*>(shown)) {
            box->list()->setCurrentRow(2);
            return int(KsDialog::Yes);
        }
        shown->show();
        dialog.presetButton()->click();
        settle(15);
        out << capture(outDir + "/color_label_dialog_xvfb.png", QColor(150, 0, 0)) << '\n';
        shown->hide();
        return int(KsDialog::Cancel);
    });
    dialog.run(grid);
    KsDialog::setModalAnswer({});
    out.flush();
    KsBrowserCache::instance()->close();
    QSettings().clear();
    return 0;
}
