// Shows the template editor and then the rename dialog with its preview
// list over it on the display it is given (Xvfb in the tests), both filled
// as a person would, for six files of a temporary folder. Each is captured
// with ImageMagick's import while it runs, then cancelled. Writes one line
// per capture: its path, the number of pixels inside the captured window
// that differ from the empty screen, and what the window showed (the
// editor's example, or the number of preview lines and the first one).
#include "app/KsApplication.h"
#include "browser/KsRenameDialog.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTemplateEditor.h"

#include "ScreenSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

using screen::ScreenRun;
using screen::settle;

// Pixels of the window's area in the capture unlike the screen's corner.
int coveredPixels(const QImage& shot, const QRect& window)
{
    const QRgb empty = shot.pixel(0, 0);
    int count = 0;
    const QRect area = window & shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.pixel(x, y) != empty)
                ++count;
        }
    }
    return count;
}

QString capture(const QString& shot, QWidget* window, const QString& shown)
{
    settle(15);
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
        return QString();
    return QStringLiteral("%1 %2 %3").arg(shot).arg(coveredPixels(QImage(shot), window->frameGeometry()), 0).arg(shown);
}

bool showAt(QWidget* window, const QPoint& place)
{
    window->show();
    window->move(place);
    window->raise();
    return QTest::qWaitForWindowExposed(window, 10000);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const ScreenRun run("rename_dialog_screen", argc, argv, false);
    if (!run.ok)
        return 2;
    const QString& outDir = run.outDir;
    const QString& folder = run.folder;
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.CR2").arg(4100 + i);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("raw");
        files.append(path);
    }
    QTextStream out(stdout);

    KsTemplateEditor editor(0);
    editor.setSamplePath(files.first());
    editor.setSourceRoot(QString());
    editor.setSequenceStart(12);
    editor.setProject(QStringLiteral("Coast"));
    KsDialog::setModalAnswer([&](QDialog* shown) {
        if (!showAt(shown, QPoint(40, 40)))
            return int(KsDialog::Cancel);
        editor.monthCombo()->setCurrentIndex(1);
        editor.sequenceCombo()->setCurrentIndex(3);
        QTest::mouseClick(editor.tokenButton(QStringLiteral("'_'")), Qt::LeftButton);
        QTest::mouseClick(editor.tokenButton(QStringLiteral("Sequence num")), Qt::LeftButton);
        out << capture(outDir + "/template_editor_xvfb.png", shown, editor.exampleLabel()->text().trimmed()) << '\n';
        shown->hide();
        return int(KsDialog::Cancel);
    });
    editor.editTemplate(nullptr, QStringLiteral("{Project}_{FileName}"));

    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    KsDialog::setModalAnswer([&](QDialog* shown) {
        if (auto* box = qobject_cast<KsListBox*>(shown)) {
            if (!showAt(box, QPoint(120, 220)))
                return int(KsDialog::Cancel);
            const QString first = box->list()->count() > 0 ? box->list()->item(0)->text() : QString();
            out << capture(outDir + "/rename_preview_xvfb.png", box,
                           QStringLiteral("%1 %2").arg(box->list()->count()).arg(first))
                << '\n';
            box->hide();
            return int(KsDialog::Yes);
        }
        if (!showAt(shown, QPoint(40, 40)))
            return int(KsDialog::Cancel);
        QLineEdit* edit = dialog.templateEdit();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("{Project}_{Seq3}"));
        dialog.projectField()->setText(QStringLiteral("Coast"));
        dialog.sequenceStartField()->setText(QStringLiteral("7"));
        dialog.previewButton()->click();
        shown->hide();
        return int(KsDialog::Cancel);
    });
    dialog.run(nullptr, files);
    KsDialog::setModalAnswer({});
    out.flush();
    QSettings().clear();
    return 0;
}
