#pragma once

// Shared by the profiler's tests: the offscreen GUI application with the
// lower libraries registered, a settings store and a profile folder of
// each test's own, synthesized profiles built by the profile classes, and
// helpers that answer the dialogs in place of a person.

#include "widgets/WidgetTestApp.h"

#include "profiler/GridChart.h"

#include "app/KsAppInstaller.h"
#include "app/KsProcessSetup.h"
#include "numerics/KsLUT.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsColorSample.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsSensorProfile.h"
#include "raster/KsTileCache.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

inline QApplication* profilerTestApp()
{
    static int argc = 1;
    static char name[] = "test_profiler";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        useTestHome();
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        static QTemporaryDir profiles;
        ksRegisterLowerLibraries(profiles.path());
        ksInstallApplication();
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(64) << 20, 524288);
        return a;
    }();
    return app;
}

// A message box's text, or empty for another dialog.
inline QString boxText(QDialog* dialog)
{
    if (auto* box = qobject_cast<KsMessageBox*>(dialog))
        return box->message();
    return QString();
}

// Answers a file or folder chooser with the given paths of one folder; a
// folder chooser takes the first, none cancels it.
inline int choosePaths(QFileDialog* chooser, const QStringList& paths)
{
    if (paths.isEmpty()) {
        chooser->reject();
        return chooser->result();
    }
    QStringList quoted;
    for (const QString& f : paths)
        quoted << QLatin1Char('"') + QFileInfo(f).fileName() + QLatin1Char('"');
    chooser->setDirectory(QFileInfo(paths.first()).absolutePath());
    if (chooser->fileMode() == QFileDialog::Directory)
        chooser->selectFile(paths.first());
    else
        chooser->selectFile(quoted.join(QLatin1Char(' ')));
    static_cast<QDialog*>(chooser)->accept();
    return chooser->result();
}

// Ends a dialog with the result as its button would.
inline int finish(QDialog* dialog, int result)
{
    dialog->done(result);
    return result;
}

// Presses a row of a shown list with the mouse.
inline void pressRow(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    ASSERT_TRUE(item) << "no row " << row;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

inline QStringList rowsOf(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

inline QByteArray contentHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A patch on a 6 x 4 chart grid at (column, row), its unit rectangle and
// its image-space polygon (the chart's extent given by imageSize).
inline KsColorSample chartPatch(int column, int row, const QSizeF& imageSize, const KsPixelLab& lab,
                                const KsPixel& measured)
{
    KsColorSample patch;
    patch.setName(QStringLiteral("P%1%2").arg(column).arg(row));
    patch.setRect(KsRectF(column / 6.0f, row / 4.0f, (column + 1) / 6.0f, (row + 1) / 4.0f));
    const float w = float(imageSize.width()) / 6.0f;
    const float h = float(imageSize.height()) / 4.0f;
    patch.setPolygon(KsPolygon(KsRectF(column * w, row * h, (column + 1) * w, (row + 1) * h)));
    patch.setReferenceLab(lab);
    patch.setMeasured(measured);
    return patch;
}

// A data set of 24 grey-to-colour patches over a chart of the image size.
inline KsProfileDataSet* chartDataSet(const QString& name, float exposure, const QSizeF& imageSize)
{
    auto* set = new KsProfileDataSet;
    set->setSourceName(name);
    set->setChartName(QStringLiteral("Test chart"));
    QVector<KsColorSample> patches;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 6; ++column) {
            const float l = 10.0f + 15.0f * row + 2.0f * column;
            const KsPixelLab lab(l, 8.0f * (column - 3), 6.0f * (row - 2));
            KsPixel measured = lab.toPixel();
            measured.r *= 0.9f;
            patches << chartPatch(column, row, imageSize, lab, measured);
        }
    set->setPatches(patches);
    set->setExposure(exposure);
    return set;
}

// A custom or standard light source with the given data sets.
inline KsIllumProfile* lightSource(int type, const QString& name, int dataSets = 0)
{
    auto* light = new KsIllumProfile;
    KsIllumProfile::Info info(type);
    if (type == 100)
        info.setName(name);
    const float multipliers[3] = {1.5f, 1.0f, 1.25f};
    info.setMultipliers(multipliers);
    light->setInfo(info);
    // Adding a data set resets its fits; the exposure is the fit's.
    for (int i = 0; i < dataSets; ++i) {
        light->addDataSet(chartDataSet(QStringLiteral("shot%1.dng").arg(i + 1), 1.0f, QSizeF(600, 400)));
        light->dataSet(i)->setExposure(i == 0 ? 1.0f : 0.5f);
    }
    return light;
}

// A sensor profile at the ISO with fitted curves, clip levels, noise
// samples and model, and two data sets.
inline KsSensorProfile* fullSensorProfile(int iso, int megapixels = 24)
{
    auto* sensor = new KsSensorProfile;
    sensor->setIso(iso);
    sensor->setMegapixels(megapixels);
    for (int c = 0; c < 3; ++c) {
        KsLUT curve;
        curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
        for (int i = 0; i < curve.size(); ++i)
            curve.setY(i, 256.0f * curve.x(i) * curve.x(i) * (1.0f + 0.1f * c));
        sensor->setResponseCurve(c, curve);
    }
    sensor->setCurvesValid(true);
    sensor->setClipLevels(240.0f, 250.0f, 230.0f);
    KsNoiseProfile& noise = sensor->noiseProfile();
    for (int c = 0; c < 3; ++c) {
        for (float level : {0.01f, 0.1f, 1.0f, 10.0f, 100.0f}) {
            KsNoiseProfileSample s;
            s.level = level;
            s.noise = 0.05f * std::sqrt(level) + 0.01f;
            noise.samples(c).append(s);
        }
    }
    noise.fit(false);
    sensor->addDataSet(chartDataSet(QStringLiteral("iso%1a.dng").arg(iso), 1.0f, QSizeF(600, 400)));
    sensor->addDataSet(chartDataSet(QStringLiteral("iso%1b.dng").arg(iso), 1.0f, QSizeF(600, 400)));
    sensor->dataSet(1)->setExposure(0.25f);
    return sensor;
}

inline KsCameraProfile::Info cameraInfo(const QString& make, const QString& model, const QString& format,
                                        const QString& variant = QString())
{
    KsCameraProfile::Info info;
    info.make = make;
    info.model = model;
    info.format = format;
    info.name = variant;
    return info;
}

// Each test's own settings store and profile folder.
class ProfilerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        profilerTestApp();
        ASSERT_TRUE(m_dir.isValid());
        QSettings().clear();
        KsCameraProfile::setProfileDirectory(profileDir());
    }
    void TearDown() override
    {
        KsDialog::setModalAnswer(nullptr);
        QSettings().clear();
        QCoreApplication::sendPostedEvents();
    }

    QString profileDir() const { return m_dir.filePath(QStringLiteral("profiles")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};
