// The widget kit's dialogs in the dark theme, for developers to look at: a
// confirmation box, the progress dialog and the preferences dialog with two
// sample pages, grabbed side by side into one picture.
//
// Usage: ks_dialog_gallery screenshot.png

#include "widgets/KsMessageBox.h"
#include "widgets/KsPreferencesDlg.h"
#include "widgets/KsPreferencesPage.h"
#include "widgets/KsSpinBox.h"
#include "widgets/KsStatusDlg.h"
#include "widgets/KsStyleManager.h"

#include "core/KsDisplayScaling.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>

#include <cstdio>

namespace {

// Collects the pictures in the order the dialogs are run, which is also their order from left to
// right in the sheet. It is global because grabAndAnswer receives only the dialog and has no other
// way to hand its picture back to main.
QList<QPixmap> g_shots;

// Shows the ready dialog, grabs it and answers with its Yes button.
int grabAndAnswer(QDialog* dialog)
{
    dialog->show();
    // Several passes, because handling the show and layout events can post further ones; a grab
    // taken too early could miss the final layout.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    g_shots << dialog->grab();
    dialog->hide();
    return KsDialog::Yes;
}

KsPreferencesPage* samplePage(const QString& heading, const QStringList& boxes)
{
    auto* page = new KsPreferencesPage;
    page->boxLayout()->setSpacing(ksScaled(8));
    auto* label = new QLabel(heading);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    page->addWidget(label);
    for (const QString& text : boxes) {
        auto* box = new QCheckBox(text);
        // A fixed rule mixes checked and unchecked boxes without an extra parameter: "Previews in
        // subfolders" has 22 characters and is checked, "Show hidden files" has 17 and is not.
        box->setChecked(text.size() % 2 == 0);
        page->addWidget(box);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Threads")));
    row->addWidget(new KsSpinBox);
    row->addStretch();
    page->addLayout(row);
    page->addStretch();
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvane"));
    // Tested after QApplication is built, since its constructor takes argc by reference and
    // removes the Qt options it knows, so only the program's own arguments are counted here.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ks_dialog_gallery screenshot.png\n");
        return 2;
    }
    KsStyleManager::instance()->applyToApplication();
    // Must be set before confirm() and run() below: through it grabAndAnswer gets their dialogs
    // and adds the pictures to g_shots.
    KsDialog::setModalAnswer(&grabAndAnswer);

    KsMessageBox::confirm(nullptr, QStringLiteral("Delete the 3 selected images? This cannot be undone."),
                          QStringLiteral("Delete"), QStringLiteral("Keep"));

    KsStatusDlg status;
    status.begin(0, 100, true);
    status.showProgress(62, QStringLiteral("Rendering IMG_2041.CR2"));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // The progress dialog is grabbed here directly instead of through grabAndAnswer, and before
    // end(), while it still shows 62 of 100.
    g_shots << status.grab();
    status.end();

    KsPreferencesDlg preferences;
    preferences.addPage(samplePage(QStringLiteral("Browser"), {QStringLiteral("Show hidden files"),
                                                              QStringLiteral("Open the last folder at start"),
                                                              QStringLiteral("Previews in subfolders")}),
                        QStringLiteral("Browser"), QStringLiteral("browser/prefs.htm"));
    preferences.addPage(samplePage(QStringLiteral("Editor"), {QStringLiteral("Zoom with the mouse wheel")}),
                        QStringLiteral("Editor"));
    // The size has to be set before run(), because the picture is taken during that call.
    preferences.resize(ksScaledSize(QSize(620, 360)));
    preferences.run(nullptr);

    int width = 0;
    int height = 0;
    for (const QPixmap& shot : g_shots) {
        // Each picture brings its own 20 pixel gap. Widths of 300, 400 and 620 add up to 1380, the
        // sheet becomes 1400 wide, and the pictures start at x = 20, 340 and 760, which leaves 20
        // pixels at the right edge.
        width += shot.width() + 20;
        height = std::max(height, shot.height());
    }
    QImage sheet(width + 20, height + 40, QImage::Format_RGB32);
    sheet.fill(QColor(70, 70, 70));
    QPainter painter(&sheet);
    int x = 20;
    for (const QPixmap& shot : g_shots) {
        painter.drawPixmap(x, 20, shot);
        x += shot.width() + 20;
    }
    // Painting has to end before the writer reads the sheet.
    painter.end();
    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "png");
    if (!writer.write(sheet)) {
        std::fprintf(stderr, "cannot save: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
