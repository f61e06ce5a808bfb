#pragma once

// The ColorChecker of the Canon sample raw, opened through the demosaic
// stage and measured with the chart's corners fixed by hand: 6 x 4 patches
// at a 10-unit pitch, the corners holding the grid's outer edges as
// fractions of the image. Two-value spectra: only the placement matters.

#include "core/KsReadLocker.h"
#include "SampleFolder.h"
#include "core/KsRefPtr.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/metadata/KsMetadata.h"
#include "processing/profiles/KsColorChart.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

struct ColorCheckerShot
{
    QString path = ksSamplePath(QStringLiteral("raw/Canon/EOS_Kiss_X4_colorchart.dng"));
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsMetadata record;
    KsRefPtr<KsRaster> raster;
    KsColorChart chart;
    // Why the shot could not be measured; empty when it was.
    QString skipReason;

    // With loadRecord the file's metadata record is read first (the
    // camera's own profile needs it).
    explicit ColorCheckerShot(bool loadRecord)
    {
        if (!QFile::exists(path)) {
            skipReason = QStringLiteral("sample missing: ") + path;
            return;
        }
        if (loadRecord)
            record.load(path, 0);
        {
            KsWriteLocker lock(image->lock());
            raster = KsRawReader::openRaw(path, -1, image.get(), record, nullptr, lock);
        }
        if (!raster) {
            skipReason = QStringLiteral("the demosaic stage cannot open ") + path;
            return;
        }
        QString text = QStringLiteral("chartname: ColorChecker\nspectrum: 380 390 10\ndata:\n");
        for (int i = 0; i < 24; ++i)
            text += QStringLiteral("[P%1 (%2 %3 8.8 8.8) (0.5 0.5)]\n").arg(i).arg((i % 6) * 10).arg((i / 6) * 10);
        chart.loadText(text);
        const float w = float(raster->levelWidth(0)), h = float(raster->levelHeight(0));
        chart.setCorners(KsPointF(0.381f * w, 0.499f * h), KsPointF(0.754f * w, 0.495f * h),
                         KsPointF(0.754f * w, 0.842f * h), KsPointF(0.378f * w, 0.844f * h));
        KsReadLocker lock(raster->imageLock());
        chart.measure(raster.get(), nullptr, lock);
    }

    ~ColorCheckerShot()
    {
        raster = KsRefPtr<KsRaster>();
        QCoreApplication::sendPostedEvents();
    }
};
