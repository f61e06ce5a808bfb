#pragma once

#include "editor/KsEditorTool.h"
#include "numerics/KsPoint.h"

#include <QPointer>
#include <QRubberBand>

// The navigator of a raster viewer: on activation it zooms the pane out to
// fit and shows the part of the image that was on screen as a rubber band;
// the band follows the mouse motion scaled to the old zoom, and when the
// tool ends the pane returns to the old zoom with the view where the band
// was left. In hold mode (the default) the band moves only while a button
// is held and the release ends the tool; without it the band follows every
// move, the tool reports pressed throughout and only deactivation ends it.
class KsEditorScroller : public KsEditorTool
{
    Q_OBJECT

public:
    explicit KsEditorScroller(QObject* parent = nullptr);
    ~KsEditorScroller() override;

    void setHoldMode(bool hold) { m_holdMode = hold; }
    bool holdMode() const { return m_holdMode; }
    // The origin the band stands for, in view pixels at the saved zoom.
    KsPoint targetOrigin() const { return m_targetOrigin; }
    float savedZoom() const { return m_savedZoom; }
    // The band, shown over the display widget while the tool is active.
    const QRubberBand* band() const { return m_band.data(); }

    void activate(KsRasterViewer* viewer) override;
    void deactivate() override;
    void mouseMove(const QPoint& point) override;
    void mouseRelease(const QPoint& point) override;
    bool isPressed() const override;

private:
    KsPoint visibleSize() const;
    KsRect targetImageRect() const;
    void updateBand();

    bool m_holdMode = true;
    float m_savedZoom = 1.0f;
    KsPoint m_targetOrigin;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    // Owned; while shown a child of the display widget, which may delete
    // it first.
    QPointer<QRubberBand> m_band;
};
