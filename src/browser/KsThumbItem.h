#pragma once

#include "browser/KsCachedProperties.h"
#include "image/document/KsImageProxy.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

class KsThumbLayoutBase;
class QColor;
class QMouseEvent;
class QPainter;

// One cell of a thumbnail grid: ties an image proxy to a place in the
// grid, keeps what the cell shows (hover, selection, badges, the state of
// the last thumbnail result), paints the cell into the grid's back buffer,
// tells which part of the cell the pointer is over and turns input on the
// cell into the grid's operations. The grid owns, places and deletes its
// items; an item never paints on its own but asks the grid for a repaint
// (requestThumb). Lengths are device pixels of the back buffer; the grid's
// sizes and show options are read at every use. GUI thread only.
class KsThumbItem
{
public:
    // The state word.
    enum State : uint32_t {
        Hovered = 0x1,
        Active = 0x2,
        Selected = 0x4,
        Current = 0x8,
        HasJpeg = 0x10,
        HasThm = 0x20,
        OverImage = 0x40,
        OverCell = 0x80,
        OverRating = 0x100,
        OverColorLabel = 0x200,
        OverTagBox = 0x400,
        OverRotateLeft = 0x800,
        OverRotateRight = 0x1000,
        OverInfo = 0x2000,
        OverSettingsDot = 0x4000,
        OverLinkMark = 0x8000,
        OverCloseButton = 0x10000,
        OwnSettings = 0x20000,
        LinkedRender = 0x80000,
        PartBits = 0x1FFC0,
    };
    // What a paint is for: a repaint from the stored state, a quick paint
    // from the memory caches, a fresh thumbnail result.
    enum PaintKind { Repaint = 0, QuickPaint = 1, FreshResult = 2 };

    KsThumbItem(KsThumbLayoutBase* layout, const KsImageProxy& proxy);

    KsThumbLayoutBase* layout() const { return m_layout; }
    KsImageProxy imageProxy() const { return m_proxy; }
    QString path() const { return m_path; }
    QString displayName() const { return m_displayName; }
    // After a rename: path and name again, without the "[PS] " prefix.
    void setImageProxy(const KsImageProxy& proxy);

    int index() const { return m_index; }
    int row() const { return m_row; }
    int column() const { return m_column; }
    void setPosition(int index, int row, int column);

    uint32_t state() const { return m_state; }
    bool isSelected() const { return (m_state & Selected) != 0; }
    void setSelected(bool on);
    void setActive(bool on);
    void setHasJpeg(bool on);
    void setHasThm(bool on);
    bool hasLocatedOriginal() const;
    QString linkedOriginal() const { return m_linkedOriginal; }
    int hoveredStarSlot() const { return m_hoveredStarSlot; }
    QRect imageRect() const { return m_imageRect; }

    // Set and cleared by the grid: an update of this item waits in the
    // event queue.
    bool isPending() const { return m_pending; }
    void setPending(bool on) { m_pending = on; }

    void enter();
    void leave();

    void paint(QPainter& painter, const QPoint& topLeft, const QImage& image, bool current, int kind,
               const KsCachedProperties& properties);

    // The position is inside the cell, in device pixels.
    void mousePress(const QPoint& pos, QMouseEvent* event);
    void mouseRelease(const QPoint& pos, QMouseEvent* event);
    void mouseDoubleClick(const QPoint& pos, QMouseEvent* event);
    void mouseMove(const QPoint& pos, QMouseEvent* event);

    // The parts' hit rectangles in cell coordinates.
    QRect tagBoxHitRect() const;
    QRect infoHitRect() const;
    QRect ratingSlotHitRect(int slot) const;
    QRect colorLabelHitRect() const;
    QRect rotateLeftHitRect() const;
    QRect rotateRightHitRect() const;
    QRect closeHitRect() const;
    QRect settingsDotRect() const;
    QRect linkMarkRect() const;

    // The text of the label strip for the show options and the hover.
    QString labelText() const;
    // The texts of the two status boxes for the present state.
    QString settingsStatusText() const;
    QString linkStatusText() const;

private:
    struct Paint;

    void computeNames(bool withPhotoshopPrefix);
    void requestRepaint();
    bool imageOpen() const;
    bool closeApplies() const;
    bool closeShown() const;
    // One part's hit test: true when the position is inside, which ends
    // the tests.
    bool testPart(const QRect& rect, uint32_t bit, const QPoint& pos);
    bool testRatingSlots(const QPoint& pos);
    void setPartBit(uint32_t bit);
    void startDrag();
    void showStatusBox(const QString& text, QMouseEvent* event);

    void paintImage(Paint& p, const QImage& image, bool current, int kind);
    void paintLabel(Paint& p, const KsCachedProperties& properties);
    void paintTagBox(Paint& p, const KsCachedProperties& properties);
    void paintRating(Paint& p, const KsCachedProperties& properties);
    void paintInfoButton(Paint& p);
    void paintSettingsDot(Paint& p, const KsCachedProperties& properties, bool current);
    void paintLinkMark(Paint& p, const KsCachedProperties& properties);
    void paintRotateButton(Paint& p, bool left);
    void paintCloseButton(Paint& p);
    void paintEditingFrame(Paint& p);

    KsThumbLayoutBase* m_layout;
    KsImageProxy m_proxy;
    QString m_path;
    QString m_displayName;
    int m_index = -1;
    int m_row = -1;
    int m_column = -1;
    uint32_t m_state = 0;
    QRect m_imageRect;
    bool m_pending = false;
    bool m_doubleClicked = false;
    int m_hoveredStarSlot = 0;
    QString m_linkedOriginal;
};
