#pragma once

#include "editor/KsEditorTool.h"
#include "image/document/KsImage.h"
#include "numerics/KsPoint.h"

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KsAction;
class KsBusyIndicator;
class KsEditorPanner;
class KsEditorScroller;
class KsIconButton;
class KsImageChooser;
class KsMenu;
class KsPushButton;
class KsScrollBar;
class KsSectionTitle;
class KsViewerGrid;
class KsViewport;
class QDragEnterEvent;
class QDropEvent;
class QGestureEvent;
class QImage;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QWheelEvent;
class QWidget;

// One image pane of the editor: a frame that shows one open image through
// a viewport of its own. The viewport renders the visible tiles on the
// work pool into a back buffer that the pane owns; the pane copies the
// buffer to the screen (holding the viewport's lock for writing, so a copy
// never sees a half-written tile), then lets the installed tool paint and
// then the overlay items of the image's active raster. The GUI thread never
// waits for a tile: repaints use what the tile cache holds and the viewport
// asks the pool for the rest.
//
// All events of the display widget are filtered here: mouse, wheel, keys,
// enter and leave go to the installed tool or drive zooming, scrolling and
// the four built-in navigation tools. A header above the display names the
// image and carries the zoom, rotation, scroll, sync, layout and close
// controls, the image chooser and the busy indicator; the header is also
// the handle by which a pane is dragged onto another.
//
// Tools: at most one is installed; the pane never owns tools other than
// its four built-in ones. A tool being destroyed tells its pane, which
// forgets it without calling into it. GUI thread only.
class KsRasterViewer : public QFrame
{
    Q_OBJECT

public:
    explicit KsRasterViewer(QWidget* parent = nullptr);
    ~KsRasterViewer() override;

    // Shows another image (null: none).
    void setImage(const KsImageRef& image);
    KsImageRef image() const { return m_image; }
    KsViewport* viewport() const { return m_viewport.get(); }
    QWidget* displayWidget() const { return m_display; }
    // The back buffer the viewport draws into (display size x device scale
    // while shown, 16 x 16 while hidden).
    const QImage* backBuffer() const { return m_backBuffer.get(); }
    int deviceScale() const { return m_deviceScale; }

    // Sets zoom and origin on the viewport, then the fix-up and the view
    // change with what the viewport made of them.
    void setZoomAndOrigin(float zoom, const KsPoint& origin);
    // Scrolls to the origin (view pixels): the back buffer is shifted and
    // only the two exposed strips are redrawn.
    void scrollTo(const KsPoint& origin);
    void setGrid(KsViewerGrid* grid) { m_grid = grid; }
    KsViewerGrid* grid() const { return m_grid; }
    bool isActive() const { return m_active; }
    bool isLocked() const { return m_locked; }
    float rememberedZoom() const { return m_rememberedZoom; }

    // --- Tools -----------------------------------------------------------------

    // Installs the tool (null removes the installed one).
    void setTool(KsEditorTool* tool);
    KsEditorTool* activeTool() const { return m_tool.data(); }
    // The tool suspended while a built-in tool runs; null when none is.
    KsEditorTool* suspendedTool() const { return m_savedTool.data(); }
    // Suspends the installed tool (invalidated only) and installs the tool.
    void pushTemporaryTool(KsEditorTool* tool);
    // Ends the installed tool and brings the suspended one back, refreshed.
    void popTemporaryTool();
    // Called by a tool's destructor: the pane drops every reference to it
    // and restores the arrow cursor, without calling into the tool.
    void forgetTool(KsEditorTool* tool);
    // The built-in tools: left-drag panner, scroll action's navigator,
    // Space panner and S navigator.
    KsEditorPanner* clickPanner() const { return m_clickPanner.get(); }
    KsEditorScroller* actionScroller() const { return m_actionScroller.get(); }
    KsEditorPanner* spacePanner() const { return m_spacePanner.get(); }
    KsEditorScroller* keyScroller() const { return m_keyScroller.get(); }

    // --- Header ------------------------------------------------------------------

