// sorvane-render IN OUT [--tiff16] [--linear] [--gui-latency]: develops a
// file as the program's quick render does, or writes its linear camera
// RGB, and prints the wall seconds of each step, the peak memory and the
// stages that ran; with --gui-latency also how long the GUI thread kept
// events waiting during the render.
// Exit 0 on success, 1 on a failure (its message on stderr), 2 on a usage
// error. It runs offscreen with a settings store of its own in a fresh
// temporary folder; every box is printed to stderr and answered at once.

#include "RenderRun.h"

#include "app/KsProcessSetup.h"
#include "core/KsEx.h"
#include "editor/KsEditorFolders.h"
#include "editor/KsProcessStart.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <cstdio>

#include <sys/resource.h>

namespace {

void printError(const QString& text)
{
    std::fprintf(stderr, "sorvane-render: %s\n", text.toLocal8Bit().constData());
}

int usage(const QString& reason)
{
    printError(reason);
    std::fprintf(stderr, "usage: sorvane-render IN OUT [--tiff16] [--linear] [--gui-latency]\n");
    return 2;
}

// Boxes go to stderr as plain text and are answered with their first
// button; any other dialog is cancelled.
int answerBox(QDialog* dialog)
{
    if (auto* box = qobject_cast<KsMessageBox*>(dialog)) {
        printError(QTextDocumentFragment::fromHtml(box->message()).toPlainText());
        return KsDialog::Yes;
    }
    printError(QStringLiteral("dialog '%1' cancelled").arg(dialog->windowTitle()));
    return KsDialog::Cancel;
}

double peakRssMib()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The settings store and data folders in the temporary folder, so that
// the program's defaults hold; set before Qt reads them.
void useFreshStore(const QString& folder)
{
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (folder + QStringLiteral("/cache")).toLocal8Bit());
    const QString runtime = folder + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
}

// The store is small and removed at exit, so nothing in it needs the
// disk: a memory-backed folder, where the system has one, spares the file
// system's syncs and the removal's journal writes.
QString storeParent()
{
    const QFileInfo shared(QStringLiteral("/dev/shm"));
    if (shared.isDir() && shared.isWritable())
        return shared.filePath();
    return QDir::tempPath();
}

int run(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    RenderOptions options;
    QString error;
    if (!parseRenderOptions(arguments, options, error))
        return usage(error);

    QTemporaryDir store(storeParent() + QStringLiteral("/sorvane-render-XXXXXX"));
    if (!store.isValid()) {
        printError(QStringLiteral("Unable to create a temporary folder: %1").arg(store.errorString()));
        return 1;
    }
    useFreshStore(store.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: Qt 5.15's offscreen platform leaves
    // its screens behind when the application object is deleted.
    static QApplication* const qt = new QApplication(argc, argv);
    Q_UNUSED(qt);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    KsDialog::setModalAnswer(&answerBox);

    int code = 0;
    try {
        ksStartProcess();
        ksRegisterLowerLibraries(profilesDirectory());
        RenderReport report;
        runRender(options, report);
        std::fputs(renderReportText(report, peakRssMib()).toUtf8().constData(), stdout);
    } catch (const KsEx& ex) {
        printError(ex.message());
        code = 1;
    } catch (const std::exception& ex) {
        printError(QString::fromLocal8Bit(ex.what()));
        code = 1;
    }
    ksTeardownProcess();
    KsDialog::setModalAnswer(nullptr);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    return run(argc, argv);
}
