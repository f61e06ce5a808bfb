// Shows the browser's confirmation and settings dialogs on the display it
// is given (Xvfb in the tests), each captured with ImageMagick's import
// while it runs and then cancelled: the file-list confirmation for a trash
// of a raw file with its companions, the ingest dialog opened from the
// folder tree, the preferences dialog on the "Browser caches" page, and
// the folder view's context menu over two selected images.
// Writes one line per capture: its path and the number of pixels in the
// colour that the capture must show (the chosen image rows' colour of the
// file list; the dialog title colour elsewhere, taken from the style).
#include "app/KsApplication.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserPreferences.h"
#include "browser/KsFileListDlg.h"
#include "browser/KsIngestDialog.h"
#include "browser/KsThumbLayout.h"
#include "numerics/KsXmpToolkit.h"
#include "widgets/KsPreferencesDlg.h"
#include "widgets/KsStyleManager.h"

#include "ScreenSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

using screen::ScreenRun;
using screen::colourCount;
using screen::settle;

QString capture(const QString& shot, const QColor& colour)
{
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
        return QString();
    return QStringLiteral("%1 %2").arg(shot).arg(colourCount(QImage(shot), colour));
}

// Shows the running dialog, captures it and cancels it.
void answerWithCapture(QTextStream& out, const QString& shot, const QColor& colour)
{
    KsDialog::setModalAnswer([&out, shot, colour](QDialog* shown) {
        shown->show();
        settle(15);
        out << capture(shot, colour) << '\n';
        shown->hide();
        return int(KsDialog::Cancel);
    });
}

// The folder view with its listing and context item in reach.
class MenuView : public KsThumbLayout
{
public:
    MenuView() : KsThumbLayout(GridForm) {}
    using KsThumbLayout::filePathsReady;
    using KsThumbLayout::setContextItemIndex;
};

// The view's context menu for two selected images, captured while it is
// open and then closed.
void captureContextMenu(QTextStream& out, const QString& shot, const QString& folder, const QColor& colour)
{
    // The enabling asks the image manager's settings clipboard.
    initXmpToolkit();
    MenuView view;
    view.resize(600, 400);
    view.show();
    const QStringList images = {folder + "/IMG_4711.JPG", folder + "/IMG_4712.JPG"};
    view.setFolderPath(folder);
    view.filePathsReady(folder, images, {});
    view.selectPaths(images);
    view.setContextItemIndex(0);
    settle(10);
    view.prepareContextMenu(view.currentActionItems());
    QMenu* menu = view.contextMenu();
    QTimer::singleShot(500, [&]() {
        out << capture(shot, colour) << '\n';
        menu->close();
    });
    menu->exec(view.mapToGlobal(QPoint(40, 40)));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const ScreenRun run("browser_dialogs_screen", argc, argv);
    if (!run.ok)
        return 2;
    const QString& outDir = run.outDir;
    const QString& folder = run.folder;
    QTextStream out(stdout);

    const QColor chosen =
        KsStyleManager::instance()->textColor().green() >= 128 ? QColor(180, 180, 80) : QColor(180, 0, 0);
    const QStringList files = {folder + "/IMG_4711.CR2",           folder + "/IMG_4711.JPG",
                               folder + "/IMG_4711.THM",           folder + "/IMG_4711.xmp",
                               folder + "/_Sorvane/IMG_4711.CR2.preview",
                               folder + "/_Sorvane/IMG_4711.CR2.shadow_xmp"};
    answerWithCapture(out, outDir + "/file_list_dialog_xvfb.png", chosen);
    KsFileListDlg::instance("trash")->exec(
        nullptr, QStringLiteral("Move these files to the trash?"), files);

    // The text colour of the style, which every label of a dialog shows.
    const QColor text = KsStyleManager::instance()->textColor();
    answerWithCapture(out, outDir + "/ingest_dialog_xvfb.png", text);
    {
        KsIngestDialog ingest;
        ingest.run(nullptr, folder, {});
    }

    answerWithCapture(out, outDir + "/browser_caches_page_xvfb.png", text);
    {
        KsPreferencesDlg preferences;
        preferences.addPage(new KsBrowserPreferences::CachePage, QStringLiteral("Browser caches"),
                            QStringLiteral("browser/prefs_browser_caches.htm"));
        preferences.run(nullptr);
    }
    KsDialog::setModalAnswer({});

    captureContextMenu(out, outDir + "/folder_view_menu_xvfb.png", folder, text);
    out.flush();
    KsBrowserCache::instance()->close();
    QSettings().clear();
    return 0;
}
