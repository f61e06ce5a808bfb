#pragma once

#include <QString>
#include <QStringList>

// What the render tool was asked: sorvane-render IN OUT [--tiff16] [--linear].
struct RenderOptions
{
    QString input;
    QString output;
    bool tiff16 = false;
    bool linear = false;
    // 0 JPEG, 1 TIFF.
    int format = 0;
};

// The options of the argument list (without the program name); false with
// the reason for a usage error.
bool parseRenderOptions(const QStringList& arguments, RenderOptions& options, QString& error);

// The wall seconds of the steps and what ran, for the report on stdout.
struct RenderReport
{
    double open = 0.0;
    double develop = 0.0;
    double write = 0.0;
    double total = 0.0;
    QStringList stages;
};

// Opens the input through the image manager and renders it as the program
// does (normal mode) or writes the linear camera-space TIFF. Throws KsEx
// with the reason on failure; boxes the manager shows have been answered
// by then.
void runRender(const RenderOptions& options, RenderReport& report);

// The report lines: open, develop, write, total, peak_rss_mib, stages.
QString renderReportText(const RenderReport& report, double peakRssMib);
