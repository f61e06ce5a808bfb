#pragma once

#include "numerics/KsPointF.h"

#include <QList>
#include <QWidget>

class KsDistortionParam;
class KsDistortionTool;
class KsEditorTool;
class KsIconButton;
class KsParamSpec;
class KsPushButton;
class KsRaster;
class KsRasterViewer;
class QCheckBox;

// The panel row of the distortion guide lines: "Show tool" installs the
// distortion tool in the viewer, small buttons add, delete and reset lines,
// and "Auto align" hands the lines to the distortion stage, which fits its
// correction to them. Lines edited in the tool are stored in the parameter
// without a change signal, so the image is not recomputed, and in the
// stage's settings, so that saving or copying keeps them.
class KsDistortionParamControl : public QWidget
{
    Q_OBJECT
public:
    KsDistortionParamControl(KsDistortionParam* param, QWidget* parent = nullptr);
    ~KsDistortionParamControl() override;

    void attach(KsRaster* raster, KsRasterViewer* viewer);

    KsDistortionTool* tool() const { return m_tool; }
    QCheckBox* showBox() const { return m_showBox; }
    KsPushButton* alignButton() const { return m_alignButton; }
    KsIconButton* resetButton() const { return m_resetButton; }
    KsIconButton* addButton() const { return m_addButton; }
    KsIconButton* deleteButton() const { return m_deleteButton; }

signals:
    void toolActivated(KsEditorTool* tool);
    void toolDeactivated(KsEditorTool* tool);

public slots:
    void activateCheckboxClicked();
    void toolChanged();
    void paramChanged(KsParamSpec* param, void* caller);
    void loadParamState();
    void resetButtonClicked();
    void addButtonClicked();
    void deleteButtonClicked();
    void applyButtonClicked();
    void onTransformChanged();
    void updateButtonState();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QList<QList<KsPointF>> collectedLines() const;

    QCheckBox* m_showBox;
    KsPushButton* m_alignButton;
    KsIconButton* m_resetButton;
    KsIconButton* m_addButton;
    KsIconButton* m_deleteButton;
    KsDistortionParam* m_param;
    KsRaster* m_raster = nullptr;
    KsRasterViewer* m_viewer = nullptr;
    KsDistortionTool* m_tool;
};
