/*
 * Checks the command line, performs one timed run and formats its figures. runRender loads the
 * image, then either hands it to writeLinearTiff or edits the image's own output settings and
 * renders through the image manager, with StepClock splitting the render time by its progress
 * callbacks. KsPhaseTimes is shared state: it is cleared and switched on before loading and read
 * at the end. renderReportText works from the filled report, where stageLine matches enabled
 * stages to timed phases by class name.
 */
#include "RenderRun.h"

#include "GuiLatencyProbe.h"
#include "LinearRender.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "params/KsParamSet.h"
#include "color/KsColorProfile.h"
#include "raster/KsLayer.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// Only the last suffix counts, in upper or lower case: a.jpg.TIF is a TIFF. The -1 for anything
// else becomes a usage error in parseRenderOptions.
int outputFormatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe"))
        return 0;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return 1;
    return -1;
}

double secondsOf(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The names of the stage table's rows that are on in the image's stack.
QStringList stagesOn(const KsImageRef& image)
{
    QStringList names;
    KsReadLocker locker(image->lock());
    KsLayer* layer = image->baseLayer();
    if (!layer)
        return names;
    for (const KsStageInfo& row : KsImage::stageTable()) {
        KsRaster* raster = layer->findRaster(row.className);
        KsParamSet* set = raster ? raster->paramSet(row.instance) : nullptr;
        // A source row is on when its raster is active; any other row also needs an enabled
        // parameter set for its instance.
        if (raster && raster->isActive() && (row.source ? true : set && set->isEnabled()))
            names << row.stageName;
    }
    return names;
}

// The output settings of a quick render to the path: full size, the
// built-in sRGB profile embedded, all metadata and the editor settings.
void setOutput(const KsImageRef& image, const RenderOptions& options)
{
    // A reference, so the edits below change the image's own record; renderImage is later handed
    // just the image and the clock, no settings.
    KsOutputSettings& output = image->metadataRecord().output;
    const QFileInfo info(options.output);
    output.outputPath = info.absoluteFilePath();
    output.outputName = info.fileName();
    output.outputSuffix = QLatin1Char('.') + info.suffix();
    output.outputTemplate.clear();
    output.sizeFraction = 1.0f;
    output.profile = KsColorProfile::sRGB();
    output.embedProfile = true;
    output.metadataFilter = 3;
    output.embedSettings = true;
    // JPEG is fixed at 8 bits; parseRenderOptions has already refused --tiff16 with it.
    if (options.format == 0) {
        output.bitDepth = 8;
        output.quality = 95;
        output.compression = 3;
    } else {
        output.bitDepth = options.tiff16 ? 16 : 8;
        output.compression = 0;
    }
}

// The render's progress: the first run that ends is the prefetch that
// fills the tile cache at the output size, so its end splits the render
// into its develop and write steps. Nothing is cancelled.
class StepClock : public KsStatus
{
public:
    // The timer is borrowed: it must outlive the clock and must not be restarted during the
    // render, or the split is measured from the wrong start.
    explicit StepClock(QElapsedTimer& timer) : m_timer(timer) {}

    void setRange(int, int) override {}
    void showMessage(const QString&) override {}
    void showProgress(int, const QString&) override {}
    void end() override
    {
        // A negative value means that no run has ended yet; later ends leave the first time alone.
        if (m_developed < 0)
            m_developed = m_timer.nsecsElapsed();
    }

    // Seconds from the timer's start to the first run's end; the whole
    // time when no run ended.
    double developSeconds() const
    {
        return double(m_developed < 0 ? m_timer.nsecsElapsed() : m_developed) / 1e9;
    }

private:
    QElapsedTimer& m_timer;
    qint64 m_developed = -1;
};

QString seconds(double s) { return QString::number(s, 'f', 3) + QStringLiteral(" s"); }

// The stages with their tile seconds, other rasters, then the analyses.
QString stageLine(const RenderReport& report)
{
    const QList<KsStageInfo>& table = KsImage::stageTable();
    // A stage name without a row gives an empty class, which the grouping below keeps as an entry
    // of its own.
    const auto classOf = [&table](const QString& stage) {
        for (const KsStageInfo& row : table)
            if (row.stageName == stage)
                return row.className;
        return QString();
    };
    // The first row of the class supplies the name; a raster outside the table is shown under its
    // class name.
    const auto stageOf = [&table](const QString& className) {
        for (const KsStageInfo& row : table)
            if (row.className == className)
                return row.stageName;
        return className;
    };
    // Stages of one class (the instances of a stage) share its time.
    QStringList classes;
    // Runs parallel to classes: entry i holds the stages of classes[i]. Stages A and B of one
    // class, with entries of 1.0 and 0.2 seconds, print as "A+B 1.200 s".
    QList<QStringList> stagesOfClass;
    for (const QString& stage : report.stages) {
        const QString className = classOf(stage);
        const int i = classes.indexOf(className);
        if (i >= 0 && !className.isEmpty()) {
            stagesOfClass[i] << stage;
        } else {
            classes << className;
            stagesOfClass << QStringList{stage};
        }
    }
    QStringList parts;
    for (int i = 0; i < classes.size(); ++i) {
        const QString names = stagesOfClass[i].join(QLatin1Char('+'));
        double s = 0.0;
        // Kept apart from the sum so that a stage timed at zero prints 0.000 s, while one without
        // an entry prints its name alone.
        bool timed = false;
        for (const KsPhaseTimes::Entry& e : report.phases)
            if (e.kind == KsPhaseTimes::Stage && e.name == classes[i]) {
                s += e.seconds;
                timed = true;
            }
        parts << (timed ? names + QLatin1Char(' ') + seconds(s) : names);
    }
    QStringList analyses;
    // Stage entries whose class is in classes were summed above and are skipped here, so their
    // time does not appear twice.
    for (const KsPhaseTimes::Entry& e : report.phases) {
        if (e.kind == KsPhaseTimes::Analysis)
            analyses << e.name + QLatin1Char(' ') + seconds(e.seconds);
        else if (!classes.contains(e.name))
            parts << stageOf(e.name) + QLatin1Char(' ') + seconds(e.seconds);
    }
    QString text = parts.join(QStringLiteral(", "));
    if (!analyses.isEmpty())
        text += QStringLiteral("; image-wide: ") + analyses.join(QStringLiteral(", "));
    return text;
}

} // namespace

