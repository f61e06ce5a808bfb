#pragma once

#include "editor/KsCropTool.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"

#include <QPointer>
#include <QWidget>

class KsButtonControl;
class KsCheckboxControl;
class KsComboControl;
class KsCropParam;
class KsEditorTool;
class KsLineEditControl;
class KsParamSpec;
class KsRaster;
class KsRasterViewer;
class KsReadLocker;

// The panel widget of one crop parameter: the "Constrain to original
// boundary" box, the "Crop tool" button, the mode with its aspect presets,
// the orientation and six numeric fields. It owns a crop tool, installs it
// in the viewer while the crop is edited, mirrors the tool's rectangle in
// the fields (display coordinates relative to the original image's
// top-left) and turns typed numbers into tool operations.
//
// The parameter is written in one place only: when the tool is
// deactivated, whoever removed it from the viewer. Until then the
// parameter keeps its value. The parameter's own changes by others come
// back through a queued connection and reload the tool.
//
// The parameter's rectangle is relative to the original image, the crop
// raster's source, taken as centred in the raster; the control moves
// rectangles by the original's offset between parameter and tool.
class KsCropParamControl : public QWidget
{
    Q_OBJECT

public:
    // Mode entries carry mode, width and height under these roles.
    static constexpr int ModeRole = Qt::UserRole + 1;
    static constexpr int WidthRole = Qt::UserRole + 2;
    static constexpr int HeightRole = Qt::UserRole + 3;

    KsCropParamControl(KsCropParam* param, QWidget* parent = nullptr);
    ~KsCropParamControl() override;

    // Keeps raster and viewer; with a raster, reads its size and its
    // source's under the caller's read hold of the image's lock, and makes
    // the original image's rectangle the tool's default.
    void attach(KsRaster* raster, KsRasterViewer* viewer, KsReadLocker& lock);

    KsCropTool* tool() const { return m_tool; }
    KsCropParam* param() const { return m_param; }
    KsPoint originalOffset() const { return m_offset; }
    const KsRect& fullRect() const { return m_fullRect; }
    const KsRect& originalRect() const { return m_originalRect; }

    KsButtonControl* toolButtonRow() const { return m_toolButton; }
    KsComboControl* modeRow() const { return m_mode; }
    KsComboControl* orientationRow() const { return m_orientation; }
    KsCheckboxControl* limitRow() const { return m_limit; }
    KsLineEditControl* aspectWidthRow() const { return m_aspectWidth; }
    KsLineEditControl* aspectHeightRow() const { return m_aspectHeight; }
    KsLineEditControl* cropWidthRow() const { return m_cropWidth; }
    KsLineEditControl* cropHeightRow() const { return m_cropHeight; }
    KsLineEditControl* cropLeftRow() const { return m_cropLeft; }
    KsLineEditControl* cropTopRow() const { return m_cropTop; }

signals:
    void toolActivated(KsEditorTool* tool);
    void toolDeactivated(KsEditorTool* tool);

public slots:
    void buttonClicked();
    void onToolDeactivated();
    void cropToolChanged();
    void paramChanged(KsParamSpec* param, void* caller);
    void onActivateRequested();
    void modeChanged(KsComboControl* control, int index);
    void orientationChanged(KsComboControl* control, int index);
    void updateCropTool(KsCropTool::Mode mode, int width, int height);
    void updateControlStates();
    void aspectWidthEditChanged();
    void aspectHeightEditChanged();
    void widthEditChanged();
    void heightEditChanged();
    void xEditChanged();
    void yEditChanged();
    void loadParamState();
    void limitCtrlChanged();

private:
    void buildRows();
    KsLineEditControl* addNumberRow(const QString& label, int minimum, int maximum, void (KsCropParamControl::*slot)(),
                                    int spacingAfter);
    // The typed number, raised to the minimum.
    static int fieldValue(KsLineEditControl* row, int minimum);
    // Width and height exchanged when they do not match the orientation.
    void applyOrientation(int& width, int& height) const;
    // 1 (Horizontal) when the tool's display rectangle is at least as wide
    // as high, else 0 (Vertical).
    void orientationFromRect();
    void orientationFromAspect();
    const KsRect& limit() const;

    KsCheckboxControl* m_limit = nullptr;
    KsButtonControl* m_toolButton = nullptr;
    KsComboControl* m_mode = nullptr;
    KsLineEditControl* m_aspectWidth = nullptr;
    KsLineEditControl* m_aspectHeight = nullptr;
    KsLineEditControl* m_cropLeft = nullptr;
    KsLineEditControl* m_cropTop = nullptr;
    KsLineEditControl* m_cropWidth = nullptr;
    KsLineEditControl* m_cropHeight = nullptr;
    KsComboControl* m_orientation = nullptr;
    KsCropParam* m_param;
    KsRaster* m_raster = nullptr;
    QPointer<KsRasterViewer> m_viewer;
    KsCropTool* m_tool = nullptr;
    KsPoint m_offset;
    KsRect m_fullRect;
    KsRect m_originalRect;
};
