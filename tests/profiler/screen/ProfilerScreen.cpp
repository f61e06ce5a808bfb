// Shows the profiler's dialogs on the display it is given (Xvfb in the
// tests) with synthesized profiles: the noise, sensor and light-source
// inspectors and the profile browser in both of its modes. Each dialog is
// captured with ImageMagick's import while its modal run goes on; one line
// per capture is written.
#include "profiler/ProfilerTestApp.h"

#include "app/KsProcessSetup.h"
#include "formats/metadata/KsMetadata.h"
#include "image/KsImage.h"
#include "profiler/KsIllumInspector.h"
#include "profiler/KsNoiseInspector.h"
#include "profiler/KsProfileBrowser.h"
#include "profiler/KsSensorInspector.h"
#include "raster/KsTileCache.h"
#include "widgets/KsListWidget.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Shows the dialog, lets it paint and captures the screen into the file.
bool capture(QDialog* dialog, const QString& file)
{
    dialog->resize(dialog->size().expandedTo(QSize(760, 520)));
    dialog->move(30, 30);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog, 10000))
        return false;
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
    const bool ok =
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}) == 0;
    if (ok)
        out() << file << '\n';
    out().flush();
    return ok;
}

void installProfiles()
{
    KsCameraProfile profile;
    profile.setInfo(cameraInfo(QStringLiteral("Canon"), QStringLiteral("EOS 5D Mark III"), QStringLiteral("DNG")));
    for (int iso : {100, 200, 1600})
        profile.appendSensorProfile(fullSensorProfile(iso));
    profile.appendIllumProfile(lightSource(2, QString()));
    profile.appendIllumProfile(lightSource(100, QStringLiteral("Studio"), 2));
    profile.save(profile.info().installPath(), false, false);
    KsCameraProfile other;
    other.setInfo(cameraInfo(QStringLiteral("Acme"), QStringLiteral("Snapper 5"), QStringLiteral("NEF")));
    other.appendSensorProfile(fullSensorProfile(100));
    other.save(other.info().installPath(), false, false);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: profiler_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString shot = outDir + QStringLiteral("/profiler_%1_xvfb.png");
    QSettings().clear();
    ksRegisterLowerLibraries(outDir + QStringLiteral("/profiler_screen_profiles"));
    KsTileCache::configure(int64_t(64) << 20, 524288);
    QDir(KsCameraProfile::profileDirectory()).removeRecursively();
    installProfiles();
    bool ok = true;

    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(400));
    {
        KsNoiseInspector inspector;
        KsDialog::setModalAnswer([&](QDialog* d) {
            ok = capture(d, shot.arg(QStringLiteral("noise"))) && ok;
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, &sensor->noiseProfile());
    }
    {
        KsSensorInspector inspector;
        KsDialog::setModalAnswer([&](QDialog* d) {
            ok = capture(d, shot.arg(QStringLiteral("sensor"))) && ok;
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, sensor.get(), KsSensorInspector::Response);
    }
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 2));
    light->dataSet(0)->patches()[3].setExcluded(true);
    light->dataSet(0)->patches()[8].setClipped(true);
    {
        KsIllumInspector inspector;
        KsDialog::setModalAnswer([&](QDialog* d) {
            ok = capture(d, shot.arg(QStringLiteral("light"))) && ok;
            return finish(d, KsDialog::Yes);
        });
        inspector.inspectDataSet(nullptr, light.get(), 0, nullptr);
    }
    {
        KsProfileBrowser browser;
        KsDialog::setModalAnswer([&](QDialog* d) {
            if (auto* b = qobject_cast<KsProfileBrowser*>(d)) {
                b->show();
                ok = QTest::qWaitForWindowExposed(b, 10000) && ok;
                pressRow(b->cameraList(), 1);
                pressRow(b->illumList(), 3);
                ok = capture(d, shot.arg(QStringLiteral("manage"))) && ok;
            }
            return finish(d, KsDialog::Yes);
        });
        browser.manageProfiles(nullptr);
    }
    {
        KsImageRef image(new KsImage);
        KsMetadata& md = image->metadataRecord();
        md.output.formatKey = QStringLiteral("DNG");
        md.tiff.Make.set(QStringLiteral("Canon"), 1);
        md.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
        KsProfileBrowser browser;
        KsDialog::setModalAnswer([&](QDialog* d) {
            if (qobject_cast<KsProfileBrowser*>(d))
                ok = capture(d, shot.arg(QStringLiteral("select"))) && ok;
            return finish(d, KsDialog::Cancel);
        });
        KsCameraProfile chosen;
        browser.selectProfile(nullptr, *image, cameraInfo(QStringLiteral("Canon"), QStringLiteral("EOS 5D Mark III"),
                                                          QStringLiteral("DNG")),
                              chosen);
    }
    KsDialog::setModalAnswer(nullptr);
    return ok ? 0 : 1;
}
