#pragma once

#include "core/KsPhaseTimes.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the render tool was asked:
// sorvane-render IN OUT [--tiff16] [--linear] [--gui-latency].
struct RenderOptions
{
    QString input;
    QString output;
    bool tiff16 = false;
    bool linear = false;
    // Probe the GUI thread's event latency during the render.
    bool guiLatency = false;
    // 0 JPEG, 1 TIFF.
    int format = 0;
};

// The options of the argument list (without the program name); false with
// the reason for a usage error.
bool parseRenderOptions(const QStringList& arguments, RenderOptions& options, QString& error);

// The wall seconds of the steps and what ran, for the report on stdout:
// the stages that are on (stage names) and the timed phases of the run.
struct RenderReport
{
    double open = 0.0;
    double develop = 0.0;
    double write = 0.0;
    double total = 0.0;
    QStringList stages;
    // With --gui-latency: the events probed during the render, and the
    // largest and the 99th-percentile latency in milliseconds.
    bool latencyProbed = false;
    int latencyEvents = 0;
    double latencyMaxMs = 0.0;
    double latencyP99Ms = 0.0;
    std::vector<KsPhaseTimes::Entry> phases;
};

// Opens the input through the image manager and renders it as the program
// does (normal mode) or writes the linear camera-space TIFF. Throws KsEx
// with the reason on failure; boxes the manager shows have been answered
// by then.
void runRender(const RenderOptions& options, RenderReport& report);

// The report lines: open, develop, write, total, peak_rss_mib, stages,
// and with --gui-latency gui_latency_ms (max, p99 and events).
// The stage line names the stages that are on, each with the seconds its
// tiles took (its own processor time, summed over the threads; its sources
// and the analyses it started left out), then any other raster that
// computed tiles, then after "; image-wide:" the wall seconds of each
// whole-image analysis, for example
//   stages	RGGBConverter 1.200 s, ColorCorrection 0.400 s; image-wide: highlight recovery 0.300 s
QString renderReportText(const RenderReport& report, double peakRssMib);
