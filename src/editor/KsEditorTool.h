#pragma once

#include "numerics/KsPoint.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>

class KsRaster;
class KsRasterViewer;
class KsViewport;
class QEvent;
class QPainter;
class QRect;
class QWidget;

// The base of every interactive tool that works on the image of a raster
// viewer. The viewer hands the tool the mouse, wheel, enter and leave
// events of its display widget in widget coordinates and lets it paint
// after the image. The base keeps the viewer, the mapping raster, the
// cursor, the last press and the current point in widget and image
// coordinates, and the pressed, active and invalid flags. A tool never
// writes parameters: the control that owns it reads its state.
//
// Installing: the owner (its QObject parent) calls KsRasterViewer::setTool
// on the active viewer; to remove the tool it checks that
// KsRasterViewer::activeTool still returns it and calls setTool(nullptr).
// A tool that ends itself calls deactivate(); the viewer drops it on
// deactivated(). Owners disconnect from their tool in their own
// destructors: the tool's destructor still emits deactivated(), after the
// subclass part is gone, and a slot must not read the dying tool then.
// The viewer whose tool is destroyed only forgets it.
//
// Image coordinates are those of the mapping raster's output (setRaster);
// without a mapping raster, those of the bottom of the raster chain. The
// viewer is held weakly: a viewer that goes away leaves the tool without
// one. GUI thread only.
class KsEditorTool : public QObject
{
    Q_OBJECT

public:
    explicit KsEditorTool(const QCursor& cursor, QObject* parent = nullptr);
    ~KsEditorTool() override;

    // --- The tool interface ----------------------------------------------------

    // Resets the points and the pressed flag, stores the viewer, sets
    // active, clears invalid and reads the mouse position as the current
    // point. Subclasses call the base first.
    virtual void activate(KsRasterViewer* viewer);
    // Clears active and emits deactivated(); keeps the viewer.
    virtual void deactivate();
    virtual bool isActive() const { return m_active; }
    // Called before the viewer changes the view or suspends the tool.
    virtual void invalidate();
    // Called after a view change or when a suspended tool resumes: clears
    // invalid and reads the mouse position again.
    virtual void refresh();
    // While true the viewer refuses zoom steps and the wheel.
    virtual bool isPressed() const { return m_pressed; }
    virtual void mousePress(const QPoint& point);
    virtual void mouseMove(const QPoint& point);
    virtual void mouseRelease(const QPoint& point);
    virtual void mouseDoubleClick(const QPoint& point);
    virtual void enterHook(QEvent* event);
    virtual void leaveHook(QEvent* event);
    // The wheel's delta, when it turns with Shift, Ctrl or Alt held.
    virtual void wheelHook(int delta);
    // After the image, before its overlay items; antialiasing on.
    virtual void paint(QPainter* painter, const QRect& rect);

    // --- State -------------------------------------------------------------------

    void setRaster(KsRaster* raster) { m_raster = raster; }
    KsRaster* raster() const { return m_raster; }
    KsRasterViewer* viewer() const;
    // Null without a viewer.
    KsViewport* viewport() const;
    QWidget* displayWidget() const;
    const QCursor& cursor() const { return m_cursor; }
    // Emits cursorChanged().
    void setCursor(const QCursor& cursor);
    bool isInvalid() const { return m_invalid; }
    // The raw pressed flag, whatever isPressed of a subclass reports.
    bool buttonDown() const { return m_pressed; }

    void setPressPoint(const QPoint& point);
    void setCurrentPoint(const QPoint& point);
    QPoint pressPoint() const { return m_pressPoint; }
    KsPoint pressImagePoint() const { return m_pressImagePoint; }
    KsPointF pressImagePointF() const { return m_pressImagePointF; }
    QPoint currentPoint() const { return m_currentPoint; }
    KsPoint currentImagePoint() const { return m_currentImagePoint; }

    // --- Mapping and repainting ------------------------------------------------

    KsPoint widgetToImage(const QPoint& point) const;
    KsPointF widgetToImageF(const QPoint& point) const;
    // Truncated to integers.
    QPoint imageToWidget(const KsPoint& point) const;
    void updateViewer() const;
    void updateViewerRect(const KsRect& rect) const;
    // Clamps the widget point into the part of the display widget that
    // shows the image; unchanged without a viewport or image.
    void clampToVisibleImage(QPoint& point) const;

    static bool ctrlDown();
    static bool shiftDown();
    static bool altDown();
    static bool leftButtonDown();
    static bool rightButtonDown();

signals:
    void cursorChanged();
    void deactivated();

private:
    // The raster whose coordinates the tool works in: the mapping raster,
    // else the bottom of the shown chain; null without an image.
    KsRaster* mappingTarget() const;
    // Whether a viewer with a viewport is set.
    bool canTrack() const;
    void readMousePosition();

    QPointer<KsRasterViewer> m_viewer;
    KsRaster* m_raster = nullptr;
    QCursor m_cursor;
    QPoint m_pressPoint{-1, -1};
    KsPoint m_pressImagePoint{-1, -1};
    KsPointF m_pressImagePointF{-1.0f, -1.0f};
    QPoint m_currentPoint{-1, -1};
    KsPoint m_currentImagePoint{-1, -1};
    bool m_pressed = false;
    bool m_active = false;
    bool m_invalid = false;
};
