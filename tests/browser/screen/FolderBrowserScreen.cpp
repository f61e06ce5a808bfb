// Shows the folder browser on the display it is given (Xvfb in the tests)
// on each of its pages and with the folder tree's context menu open, over a home made in its temporary folder: a
// Pictures folder with images, a Documents folder without, a volume
// mounted under the home and two favourites. Captures the screen on each
// page with ImageMagick's import, and writes per capture the number of
// pixels tinted as a folder with images (hue 120) and as one without (hue
// 200).
#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFolderBrowser.h"
#include "browser/KsFolderTree.h"
#include "browser/KsVolumeWatcher.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"

#include "ScreenSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

using screen::settle;

// Pixels whose hue is within 4 degrees of the given one, at the tint's
// saturation.
int tintedPixels(const QImage& image, int hue)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (std::abs(c.hsvHue() - hue) <= 4 && std::abs(c.hsvSaturation() - 100) <= 12)
                ++count;
        }
    }
    return count;
}

bool capture(KsFolderBrowser& browser, KsPushButton* page, const QString& path, QTextStream& out)
{
    page->click();
    settle(12);
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) != 0)
        return false;
    const QImage shot(path);
    out << path << ' ' << tintedPixels(shot, 120) << ' ' << tintedPixels(shot, 200) << '\n';
    return !shot.isNull() && browser.isVisible();
}

// The folder tree's context menu over a folder beside the selected one.
bool captureMenu(KsFolderBrowser& browser, const QString& folder, const QString& path, QTextStream& out)
{
    browser.foldersButton()->click();
    settle(12);
    KsFolderTree* tree = browser.folderTree();
    QRect rect;
    for (QTreeWidgetItem* item : tree->itemsForPath(folder))
        if (!tree->visualItemRect(item).isEmpty())
            rect = tree->visualItemRect(item);
    if (rect.isEmpty())
        return false;
    tree->showContextMenu(rect.center());
    settle(12);
    const bool shown = tree->contextMenu()->isVisible();
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) != 0)
        return false;
    tree->contextMenu()->hide();
    const QImage shot(path);
    out << path << ' ' << tintedPixels(shot, 120) << ' ' << tintedPixels(shot, 200) << '\n';
    return shown && !shot.isNull();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    screen::StopFolderListings stopListings;
    if (argc < 2) {
        std::fprintf(stderr, "usage: folder_browser_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir temp;
    const QString home = QDir(temp.path()).canonicalPath();
    qputenv("HOME", home.toLocal8Bit());
    for (const char* folder : {"Desktop", "Documents", "Pictures/Holiday 2026", "Pictures/Scans", "volume/DCIM"})
        QDir().mkpath(home + "/" + folder);
    for (const char* file : {"Pictures/a.jpg", "Pictures/Holiday 2026/b.cr2", "Documents/notes.txt", "volume/DCIM/c.jpg"})
        QFile(home + "/" + file).open(QIODevice::WriteOnly);
    const QString volume = home + "/volume";
    KsVolumeWatcher::setMountTableForTests(
        [volume] { return QStringList{"/dev/sda1 / ext4 rw 0 0", "/dev/sdb1 " + volume + " vfat rw 0 0"}; });
    KsFolderTree::setVolumeLabelsForTests([volume](const QString& path) {
        return path == volume ? QStringLiteral("EOS_DIGITAL") : QString();
    });
    QSettings().clear();
    KsBrowserFavoritesMgr::instance()->addFolder(home + "/Pictures");
    KsBrowserFavoritesMgr::instance()->addFolder(volume + "/DCIM");
    KsBrowserHistoryMgr::instance()->recordFolder(home + "/Documents");
    KsBrowserHistoryMgr::instance()->recordFolder(home + "/Pictures/Scans");

    KsFolderBrowser browser(Qt::Vertical);
    browser.resize(360, 560);
    browser.move(20, 20);
    browser.show();
    if (!QTest::qWaitForWindowExposed(&browser, 10000))
        return 1;
    KsBrowserManager::instance()->setCurrentFolder(home + "/Pictures/Holiday 2026");
    settle(20);
    // Open the volume too, so its tinted folder shows.
    for (QTreeWidgetItem* item : browser.folderTree()->itemsForPath(volume))
        item->setExpanded(true);
    settle(10);

    QTextStream out(stdout);
    const bool ok = capture(browser, browser.foldersButton(), outDir + "/folder_browser_folders_xvfb.png", out)
                    && capture(browser, browser.favoritesButton(), outDir + "/folder_browser_favorites_xvfb.png", out)
                    && capture(browser, browser.recentButton(), outDir + "/folder_browser_recent_xvfb.png", out)
                    && captureMenu(browser, home + "/Pictures/Scans", outDir + "/folder_tree_menu_xvfb.png", out);
    out.flush();
    QSettings().clear();
    return ok ? 0 : 1;
}
