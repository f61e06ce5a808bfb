#pragma once

#include "profiler/KsInspectorPlace.h"
#include "widgets/KsDialog.h"

class KsCameraProfile;
class KsColorSample;
class KsComboControl;
class KsIllumProfile;
class KsTextBrowser;
class QGraphicsScene;
class QGraphicsView;
class QStackedWidget;

// The "Light source profile inspector": how well a light-source profile
// reproduces the chart shots it was built from. A metrics page, and one
// picture per data set in which each patch is drawn in its measured colour
// (uncorrected or corrected) around a square of the colour the fit aimed
// at; each patch's tooltip gives its figures and colour error. Reads the
// profile and never changes it.
class KsIllumInspector : public KsDialog
{
    Q_OBJECT

public:
    explicit KsIllumInspector(QWidget* parent = nullptr);
    ~KsIllumInspector() override;

    // Runs the dialog on the view (0 the metrics, k the data set k); a
    // profile without data sets is refused with a message.
    void inspect(QWidget* parent, KsIllumProfile* profile, int view, KsCameraProfile* cameraProfile);
    // inspect on the data set of the index (0 the first).
    void inspectDataSet(QWidget* parent, KsIllumProfile* profile, int dataSet, KsCameraProfile* cameraProfile);

    KsComboControl* viewCombo() const { return m_viewCombo; }
    KsComboControl* measurementCombo() const { return m_measurementCombo; }
    QStackedWidget* pages() const { return m_pages; }
    QGraphicsView* graphicsView() const { return m_view; }
    QGraphicsScene* scene() const { return m_scene; }
    KsTextBrowser* metricsBrowser() const { return m_browser; }

    // The rich-text tooltip of one patch.
    static QString patchText(const KsColorSample& patch, const KsIllumProfile& profile);
    // The title of a data set's picture.
    static QString dataSetTitle(const QString& name, float exposure);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void viewChanged();
    void chartComboChanged();
    void fitScene();

private:
    void showView(int index);
    void showMetrics();
    void showDataSet(int index);

    KsIllumProfile* m_profile = nullptr;
    KsCameraProfile* m_cameraProfile = nullptr;
    KsComboControl* m_viewCombo;
    KsComboControl* m_measurementCombo;
    QStackedWidget* m_pages;
    QGraphicsView* m_view;
    QGraphicsScene* m_scene = nullptr;
    KsTextBrowser* m_browser;
    Qt::AspectRatioMode m_fitMode = Qt::KeepAspectRatio;
    KsInspectorPlace m_place;
};
