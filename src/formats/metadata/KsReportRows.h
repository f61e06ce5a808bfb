#pragma once

#include "io/KsDate.h"
#include "io/KsLangAlt.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Rows of the file-information report. Titles, labels and values are
// HTML-escaped here: they come from image files and reach a rich-text view.
QString ksReportHeadingRow(const QString& title);
QString ksReportRow(const QString& label, const QString& value);
QString ksReportRow(const QString& label, int value);
QString ksReportRow(const QString& label, float value);
QString ksReportRow(const QString& label, const QDateTime& value);
QString ksReportRow(const QString& label, const KsDate& value);
QString ksReportRow(const QString& label, const QStringList& values);
QString ksReportRow(const QString& label, const QList<int>& values);
QString ksReportRow(const QString& label, const QList<unsigned int>& values);
QString ksReportRow(const QString& label, const QList<float>& values);
QString ksReportRow(const QString& label, const QList<QDateTime>& values);
QString ksReportRow(const QString& label, const QList<KsDate>& values);
QString ksReportRow(const QString& label, const KsLangAlt& value);

// "18-55 mm f/3.5-5.6" from the focal range and the F-numbers at its ends.
QString ksLensInfoText(float minFocal, float maxFocal, float wideFNumber, float teleFNumber);
// "Off", "On", "Overlay", "HDR"; empty for any other mode.
QString ksMultiExposureModeName(int mode);
