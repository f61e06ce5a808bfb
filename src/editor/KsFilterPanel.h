#pragma once

#include "image/document/KsImage.h"
#include "widgets/KsVPaneGroup.h"

#include <QHash>
#include <QPointer>

class KsEditorTool;
class KsParamGroup;
class KsParamSet;
class KsParamSpec;
class KsRaster;
class KsRasterViewer;
class KsReadLocker;
class KsVPane;

// The column of controls of one filter: one parameter set of one stage
// raster of the active image. The filter adjustment makes a panel for each
// opened filter, gives it the filter with setFilter, calls exec() once the
// panel is shown and finish() when the adjustment ends.
//
// The controls write their parameters themselves; the panel only builds
// them (one per parameter, chosen by the parameter's type code), keeps
// their enabled and visible states in step with the parameters, and
// follows the editor tool that one of them has started.
class KsFilterPanel : public KsVPaneGroup
{
    Q_OBJECT

public:
    explicit KsFilterPanel(QWidget* parent = nullptr);
    ~KsFilterPanel() override;

    // Stores the filter and builds its controls under the image's read
    // lock and the wait cursor. A parameter the panel cannot show throws
    // KsEx; the controls made before it stay.
    void setFilter(KsRaster* raster, int instance, const KsImageRef& image, KsRasterViewer* viewer);

    KsRaster* raster() const { return m_raster; }
    int instance() const { return m_instance; }
    const KsImageRef& image() const { return m_image; }
    KsRasterViewer* viewer() const { return m_viewer; }
    KsEditorTool* activeTool() const;
    // The control of a parameter, or null.
    QWidget* control(KsParamSpec* param) const { return m_controls.value(param); }
    int controlCount() const { return m_controls.size(); }

    // Builds the panes of the set; null or empty gives "[No parameters]".
    void buildControls(KsParamSet* set);
    // The control factory: the control (and gaps) of one parameter, placed
    // in the pane after a parameter of type previousType (-1 for none).
    void addParamControl(KsParamSpec* param, KsVPane* pane, int previousType);
    // A section title and a pane of its own for the group's members.
    void addGroup(KsParamGroup* group, KsVPane* pane);

public slots:
    void exec();
    void finish();
    void updateControlStates();
    void filterParamChanged();
    void onEnableStateChanged(KsParamSpec* param);
    void onToolActivated(KsEditorTool* tool);
    void onToolDeactivated(KsEditorTool* tool);

protected:
    // While the pointer is over the panel the active tool is marked
    // invalid; leaving refreshes it and gives the viewer's window back
    // its activation.
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pointerIsOver() const;
    void activateViewerWindow();
    KsVPane* newPane(const char* objectName);
    // Adds a made control to the pane and enters it in the hash.
    void addControl(KsParamSpec* param, KsVPane* pane, QWidget* control);
    // A disabled row with the parameter's label, for the kinds whose
    // controls this panel does not make yet.
    void addLabelRow(KsParamSpec* param, KsVPane* pane);
    // The control's toolActivated/toolDeactivated reach the panel.
    void connectToolSignals(QWidget* control);
    void autoActivate();
    // Runs with the build's read hold of the image's lock, or a hold of
    // its own outside a build: a second read hold on one thread could wait
    // behind a writer that waits for the first.
    template <class Use>
    void underReadLock(Use use);

    KsRaster* m_raster = nullptr;
    int m_instance = 0;
    KsImageRef m_image;
    KsRasterViewer* m_viewer = nullptr;
    QHash<KsParamSpec*, QWidget*> m_controls;
    // Guarded: a tool that goes away is forgotten.
    QPointer<KsEditorTool> m_activeTool;
    KsReadLocker* m_buildLock = nullptr;
};
