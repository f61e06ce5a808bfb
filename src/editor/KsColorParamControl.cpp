/*
 * Lets the user pick a parameter's colour from the image with a sample tool. Checking the button
 * hands the raster to the tool and the tool to the viewer; unchecking takes both back. The tool
 * stays installed after a measurement, so the user can sample repeatedly until the button is
 * released or the tool is deactivated.
 */
#include "editor/KsColorParamControl.h"

#include "editor/KsRasterViewer.h"
#include "editor/KsSampleTool.h"
#include "params/KsColorParam.h"
#include "widgets/KsPushButton.h"

KsColorParamControl::KsColorParamControl(KsColorParam* param, QWidget* parent)
    : KsButtonControl(parent)
    , m_param(param)
{
    setObjectName(QStringLiteral("button_param"));
    button()->setCheckable(true);
    setButtonText(m_param->label());
    setHelpPage(m_param->helpText());
    setToolTip(m_param->toolTip());
    m_tool = new KsSampleTool(this);
    connect(m_param, &KsColorParam::activateRequested, this, &KsColorParamControl::onActivateRequested);
    connect(m_tool, &KsEditorTool::deactivated, this, &KsColorParamControl::onToolDeactivated);
    connect(m_tool, &KsSampleTool::sampleFinished, this, &KsColorParamControl::colorMeasured);
    connect(this, &KsButtonControl::clicked, this, &KsColorParamControl::buttonClicked);
}

KsColorParamControl::~KsColorParamControl()
{
    // The tool, a child, still emits deactivated() while it is destroyed
    // after this part of the control is gone.
    disconnect(m_tool, nullptr, this, nullptr);
}

void KsColorParamControl::setSampleContext(KsRaster* raster, KsRasterViewer* viewer)
{
    m_raster = raster;
    m_viewer = viewer;
}

void KsColorParamControl::buttonClicked()
{
    if (button()->isChecked()) {
        m_tool->setSampleRaster(m_raster);
        if (m_viewer)
            m_viewer->setTool(m_tool);
        emit toolActivated(m_tool);
        return;
    }
    // Another tool may have replaced this one in the viewer; it must not be removed here.
    if (m_viewer && m_viewer->activeTool() == m_tool) {
        m_viewer->setTool(nullptr);
        emit toolDeactivated(m_tool);
    }
    m_tool->setSampleRaster(nullptr);
}

void KsColorParamControl::colorMeasured(const KsPixel&, const KsPixel& avg_pix)
{
    m_param->setValue(avg_pix, this);
}

void KsColorParamControl::onToolDeactivated()
{
    // setChecked emits no click, so no toolDeactivated follows.
    button()->setChecked(false);
}

void KsColorParamControl::onActivateRequested()
{
    // The limit is set even when the tool is already running, so a new request updates it.
    m_tool->setClipLimit(m_param->sampleLimit());
    // A click on a checked button would uncheck it and end the tool, hence the test. click() is
    // used because setChecked() would not run buttonClicked().
    if (!button()->isChecked())
        button()->click();
}
