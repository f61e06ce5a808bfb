#pragma once

#include "image/KsImage.h"
#include "numerics/KsPoint.h"

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QPointer>

#include <memory>

class KsEditorTool;
class KsScrollBar;
class KsViewport;
class QImage;
class QMouseEvent;
class QPaintEvent;
class QWidget;

// One image pane of the editor: a frame that shows one open image through
// a viewport of its own. The viewport renders the visible tiles on the
// work pool into a back buffer that the pane owns; the pane copies the
// buffer to the screen, then lets the installed tool paint and then the
// overlay items of the image's active raster. All events of the display
// widget are filtered here and go to the installed tool.
//
// Tools: at most one is installed; the pane never owns tools other than
// its built-in navigation tools. A tool being destroyed tells its pane,
// which forgets it without calling into it. GUI thread only.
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

signals:
    void requestFullRepaint();

protected slots:
    void toolDeactivated();
    void toolCursorChanged();
    void fullRepaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildDisplay();
    bool displayEvent(QEvent* event);
    void paintDisplay(QPaintEvent* event);
    void resizeDisplay();
    void mousePressed(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    void resizeBackBuffer(int width, int height);
    bool bufferMatchesDisplay() const;
    void readDeviceScale();
    void bindImage();
    void detachTool();
    void applyToolCursor();
    void setArrowCursor();

    std::unique_ptr<KsViewport> m_viewport;
    KsImageRef m_image;
    QWidget* m_display = nullptr;
    std::unique_ptr<QImage> m_backBuffer;
    int m_deviceScale = 1;
    QPointer<KsEditorTool> m_tool;
    QPointer<KsEditorTool> m_savedTool;
    KsScrollBar* m_vScroll = nullptr;
    KsScrollBar* m_hScroll = nullptr;
    QPoint m_pressPoint;
    bool m_active = false;
};
