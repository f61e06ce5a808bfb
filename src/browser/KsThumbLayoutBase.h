#pragma once

#include "browser/KsCachedProperties.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageProxy.h"

#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class KsBrowserWorkQueue;
class KsImagePreviewer;
class KsMetadata;
class KsMenu;
class KsScrollBar;
class KsThumbItem;
class QAction;
class QMenu;
class QTimer;

// The scrolling thumbnail grid: a list of items, one per image proxy, laid
// out in equal cells and painted into a back buffer, with the thumbnails
// fetched in the background through the grid's own browser work queue.
// The grid form (mode 1) fills rows and scrolls vertically (the folder
// view); the strip form (mode 0) fills columns and scrolls horizontally
// (the editor's strips). Cell sizes, offsets and back-buffer coordinates
// are device pixels (logical pixels times the scale factor s); the canvas
// and its events are logical pixels.
//
// Paint pipeline: a cell that must be shown posts the grid one
// ThumbUpdateEvent (at most one per item between full repaints), which
// paints at once from the memory caches and asks the queue for a fresh
// thumbnail at the front of its urgent level; the result is painted when
// it still belongs to the item's file. The canvas only copies rectangles
// of the back buffer, and a scroll shifts the buffer and paints the
// exposed band. Indexes from events, signals and callers outside the list
// do nothing. GUI thread only.
//
// Selection and per-item actions: the action items of an item are every
// selected item when the item is selected (or null), else the item
// alone. Metadata actions write a fresh record's value (priority 1) for
// the fields of the mask to every action item's file through the image
// manager's metadata paste, which reports its own failures, then drop the
// items' decoded thumbnails and ask for new ones. The context item index
// and the hovered index are checked against the list at every use.
class KsThumbLayoutBase : public QFrame
{
    Q_OBJECT

public:
    enum Mode { StripForm = 0, GridForm = 1 };
    // The fields of a metadata edit (the record's browser fields).
    enum MetadataEditMask { EditTagged = 1, EditRating = 2, EditLabel = 4, EditOrientation = 8 };
    // How long a press is held before the previewer shows, and the delay
    // of a camera preview, in milliseconds.
    static constexpr int kPressHoldDelay = 250;
    static constexpr int kCameraPreviewDelay = 50;

    // A repaint of one item, posted to the grid (type 1003).
    class ThumbUpdateEvent : public QEvent
    {
    public:
        static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 3);
        ThumbUpdateEvent(int index, int kind) : QEvent(kType), m_index(index), m_kind(kind) {}
        int index() const { return m_index; }
        int kind() const { return m_kind; }

