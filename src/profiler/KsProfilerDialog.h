#pragma once

#include "widgets/KsDialog.h"

#include <QString>

#include <memory>
#include <vector>

class KsButtonControl;
class KsColorChart;
class KsComboControl;
class KsOpenFileDialog;
class KsProfilerTool;
class KsRaster;
class KsRasterViewer;
class KsStatus;

// The floating dialog with which camera profiles are built from a shot of
// a colour chart open in the editor. While it is open its chart tool is
// installed in the editor's viewer, where the chart chosen in the dialog's
// chart list is laid over the image.
//
// Chart definitions ("*.chartdef") are read from the chart folder at every
// opening and after every installation or removal; the dialog owns the
// loaded charts, the tool borrows the attached one. Installing writes a
// temporary file in the chart folder that must load as a chart before it
// takes an installed file's name. GUI thread only.
class KsProfilerDialog : public KsDialog
{
    Q_OBJECT

public:
    explicit KsProfilerDialog(QWidget* parent = nullptr);
    ~KsProfilerDialog() override;

    // The folder the charts are read from: chartDefsDirectory unless a
    // test has put a folder of its own in its place (empty restores it).
    static QString chartDirectory();
    static void setChartDirectory(const QString& folder);
    // The settings entry naming the host of the chart downloads; empty by
    // default, and nothing is downloaded while it is.
    static QString chartHostKey();

    KsProfilerTool* tool() const { return m_tool; }
    KsComboControl* chartControl() const { return m_chartCombo; }
    KsButtonControl* rotateControl() const { return m_rotate; }
    int chartCount() const { return int(m_charts.size()); }
    KsColorChart* chart(int i) const { return m_charts[size_t(i)].get(); }

public slots:
    void chartSelected();
    void loadCharts();
    void addChart();
    void removeChart();
    void updateControlStates();

private:
    void buildControls();
    void detachChart();
    void deleteCharts();
    void downloadChartList();
    void installDownloadedChart(const QString& url, KsStatus* progress);
    void installChartsFromDisk();
    // Creates the chart folder when missing; false after the message.
    bool makeChartDirectory();
    // Asks before an installed chart of that name is replaced.
    bool mayInstallAs(const QString& name);
    // Writes the bytes (or copies the file) to a temporary file in the
    // chart folder, checks that it loads as a chart and puts it in place
    // under the name; throws KsEx and leaves any installed file whole.
    void installChartFile(const QString& name, const QByteArray* bytes, const QString& sourceFile);
    void selectFirstChart();

    KsProfilerTool* m_tool;
    KsComboControl* m_chartCombo = nullptr;
    KsButtonControl* m_rotate = nullptr;
    KsRaster* m_raster = nullptr;
    KsRasterViewer* m_viewer = nullptr;
    std::vector<std::unique_ptr<KsColorChart>> m_charts;
    std::unique_ptr<KsOpenFileDialog> m_fileDialog;
    bool m_loadingCharts = false;
    bool m_built = false;
};
