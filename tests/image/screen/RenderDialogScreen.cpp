// Shows the render dialog's form on the display it is given (Xvfb in the
// tests), once in its JPEG and once in its TIFF state, and captures the
// screen each time with ImageMagick's import. Writes the screen position of
// the quality and bit-depth rows so the test can look at them.
#include "image/dialogs/KsImageSaveDlg.h"
#include "widgets/KsComboBox.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

class ScreenForm : public KsImageSaveDlg
{
public:
    using KsImageSaveDlg::m_bitDepth;
    using KsImageSaveDlg::m_fileName;
    using KsImageSaveDlg::m_folder;
    using KsImageSaveDlg::m_format;
    using KsImageSaveDlg::m_metadata;
    using KsImageSaveDlg::m_quality;
    using KsImageSaveDlg::m_subfolder;
    using KsImageSaveDlg::setRunContext;
};

QString rectText(QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QStringLiteral("%1 %2 %3 %4").arg(origin.x()).arg(origin.y()).arg(widget->width()).arg(widget->height());
}

bool capture(ScreenForm& form, int format, const QString& path, QTextStream& out)
{
    form.m_format->setCurrentIndex(format);
    form.resize(form.sizeHint());
    form.move(20, 20);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 10000))
        return false;
    // Let the form paint and the X server take the pixels.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
    QWidget* shown = format == 1 ? static_cast<QWidget*>(form.m_quality) : form.m_bitDepth;
    out << path << ' ' << rectText(shown) << '\n';
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_dialog_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QSettings().clear();
    ScreenForm form;
    KsOutputSettings settings;
    settings.path = QDir(outDir).filePath(QStringLiteral("IMG_0042.CR2"));
    settings.width = 6000;
    settings.height = 4000;
    form.setRunContext(QStringLiteral("image_save_dlg"), 0, settings);
    form.m_folder->clear();
    form.m_folder->addItem(QStringLiteral("Save to original folder"));
    form.m_folder->addItem(QString());
    form.m_folder->addItem(outDir + QLatin1Char('/'));
    form.m_folder->setCurrentIndex(0);
    form.m_subfolder->setEditText(QStringLiteral("out"));
    form.m_fileName->setEditText(QStringLiteral("{FileName}_v{Uniq1}"));
    form.fillQualityCombo(95);
    form.fillSizeCombo(settings);
    form.showResolution(KsOutputSettings());
    form.fillProfileCombo(KsColorProfileRef());
    form.m_metadata->setCurrentIndex(3);

    QTextStream out(stdout);
    const bool ok = capture(form, 1, outDir + QStringLiteral("/render_dialog_jpeg_xvfb.png"), out)
                    && capture(form, 5, outDir + QStringLiteral("/render_dialog_tiff_xvfb.png"), out);
    out.flush();
    return ok ? 0 : 1;
}
