#pragma once

#include "pixel/KsPixel.h"
#include "widgets/KsButtonControl.h"

class KsColorParam;
class KsEditorTool;
class KsRaster;
class KsRasterViewer;
class KsSampleTool;

// A checkable button row for a sampled colour (such as the white-balance
// sample): while the button is checked the control's sample tool is
// installed in the viewer, and every measurement becomes the parameter's
// colour. A viewer that drops the tool unchecks the button.
class KsColorParamControl : public KsButtonControl
{
    Q_OBJECT
public:
    KsColorParamControl(KsColorParam* param, QWidget* parent = nullptr);
    ~KsColorParamControl() override;

    // The raster to sample and the viewer that hosts the tool.
    void setSampleContext(KsRaster* raster, KsRasterViewer* viewer);

    KsColorParam* param() const { return m_param; }
    KsSampleTool* tool() const { return m_tool; }

public slots:
    void onActivateRequested();

signals:
    void toolActivated(KsEditorTool* tool);
    void toolDeactivated(KsEditorTool* tool);

private slots:
    void buttonClicked();
    void onToolDeactivated();
    void colorMeasured(const KsPixel& pix, const KsPixel& avg_pix);

private:
    KsColorParam* m_param;
    KsRaster* m_raster = nullptr;
    KsRasterViewer* m_viewer = nullptr;
    KsSampleTool* m_tool;
};
