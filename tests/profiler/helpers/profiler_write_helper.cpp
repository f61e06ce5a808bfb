// Writes one of the files that the profiler keeps for the user, again and
// again, until it is killed:
//   chart FOLDER    installs a chart definition from disk through the
//                   profiler dialog, the two versions of KillVersions.h in
//                   turn, over the one installed before;
//   profile FOLDER  builds a sensor profile on a synthetic chart shot with
//                   the program's ColorChecker and saves it with Save/Exit,
//                   then reopens the dialog, which loads the saved profile,
//                   and saves it again with Save/Exit.
// A third argument "once" writes a single time and ends. Prints "ready"
// once the first version is in place; any box the writer does not expect
// ends it with a message on the error output.

#include "KillVersions.h"

#include "profiler/ProfilerTestApp.h"
#include "profiler/ShippedCharts.h"
#include "profiler/SyntheticChartShot.h"

#include "core/KsReadLocker.h"
#include "image/document/KsImage.h"
#include "numerics/KsXmpToolkit.h"
#include "profiler/KsProfilerDialog.h"
#include "raster/KsLayer.h"

#include <QDirIterator>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void failWith(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    std::_Exit(1);
}

void ready()
{
    std::puts("ready");
    std::fflush(stdout);
}

int installCharts(const QString& folder, bool once)
{
    KsProfilerDialog::setChartDirectory(killtest::chartFolder(folder));
    KsProfilerDialog dialog;
    int generation = 0;
    KsDialog::setModalAnswer([&](QDialog* d) {
        if (auto* chooser = qobject_cast<QFileDialog*>(d))
            return choosePaths(chooser, {killtest::chartSource(folder, generation)});
        const QString text = boxText(d);
        if (text.startsWith(QLatin1String("<p>Choose 'Internet'")))
            return finish(d, KsDialog::No);
        if (text.contains(QLatin1String("has already been installed")))
            return finish(d, KsDialog::Yes);
        failWith(QStringLiteral("unexpected box: ") + text);
    });
    for (int i = 0;; ++i) {
        generation = once ? 1 : i % 2;
        dialog.addChart();
        if (dialog.chartCount() != 1)
            failWith(QStringLiteral("%1 charts after an installation").arg(dialog.chartCount()));
        if (i == 0) {
            ready();
            if (once)
                return 0;
        }
    }
}

bool profileSaved(const QString& folder)
{
    QDirIterator files(killtest::profileFolder(folder), {QStringLiteral("*.prof")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext();
}

int saveProfiles(const QString& folder, bool once)
{
    KsCameraProfile::setProfileDirectory(killtest::profileFolder(folder));
    KsProfilerDialog::setChartDirectory(programChartDirectory());
    const QString shot = killtest::shotFile(folder);
    SyntheticChartShot chartShot;
    chartShot.storeCorners();
    if (!QFileInfo::exists(shot) && !chartShot.fixture().write(shot))
        failWith(QStringLiteral("cannot write ") + shot);
    KsImageRef image(new KsImage);
    image->openFile(shot, -1, nullptr, nullptr);
    KsRaster* base = nullptr;
    {
        KsReadLocker locker(image->lock());
        base = image->activeLayer()->baseRaster();
    }
    KsDialog::setModalAnswer([](QDialog* d) {
        const QString text = boxText(d);
        if (text.contains(QLatin1String("A builtin Daylight profile was located and added.")))
            return finish(d, KsDialog::Yes);
        failWith(QStringLiteral("unexpected box: ") + text);
    });
    KsProfilerDialog dialog;
    for (int i = 0;; ++i) {
        dialog.profileSensor(nullptr, image.get(), base, nullptr);
        if (i == 0 && !profileSaved(folder)) {
            dialog.buildButtonClicked();
            if (!dialog.isBuilt())
                failWith(QStringLiteral("the build failed"));
        }
        dialog.yesButtonClicked();
        if (dialog.isVisible())
            failWith(QStringLiteral("Save/Exit did not save"));
        if (i == 0) {
            ready();
            if (once)
                return 0;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    profilerTestApp();
    initXmpToolkit();
    const QString writer = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const bool once = argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("once");
    if (writer == QLatin1String("chart"))
        return installCharts(folder, once);
    if (writer == QLatin1String("profile"))
        return saveProfiles(folder, once);
    return 2;
}