    private:
        int m_index;
        int m_kind;
    };

    explicit KsThumbLayoutBase(int mode, QWidget* parent = nullptr);
    ~KsThumbLayoutBase() override;

    // The operations subclasses override. The base has no context menu
    // and does nothing on a double-click, a remove or a close button.
    virtual void scrollToThumb(const QString& path);
    virtual void ensureThumbVisible(const QString& path);
    virtual void selectPaths(const QStringList& paths);
    virtual void thumbPressed(int index);
    virtual void thumbReleased(int index);
    virtual void thumbDoubleClicked(int index);
    virtual void toggleTagged(int index);
    virtual void setRating(int index, int rating);
    virtual void showColorLabelMenu(int index);
    virtual void showMetadataPopup(int index);
    virtual void rotateLeft(int index);
    virtual void rotateRight(int index);
    virtual void removeButtonPressed(int index);
    virtual QMenu* contextMenu();
    virtual void prepareContextMenu(const QList<KsThumbItem*>& items);
    virtual void showContextMenu(int index);

    // Selection.
    void deselectAll();
    void selectAll();
    // Deselects all, then selects the item at a valid index.
    void selectOnly(int index);
    void toggleSelected(int index);
    // Selects the item and every item strictly between it and the nearest
    // other selected one (the lower index on equal distance).
    void extendSelection(int index);
    // The paths of the selected items in list order, each once.
    QStringList selectedPaths() const;
    QList<KsThumbItem*> actionItems(KsThumbItem* item) const;
    // Empty for an invalid index.
    QList<KsThumbItem*> actionItemsAt(int index) const;
    QList<KsThumbItem*> currentActionItems() const;

    // Writes the mask's fields of the record to the items' files and open
    // images, then repaints the items from fresh thumbnails.
    void applyMetadataEdit(const KsMetadata& record, int mask, const QList<KsThumbItem*>& items);
    // "No color code", one entry per colour label, "Preferences...".
    void buildColorLabelMenu();
    KsMenu* colorLabelMenu() const { return m_colorLabelMenu; }

    // Sizes and show options, as the cells read them.
    int mode() const { return m_mode; }
    void setThumbSize(int index);
    int thumbSizeIndex() const { return m_sizeIndex; }
    int thumbSize() const { return m_thumbSize; }
    int margin() const { return m_margin; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int scaleFactor() const { return m_scale; }
    bool framesVisible() const { return m_framesVisible; }
    bool indicatorsVisible() const { return m_indicatorsVisible; }
    bool fileNamesVisible() const { return m_fileNamesVisible; }
    bool fileExtensionsVisible() const { return m_fileExtensionsVisible; }
    bool smallThumbnails() const { return m_smallThumbnails; }
    bool closeButtonsVisible() const { return m_closeButtonsVisible; }
    bool removeButtonsVisible() const { return m_removeButtonsVisible; }
    int hoveredIndex() const { return m_hoveredIndex; }

    QWidget* canvas() const { return m_canvas; }
    KsBrowserWorkQueue* workQueue() const { return m_queue; }
    KsImagePreviewer* previewer() const;
    KsScrollBar* horizontalBar() const { return m_hBar; }
    KsScrollBar* verticalBar() const { return m_vBar; }
    const QImage& backBuffer() const { return m_backBuffer; }

    int itemCount() const { return m_items.size(); }
    KsThumbItem* itemAt(int index) const;
    KsThumbItem* itemForProxy(const KsImageProxy& proxy) const;
    KsThumbItem* itemForPath(const QString& path) const;
    int columns() const;
    int rows() const;
    int indexAt(int row, int column) const;
    KsThumbItem* itemAtPoint(const QPoint& canvasPoint) const;
    // The item's rectangle in the back buffer.
    QRect itemRect(int index) const;
    bool isItemVisible(int index) const;
    void placeItem(int index);

    int xOffset() const { return m_xOffset; }
    int yOffset() const { return m_yOffset; }
    void scrollTo(int x, int y, bool incremental);
    void updateScrollBars();
    // A back-buffer rectangle.
    void paintRegion(const QRect& rect);
    void paintItem(int index, const QImage& image, bool current, int kind, const KsCachedProperties& properties);
    void requestThumb(int index, int kind);
    void requestPreview(int index);

    // Rectangles between the back buffer and the canvas.
    QRect toCanvas(const QRect& bufferRect) const;
    QRect toBuffer(const QRect& canvasRect) const;

public slots:
    void setIndicatorsVisible(bool on);
    void setFileNamesVisible(bool on);
    void setFileExtensionsVisible(bool on);
    void setFramesVisible(bool on);
    void setThumbCloseButtonsVisible(bool on) { m_closeButtonsVisible = on; }
    void setThumbRemoveButtonsVisible(bool on) { m_removeButtonsVisible = on; }
    void showCameraPreview();

signals:
    void requestFullRepaint();
    void requestFixup();
    void requestEnsureThumbVisible(QString path);
    void deferredCloseButtonPressed(int idx);

protected slots:
    virtual void closeButtonPressed(int idx);
    void fullRepaint();
    void forceUpdate();
    void fixup();
    void ensureThumbVisible_Slot(QString img_path);
    void add(KsImageProxy proxy);
    void addMulti(QList<KsImageProxy> proxies);
    void addAtFront(KsImageProxy proxy);
    void addAtFrontMulti(QList<KsImageProxy> proxies);
    void insert(int idx, KsImageProxy proxy);
    void remove(KsImageProxy proxy);
    void removeMulti(QList<KsImageProxy> proxies);
    void removeAll();
    void hScrollValueChanged(int val);
    void vScrollValueChanged(int val);
    void scrollbarWidthChanged();
    void thumbnailReady(QString image_path, int id, QImage img, bool is_valid, bool is_proxy,
                        KsCachedProperties props);
    void thumbnailReady(KsImageRef image, int id, QImage img, bool is_valid, bool is_proxy,
                        KsCachedProperties props);
    void onPreviewUpdated(QString path);
    void timeout();
    void copySettings();
    void pasteSettings();
    void configureColorCodes();
    void styleSheetLoaded();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void customEvent(QEvent* event) override;

    // The state the selection and per-item actions work with.
    int contextItemIndex() const { return m_contextIndex; }
    void setContextItemIndex(int index) { m_contextIndex = index; }
    QAction* preferencesAction() const { return m_preferencesAction; }
    QTimer* previewTimer() const { return m_previewTimer; }

private:
    void buildLayout();
    void setViewFlag(bool& flag, bool on);
    void connectSignals();
    void recomputeScaleFactor();
    bool ensureBackBuffer();
    QRect visibleBufferRect() const;
    void handVisibleRectToQueue();
    void exposedBand(int shift, QRect& band, QRect& rest) const;
    void fillCell(int row, int column);
    int cellIndex(int row, int column) const;
    void serveThumbUpdate(const ThumbUpdateEvent& event);
    void paintCanvas(QPaintEvent* event);
    bool routeMouse(QMouseEvent* event);
    void followHover(int index);
    void moveHover(int index);
    void adoptPreviewer();
    void endShownPreview(int index);
    // The item's present tagged flag and TIFF orientation: from its open
    // image, else from its file; unreadable counts as untagged and 1.
    bool currentTagged(const KsThumbItem& item) const;
    int currentOrientation(const KsThumbItem& item) const;
    void applyToActionItems(int index, const KsMetadata& record, int mask);
    void rotate(int index, int turn);
    void insertItem(int position, const KsImageProxy& proxy);
    bool takeItem(const KsImageProxy& proxy);
    QPoint cellPosition(const QPoint& canvasPoint) const;

    int m_mode;
    QWidget* m_canvas = nullptr;
    KsScrollBar* m_hBar = nullptr;
    KsScrollBar* m_vBar = nullptr;
    QList<KsThumbItem*> m_items;
    KsBrowserWorkQueue* m_queue = nullptr;
    int m_thumbSize = 0;
    int m_sizeIndex = 3;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_margin = 0;
    bool m_framesVisible = false;
    bool m_indicatorsVisible = true;
    bool m_fileNamesVisible = false;
    bool m_fileExtensionsVisible = true;
    bool m_smallThumbnails = false;
    int m_hoveredIndex = -1;
    QPointer<KsImagePreviewer> m_previewer;
    QTimer* m_previewTimer = nullptr;
    bool m_closeButtonsVisible = false;
    bool m_removeButtonsVisible = false;
    int m_xOffset = 0;
    int m_yOffset = 0;
    int m_contextIndex = -1;
    KsMenu* m_colorLabelMenu = nullptr;
    QAction* m_preferencesAction = nullptr;
    bool m_fullRepaintPending = false;
    bool m_fixupPending = false;
    int m_scale = 1;
    QImage m_backBuffer;
};
