// Shows the browser page of a main window on the display it is given
// (Xvfb in the tests): the folder tree on a home made in its temporary
// folder, the tool row, and the grid listing 30 synthesized JPEGs with
// ratings and colour labels, file names and indicators shown, two of them
// selected. The grid is filled by the real work pool. Captures the screen
// with ImageMagick's import, then drags a thumbnail out of the grid and,
// while the drag runs, offers the module a drag-enter from it. Writes the
// capture's path, whether the busy indicator was seen busy and idle,
// whether the drag-enter had a source and whether the module accepted it.
#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserModule.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsFolderTree.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayout.h"
#include "browser/KsVolumeWatcher.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "io/KsColorCode.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsStyleManager.h"

#include "ScreenSupport.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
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

using screen::settle;
using screen::writeJpeg;

QImage picture(int i, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 235));
    gradient.setColorAt(1, QColor::fromHsv((i * 37 + 150) % 360, 190, 80));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(250, 225, 130));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(width * (i % 4 + 1) / 5, height / 3), width / 9, width / 9);
    return image;
}

bool allPainted(KsThumbLayout* view, int count)
{
    if (view->itemCount() != count || !view->workQueue()->isIdle())
        return false;
    for (int i = 0; i < count; ++i) {
        if (view->itemAt(i)->imageRect().isEmpty())
            return false;
    }
    return true;
}

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    screen::StopFolderListings stopListings;
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_module_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir temp;
    const QString home = QDir(temp.path()).canonicalPath();
    qputenv("HOME", home.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/settings");
    QSettings().clear();
    for (const char* folder : {"Desktop", "Documents", "Pictures/Scans", "Pictures/Holiday 2026"})
        QDir().mkpath(home + "/" + folder);
    KsVolumeWatcher::setMountTableForTests([] { return QStringList{"/dev/sda1 / ext4 rw 0 0"}; });

    KsApplication shell;
    KsStyleManager::instance()->applyToApplication();
    initXmpToolkit();
    ksRegisterFileParsers();
    KsBrowserCache::instance()->open(home + "/appdata");
    KsBrowserWorkPool pool;
    pool.start(2, false);
    shell.setBrowserWorkPool(&pool);

    const QString folder = home + "/Pictures/Holiday 2026";
    const QList<KsColorCode> codes = colorCodes();
    const int kImages = 30;
    for (int i = 0; i < kImages; ++i) {
        const bool portrait = i % 5 == 3;
        const QString path = writeJpeg(folder + QString("/IMG_%1.JPG").arg(5200 + i),
                                       picture(i, portrait ? 320 : 480, portrait ? 480 : 320));
        KsXMP xmp;
        if (i % 3 != 2)
            xmp.setFloat(kXmpNsXmp, "Rating", double(i % 6));
        if (!codes.isEmpty() && i % 4 != 1)
            xmp.setString(kXmpNsXmp, "Label", codes[i % codes.size()].label);
        saveXmpToFile(xmp, path, true);
    }

    int status = 0;
    {
        KsMainWindow window;
        shell.addMainWindow(&window);
        auto* module = new KsBrowserModule;
        window.addModule(module);
        window.selectModule(module);
        module->restoreSettings();
        module->start();
        // The start folder's announcement reaches the tree first.
        settle(4);
        KsBrowserManager* manager = KsBrowserManager::instance();
        manager->setShowIndicators(true);
        manager->setShowFileNames(true);
        manager->setShowFrames(true);
        manager->setCurrentFolder(folder);
        window.resize(1260, 780);
        window.move(10, 10);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 10000))
            return 1;

        KsThumbLayout* view = module->folderView();
        bool sawBusy = false;
        QElapsedTimer clock;
        clock.start();
        while (!allPainted(view, kImages) && clock.elapsed() < 60000) {
            shell.fastTick();
            sawBusy = sawBusy || module->busyIndicator()->isBusy();
            QTest::qWait(20);
        }
        if (!allPainted(view, kImages)) {
            std::fprintf(stderr, "the grid shows %d of %d thumbnails\n", view->itemCount(), kImages);
            return 1;
        }
        shell.fastTick();
        const bool idle = !module->busyIndicator()->isBusy();
        view->selectPaths({view->itemAt(6)->path(), view->itemAt(7)->path()});
        settle(10);

        const QString shot = outDir + "/browser_module_xvfb.png";
        if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
            return 1;

        // A thumbnail dragged out of the grid, offered to the module while
        // the drag runs, then cancelled.
        bool hadSource = false;
        bool accepted = true;
        QTimer::singleShot(400, module, [&] {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(view->itemAt(0)->path())});
            QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            enter.ignore();
            hadSource = enter.source() != nullptr;
            QCoreApplication::sendEvent(module, &enter);
            accepted = enter.isAccepted();
            QDrag::cancel();
        });
        QWidget* canvas = view->canvas();
        const QPoint cell = view->itemRect(0).topLeft() - QPoint(view->xOffset(), view->yOffset()) + QPoint(60, 60);
        sendMouse(canvas, QEvent::MouseMove, cell, Qt::NoButton, Qt::NoButton);
        sendMouse(canvas, QEvent::MouseButtonPress, cell, Qt::LeftButton, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, cell + QPoint(QApplication::startDragDistance() + 8, 0), Qt::NoButton,
                  Qt::LeftButton);
        settle(12);
        sendMouse(canvas, QEvent::MouseButtonRelease, cell, Qt::LeftButton, Qt::NoButton);
        settle(4);

        QTextStream out(stdout);
        out << shot << ' ' << int(sawBusy && idle) << ' ' << int(hadSource) << ' ' << int(accepted) << '\n';
        out.flush();
        status = QImage(shot).isNull() ? 1 : 0;
        shell.removeMainWindow(&window);
    }
    pool.shutdown();
    shell.setBrowserWorkPool(nullptr);
    KsBrowserCache::instance()->close();
    QSettings().clear();
    return status;
}
