#pragma once

#include "pixel/KsPixel.h"
#include "widgets/KsComboControl.h"

class KsColorListParam;
class KsEditorTool;
class KsParamSpec;
class KsRaster;
class KsRasterViewer;
class KsSampleTool;
class QAction;

// A combo-box row for a list of named colour samples, each entry with its
// swatch. Its popup menu adds a sample measured with the control's sample
// tool (installed for that one measurement), removes one or all samples,
// or restores the default ones. The first entry, the Neutrals sample,
// cannot be removed.
class KsColorListParamControl : public KsComboControl
{
    Q_OBJECT
public:
    KsColorListParamControl(KsColorListParam* param, QWidget* parent = nullptr);
    ~KsColorListParamControl() override;

    void setSampleContext(KsRaster* raster, KsRasterViewer* viewer);

    KsColorListParam* param() const { return m_param; }
    KsSampleTool* tool() const { return m_tool; }
    QAction* removeAction() const { return m_removeAction; }
    // The 8-bit swatch colour of a pipeline colour on the display.
    static QColor swatchColor(const KsPixel& color);

signals:
    void toolActivated(KsEditorTool* tool);
    void toolDeactivated(KsEditorTool* tool);

private slots:
    void paramChanged(KsParamSpec* param, void* caller);
    void selectionChanged();
    void reloadItems();
    void onToolDeactivated();
    void colorMeasured(const KsPixel& pix, const KsPixel& avg_pix);
    void clearColors();
    void restoreDefaultColors();
    void onAddButtonClicked();
    void onRemoveButtonClicked();

private:
    void updateRemoveAction();
    void selectCurrent();

    KsColorListParam* m_param;
    KsRaster* m_raster = nullptr;
    KsRasterViewer* m_viewer = nullptr;
    QAction* m_removeAction = nullptr;
    KsSampleTool* m_tool = nullptr;
};
