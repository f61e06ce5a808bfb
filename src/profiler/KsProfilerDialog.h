#pragma once

#include "editor/KsRasterViewer.h"
#include "image/document/KsImage.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsIllumProfile.h"
#include "widgets/KsDialog.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class KsButtonControl;
class QAction;
class KsColorChart;
class KsComboControl;
class KsLineEditControl;
class KsPushButton;
class KsSensorProfile;
class KsVPaneGroup;
class KsOpenFileDialog;
class KsPixel;
class KsProfileDataSet;
class KsReadLocker;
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
// opening and after every installation or removal, both of which the chart
// row's menu offers beside its "Reset"; the dialog owns the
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
    // One line of the chart list that the chart host serves: the address of
    // a chart definition and the file name it is installed under, empty
    // when the address ends in no name that stays in the chart folder.
    struct ChartListEntry
    {
        QString url;
        QString name;
    };
    // The entries of a downloaded chart list, one for each non-empty line.
    static QList<ChartListEntry> parseChartList(const QString& list);

    // Opens the dialog modeless for the image in sensor mode (create,
    // replace or extend the sensor profile of the image's ISO) or in
    // light-source mode; both return at once.
    void profileSensor(QWidget* parent, KsImage* image, KsRaster* raster, KsRasterViewer* viewer);
    void profileIlluminant(QWidget* parent, KsImage* image, KsRaster* raster, KsRasterViewer* viewer);

    // The file name of a session light source: the name simplified, blanks
    // turned into '_', with separators, dot runs and control characters
    // left out so that the file stays in the image's folder.
    static QString sessionProfileFileName(const QString& name);

    int mode() const { return m_mode; }
    bool isBuilt() const { return m_built; }
    const KsCameraProfile& workingProfile() const { return m_working; }
    KsSensorProfile* sensorProfile() const { return m_sensor; }
    KsComboControl* lightControl() const { return m_lightCombo; }
    KsLineEditControl* nameControl() const { return m_customName; }
    KsComboControl* whitePointControl() const { return m_whitePoint; }
    KsLineEditControl* temperatureControl() const { return m_temperature; }
    KsComboControl* actionControl() const { return m_action; }
    KsVPaneGroup* lightGroup() const { return m_lightGroup; }
    KsPushButton* buildButton() const { return m_buildButton; }
    KsPushButton* inspectButton() const { return m_inspectButton; }
    KsProfilerTool* tool() const { return m_tool; }
    KsComboControl* chartControl() const { return m_chartCombo; }
    KsButtonControl* rotateControl() const { return m_rotate; }
    // The chart row's menu entries that run addChart and removeChart.
    QAction* installChartAction() const { return m_installChartAction; }
    QAction* removeChartAction() const { return m_removeChartAction; }
    int chartCount() const { return int(m_charts.size()); }
    KsColorChart* chart(int i) const { return m_charts[size_t(i)].get(); }

public slots:
    void chartSelected();
    void loadCharts();
    void addChart();
    void removeChart();
    void updateControlStates();
    void inspectProfile();
    void buildButtonClicked();
    void loadLightSources();
    void loadCustomLights();
    void yesButtonClicked() override;
    void cancelButtonClicked() override;
    void onFinished(int result);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void open(KsImage* image, KsRaster* raster, KsRasterViewer* viewer);
    QString subtitleFor() const;
    KsCameraProfile::Info cameraInfo() const;
    void prepareSensorProfile();
    void fillActionRows();
    void loadExistingProfile(const KsCameraProfile::Info& info, KsCameraProfile& target);
    void run(QWidget* parent);
    bool saveProfile();
    bool saveSessionProfile();
    void addLightRow(const QString& text, const KsIllumProfile::Info& info, bool enabled = true);
    QString imageFileName() const;

    // The build.
    bool checkLightChoices();
    void resetSensorForReplace();
    bool mayReplaceImageData();
    KsIllumProfile* prepareIllumProfile();
    // The build proper; the fits' error texts go into errors, for the
    // caller to show once the viewer renders again.
    bool buildProfile(QStringList& errors);
    bool checkSensorChart();
    // Measures the selected chart, patches at the image's raw clip levels
    // clipped, into a new data set; null without a chart.
    KsProfileDataSet* measureChart(const KsPixel& clipLevels, KsReadLocker& lock);
    // A raw raster's green balance and the image's raw clip levels.
    void passRawLevels(KsProfileDataSet& set, const KsPixel& clipLevels) const;
    void buildNoiseProfile(KsStatus* progress, const KsPixel& clipLevels);
    KsRect photositeArea(const KsRect& area, KsReadLocker& locker) const;
    // Makes the profiling raster active and sets the image's camera
    // profile aside into the backup; reads the raw levels.
    void setProfileAside(KsPixel& clipLevels, float& whiteLevel);
    // Gives the image the working profile (a copy) and its raster back;
    // light is the built light source, null in sensor mode.
    void installResult(const KsIllumProfile* light, const KsPixel& clipLevels, float whiteLevel);
    // Makes the raster remembered by a build active again and, when the
    // build set the image's profile aside, puts the backup back.
    void restoreImage();
    void showErrors(const QStringList& errors);
    void buildControls();
    void detachChart();
    void deleteCharts();
    void downloadChartList();
    void installDownloadedChart(const ChartListEntry& entry, KsStatus* progress);
    void installChartsFromDisk();
    // Creates the chart folder when missing; false after the message.
    bool makeChartDirectory();
    // Asks before an installed chart of that name is replaced.
    bool mayInstallAs(const QString& name);
    // Writes the bytes (or copies the file) to a temporary file in the
    // chart folder, checks that it loads as a chart and puts it in place
    // under the name; throws KsEx and leaves any installed file whole.
    void installChartFile(const QString& name, const QByteArray* bytes, const QString& sourceFile);
    // Selects row 0 and attaches its chart even when row 0 was current
    // already, so that a tool detached for an installation that ended
    // early shows the listed chart again.
    void selectFirstChart();

    KsProfilerTool* m_tool;
    KsComboControl* m_lightCombo = nullptr;
    KsLineEditControl* m_customName = nullptr;
    KsComboControl* m_whitePoint = nullptr;
    KsLineEditControl* m_temperature = nullptr;
    KsComboControl* m_action = nullptr;
    KsVPaneGroup* m_lightGroup = nullptr;
    KsPushButton* m_buildButton = nullptr;
    KsPushButton* m_inspectButton = nullptr;
    KsComboControl* m_chartCombo = nullptr;
    KsButtonControl* m_rotate = nullptr;
    QAction* m_installChartAction = nullptr;
    QAction* m_removeChartAction = nullptr;
    int m_mode = 1;
    KsImageRef m_image;
    KsRaster* m_raster = nullptr;
    QPointer<KsRasterViewer> m_viewer;
    KsCameraProfile m_working;
    KsCameraProfile m_backup;
    bool m_backupValid = false;
    KsRaster* m_rememberedRaster = nullptr;
    KsSensorProfile* m_sensor = nullptr;
    KsIllumProfile* m_illum = nullptr;
    std::vector<KsIllumProfile::Info> m_lightInfos;
    std::vector<std::unique_ptr<KsColorChart>> m_charts;
    std::unique_ptr<KsOpenFileDialog> m_fileDialog;
    bool m_loadingCharts = false;
    bool m_built = false;
};