bool parseRenderOptions(const QStringList& arguments, RenderOptions& options, QString& error)
{
    QStringList files;
    // Options and files may be mixed in any order. An argument with a single leading dash counts
    // as a file.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--tiff16"))
            options.tiff16 = true;
        else if (argument == QLatin1String("--linear"))
            options.linear = true;
        else if (argument == QLatin1String("--gui-latency"))
            options.guiLatency = true;
        else if (argument.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unknown option %1").arg(argument);
            return false;
        } else
            files << argument;
    }
    if (files.size() != 2) {
        error = QStringLiteral("expected IN and OUT");
        return false;
    }
    options.input = files[0];
    options.output = files[1];
    options.format = outputFormatOf(options.output);
    if (options.format < 0) {
        error = QStringLiteral("OUT must end in .jpg, .jpeg, .jpe, .tif or .tiff");
        return false;
    }
    if (options.tiff16 && options.format != 1) {
        error = QStringLiteral("--tiff16 needs a TIFF output");
        return false;
    }
    // A --tiff16 that gets this far has passed the check above, so requiring it here also ensures
    // a TIFF output.
    if (options.linear && !options.tiff16) {
        error = QStringLiteral("--linear needs --tiff16 and a TIFF output");
        return false;
    }
    if (options.guiLatency && options.linear) {
        error = QStringLiteral("--gui-latency probes a render, not --linear");
        return false;
    }
    return true;
}

void runRender(const RenderOptions& options, RenderReport& report)
{
    // Done before loading, so that the phases belong to this run alone and include work done while
    // opening.
    KsPhaseTimes::clear();
    KsPhaseTimes::setEnabled(true);
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    KsImageManager* manager = KsImageManager::instance();
    const QString input = QFileInfo(options.input).absoluteFilePath();
    const KsImageRef image = manager->loadImage(KsImageProxy::forPath(input, 0), nullptr, nullptr);
    if (!image)
        throw KsEx(QStringLiteral("Unable to open %1").arg(input));
    report.open = secondsOf(step);

    if (options.linear) {
        LinearTimes times;
        writeLinearTiff(image, QFileInfo(options.output).absoluteFilePath(), times);
        report.develop = times.develop;
        report.write = times.write;
        report.stages = times.stages;
    } else {
        setOutput(image, options);
        // Taken before the render, so the list tells what is enabled, not what computed tiles.
        report.stages = stagesOn(image);
        // One render as the program's own: its prefetch develops the
        // tiles, then the writer writes them.
        step.restart();
        StepClock clock(step);
        GuiLatencyProbe probe;
        if (options.guiLatency)
            probe.start();
        if (!manager->renderImage(image, &clock))
            throw KsEx(QStringLiteral("Rendering %1 to %2 failed").arg(input, options.output));
        if (options.guiLatency) {
            // stop() comes before the reads because it takes in the event still on its way, which
            // the count and the quantiles then include.
            probe.stop();
            report.latencyProbed = true;
            report.latencyEvents = probe.count();
            report.latencyMaxMs = probe.maxMs();
            report.latencyP99Ms = probe.quantileMs(0.99);
        }
        // Both figures come from the same timer, write being the rest after develop: a first run
        // that ends at 2.5 s of 3.1 s gives 2.5 and 0.6. If no run ended, develop takes nearly
        // everything and write is close to 0.
        report.develop = clock.developSeconds();
        report.write = secondsOf(step) - report.develop;
    }
    // This timer has run since before the load, so it also covers the work between the steps and
    // can exceed their sum.
    report.total = secondsOf(total);
    report.phases = KsPhaseTimes::entries();
}

QString renderReportText(const RenderReport& report, double peakRssMib)
{
    QString text;
    // Appends to text by reference, so the order of the calls is the order of the report. A tab
    // separates key and value, as values can contain spaces.
    const auto line = [&text](const char* key, const QString& value) {
        text += QLatin1String(key) + QLatin1Char('\t') + value + QLatin1Char('\n');
    };
    // The step times are bare numbers in seconds, without the unit that stageLine adds to its own.
    line("open", QString::number(report.open, 'f', 3));
    line("develop", QString::number(report.develop, 'f', 3));
    line("write", QString::number(report.write, 'f', 3));
    line("total", QString::number(report.total, 'f', 3));
    line("peak_rss_mib", QString::number(peakRssMib, 'f', 1));
    line("stages", stageLine(report));
    // Without the probe the line is left out rather than shown as zeros; a probe that caught no
    // event prints zeros with events 0.
    if (report.latencyProbed)
        line("gui_latency_ms", QStringLiteral("max %1 p99 %2 events %3")
                                   .arg(report.latencyMaxMs, 0, 'f', 1)
                                   .arg(report.latencyP99Ms, 0, 'f', 1)
                                   .arg(report.latencyEvents));
    return text;
}