    KsAction* metadataAction() const { return m_metadataAction; }
    KsAction* zoomInAction() const { return m_zoomInAction; }
    KsAction* zoomOutAction() const { return m_zoomOutAction; }
    KsAction* zoomFitAction() const { return m_zoomFitAction; }
    KsAction* zoomActualAction() const { return m_zoomActualAction; }
    KsAction* scrollAction() const { return m_scrollAction; }
    KsAction* rotateRightAction() const { return m_rotateRightAction; }
    KsAction* rotateLeftAction() const { return m_rotateLeftAction; }
    KsAction* copySettingsAction() const { return m_copySettingsAction; }
    KsAction* pasteSettingsAction() const { return m_pasteSettingsAction; }
    KsSectionTitle* header() const { return m_header; }
    KsMenu* contextMenu() const { return m_contextMenu; }
    KsImageChooser* imageChooser() const { return m_chooser; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    KsBusyIndicator* busyIndicator() const { return m_busy; }
    KsIconButton* metadataButton() const { return m_metadataButton; }
    KsIconButton* syncButton() const { return m_syncButton; }
    KsIconButton* layoutButton() const { return m_layoutButton; }
    KsIconButton* closeButton() const { return m_closeButton; }
    KsPushButton* chooserButton() const { return m_chooserButton; }
    KsScrollBar* horizontalScrollBar() const { return m_hScroll; }
    KsScrollBar* verticalScrollBar() const { return m_vScroll; }
    void setHeaderVisible(bool visible);
    void setLocked(bool locked);
    // The zoom label's text for a zoom: no decimals at 100 % and above, one
    // at 10 % and above, else two.
    static QString zoomText(float zoom);
    // The drag-and-drop format of a pane dragged by its header.
    static QString paneMimeType();

signals:
    void activateRequested(KsRasterViewer* viewer);
    void dragRequested(KsRasterViewer* src, KsRasterViewer* dst);
    void viewChanged(KsPoint view_origin, float mag);
    void closeRequested();
    void toggleLayoutRequested();
    void toggleSyncRequested();
    void requestFullRepaint();
    void requestFixup();

public slots:
    void showMetadata();
    void zoomIn(bool preserve_pos);
    void zoomIn();
    void zoomOut(bool preserve_pos);
    void zoomOut();
    void zoomActual(bool preserve_pos);
    void zoomActual();
    void zoomFit();
    void setActive(bool active);
    void synchronizeView(KsPoint origin, float mag);
    void updateHeader();
    void updateTitle();
    void scroll();
    void rotate90();
    void rotate180();
    void rotate270();
    void flipH();
    void flipV();

protected slots:
    void hScrollValueChanged(int value);
    void vScrollValueChanged(int value);
    void onImageStatusChanged(KsImageRef image);
    void onImageClosing(KsImageRef image);
    void closeButtonClicked();
    void toggleLayoutButtonClicked();
    void toggleSyncButtonClicked();
    void styleSheetLoaded();
    void toolDeactivated();
    void toolCursorChanged();
    void updateBusyState();
    void selectImage(KsImageRef image);
    void toggleZoom();
    void copySettings();
    void pasteSettings();
    void scrollbarWidthChanged();
    void fullRepaint();
    void fixup();
    void onDisplayProfileChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The pane-drop rules for a drag from the source (the event's own
    // source is the application's drag in progress).
    void dragEnterFrom(QObject* source, QDragEnterEvent* event);
    void dropFrom(QObject* source, QDropEvent* event);

private:
    // Construction.
    void buildDisplay();
    void buildActions();
    void buildContextMenu();
    void buildHeader();
    void buildTools();
    void connectServices();
    // Binding and the back buffer.
    void bindImage();
    void resizeBackBuffer(int width, int height);
    void placeBackBuffer(ptrdiff_t offset);
    void shiftBackBuffer(int dx, int dy);
    bool bufferMatchesDisplay() const;
    void readDeviceScale();
    void paintDisplay(QPaintEvent* event);
    void resizeDisplay();
    void updateScrollBars();
    // Events.
    bool displayEvent(QEvent* event);
    bool headerEvent(QEvent* event);
    bool keyPressed(QKeyEvent* event);
    bool keyReleased(QKeyEvent* event);
    bool wheelTurned(QWheelEvent* event);
    void mousePressed(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    void leftDisplay(QEvent* event);
    void gestured(QGestureEvent* event);
    void scrollByArrow(int key, Qt::KeyboardModifiers modifiers);
    bool isBuiltInTool(const KsEditorTool* tool) const;
    // Zoom steps keeping the image point under the mouse.
    enum class ZoomStep { In, Out, Actual };
    void zoomStep(ZoomStep step, bool preservePosition);
    QPoint mouseInDisplay() const;
    // Tools.
    void detachTool();
    void applyToolCursor();
    void setArrowCursor();
    void invalidateTool();
    void refreshTool();
    // Header.
    void transform(int32_t code);
    void showContextMenu(const QPoint& at);
    void startPaneDrag();

    std::unique_ptr<KsViewport> m_viewport;
    KsImageRef m_image;
    KsMenu* m_contextMenu = nullptr;
    QWidget* m_display = nullptr;
    bool m_locked = false;
    // The back buffer is a window on m_backStore, m_backOffset words in.
    std::unique_ptr<QImage> m_backBuffer;
    std::vector<uint32_t> m_backStore;
    ptrdiff_t m_backOffset = 0;
    int m_deviceScale = 1;
    QPointer<KsEditorTool> m_tool;
    QPointer<KsEditorTool> m_savedTool;
    std::unique_ptr<KsEditorPanner> m_clickPanner;
    std::unique_ptr<KsEditorScroller> m_actionScroller;
    std::unique_ptr<KsEditorPanner> m_spacePanner;
    std::unique_ptr<KsEditorScroller> m_keyScroller;
    QList<KsEditorTool*> m_ownTools;
    KsScrollBar* m_vScroll = nullptr;
    KsScrollBar* m_hScroll = nullptr;
    bool m_updatingScrollBars = false;

    // The header, its controls and actions.
    KsSectionTitle* m_header = nullptr;
    KsAction* m_metadataAction = nullptr;
    KsAction* m_zoomInAction = nullptr;
    KsAction* m_zoomOutAction = nullptr;
    KsAction* m_zoomActualAction = nullptr;
    KsAction* m_zoomFitAction = nullptr;
    KsAction* m_scrollAction = nullptr;
    KsAction* m_rotateLeftAction = nullptr;
    KsAction* m_rotateRightAction = nullptr;
    KsAction* m_copySettingsAction = nullptr;
    KsAction* m_pasteSettingsAction = nullptr;
    QList<KsIconButton*> m_navigationButtons;
    KsIconButton* m_metadataButton = nullptr;
    KsIconButton* m_syncButton = nullptr;
    KsIconButton* m_layoutButton = nullptr;
    KsIconButton* m_closeButton = nullptr;
    KsPushButton* m_chooserButton = nullptr;
    QLabel* m_zoomLabel = nullptr;
    KsBusyIndicator* m_busy = nullptr;
    KsImageChooser* m_chooser = nullptr;
    QPoint m_headerDragStart;

    QPoint m_pressPoint;
    bool m_active = false;
    float m_rememberedZoom = 1.0f;
    KsViewerGrid* m_grid = nullptr;
    QMetaObject::Connection m_statusConnection;
};
